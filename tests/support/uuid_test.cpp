#include "support/uuid.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace zadodad::support;

TEST(Uuid, NewV4IsLowerCaseHyphenatedAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = new_uuid_v4();
    ASSERT_EQ(id.size(), 36u);
    EXPECT_TRUE(is_uuid_v4(id)) << id;
    for (char c : id) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-') << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Uuid, ChecksText) {
  struct Case {
    std::string text;
    bool any;
    bool v4;
  };
  const Case cases[] = {
      {"0f8fad5b-d9cb-469f-a165-70867728950e", true, true},
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", true, true},
      {"0f8fad5b-d9cb-469f-b165-70867728950e", true, true},
      {"0f8fad5b-d9cb-469f-7165-70867728950e", true, false},  // wrong variant
      {"0f8fad5b-d9cb-469f-c165-70867728950e", true, false},
      {"0f8fad5b-d9cb-169f-a165-70867728950e", true, false},  // version 1
      {"018f3a2b-7c4d-7e8f-9a0b-1c2d3e4f5a6b", true, false},  // version 7
      {"00000000-0000-0000-0000-000000000000", true, false},
      {"0f8fad5bd9cb469fa16570867728950e", false, false},
      {"{0f8fad5b-d9cb-469f-a165-70867728950e}", false, false},
      {"0f8fad5b-d9cb-469f-a165-70867728950", false, false},
      {"0f8fad5b-d9cb-469f-a165-70867728950e0", false, false},
      {"0f8fad5g-d9cb-469f-a165-70867728950e", false, false},
      {"0f8fad5b_d9cb-469f-a165-70867728950e", false, false},
      {"0f8fad5b-d9cb-469f-a165-70867728950\xc3", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_uuid(c.text), c.any) << c.text;
    EXPECT_EQ(is_uuid_v4(c.text), c.v4) << c.text;
  }
}
