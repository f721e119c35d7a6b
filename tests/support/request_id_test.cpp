#include "support/request_id.hpp"

#include <gtest/gtest.h>

#include <string>

using zadodad::support::is_valid_request_id;

TEST(RequestId, AcceptsAndRefuses) {
  struct Case {
    std::string id;
    bool ok;
  };
  const Case cases[] = {
      {"abcdefgh", true},
      {"abcdefg", false},
      {std::string(80, 'a'), true},
      {std::string(81, 'a'), false},
      {"0f8fad5b-d9cb-469f-a165-70867728950e", true},
      {"ABC-def-123", true},
      {"abc_defgh", false},
      {"abc defgh", false},
      {"abcdefg\xc3\xa9", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_request_id(c.id), c.ok) << c.id;
}
