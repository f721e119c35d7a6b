#include "minisign/base64.hpp"
#include "minisign/minisign.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zadodad::minisign {
namespace {

TEST(CanonicalBase64, RoundTripsEveryLengthOfPadding) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\xff\xfe", 2), "//4="}};
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(encode_base64(bytes), text);
    EXPECT_EQ(decode_base64(text), bytes) << text;
  }
}

TEST(CanonicalBase64, RefusesEverySecondSpelling) {
  for (const char* text : {
           "Zg",        // padding missing
           "Zg=",       // padding short
           "Zh==",      // bits beyond the data are not zero
           "Zm9=",      // the same, one byte of padding
           "Zm9v\n",    // a line break
           "Zm\n9v",    // a line break inside
           " Zm9v",     // a space
           "Zm9v====",  // padding where no data is missing
           "Z===",      // three padding characters
           "Zm=v",      // padding in the middle
           "Zm9-",      // URL alphabet
           "Zm9_",
       }) {
    EXPECT_FALSE(decode_base64(text).has_value()) << text;
  }
}

TEST(MinisignLines, CountLineEndsAsTheFormatDoes) {
  EXPECT_EQ(split_lines("a\nb\n").size(), 2u);
  EXPECT_EQ(split_lines("a\nb").size(), 2u);
  EXPECT_EQ(split_lines("a\r\nb\r\n").size(), 2u);
  EXPECT_EQ(split_lines("a\r\nb\r\n")[0], "a");
  EXPECT_EQ(split_lines("a\n\nb").size(), 3u);
  EXPECT_EQ(split_lines("a\nb\n\n").size(), 3u);
  EXPECT_EQ(split_lines("a\rb").size(), 1u);
}

}  // namespace
}  // namespace zadodad::minisign
