#include "support/unicode.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace zadodad::support;

TEST(Utf8, ValidatesAndCounts) {
  struct Case {
    std::string bytes;
    std::optional<std::size_t> count;  // nullopt: not well-formed
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {std::string("a\0b", 3), 3},
      {"\xc3\xa9", 1},
      {"\xe2\x82\xac", 1},
      {"\xf0\x9f\x98\x80", 1},
      {"\xf4\x8f\xbf\xbf", 1},          // U+10FFFF
      {"\xed\x9f\xbf\xee\x80\x80", 2},  // U+D7FF, U+E000 around the surrogates
      {"\xc2\x80\xc2\x9f", 2},          // C1 controls are well-formed text
      {"\x80", std::nullopt},           // lone continuation
      {"\xc3", std::nullopt},           // truncated
      {"\xe2\x82", std::nullopt},
      {"\xf0\x9f\x98", std::nullopt},
      {"a\xc3(", std::nullopt},
      {"\xc0\xaf", std::nullopt},  // overlong "/"
      {"\xc1\xbf", std::nullopt},
      {"\xe0\x80\xaf", std::nullopt},
      {"\xe0\x9f\xbf", std::nullopt},      // overlong U+07FF
      {"\xf0\x8f\xbf\xbf", std::nullopt},  // overlong U+FFFF
      {"\xed\xa0\x80", std::nullopt},      // U+D800
      {"\xed\xbf\xbf", std::nullopt},      // U+DFFF
      {"\xf4\x90\x80\x80", std::nullopt},  // U+110000
      {"\xf5\x80\x80\x80", std::nullopt},
      {"\xff", std::nullopt},
      {"\xfe\xff", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.count.has_value()) << testing::PrintToString(c.bytes);
    EXPECT_EQ(count_scalar_values(c.bytes), c.count) << testing::PrintToString(c.bytes);
    EXPECT_EQ(decode_utf8(c.bytes).has_value(), c.count.has_value());
  }
}

TEST(Utf8, DecodesAndEncodesCodePoints) {
  EXPECT_EQ(decode_utf8("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"), std::u32string(U"a\u00e9\u20ac\U0001F600"));
  for (const char32_t cp : {U'\0', U'\x7f', U'\x80', U'\x7ff', U'\x800', U'\xffff', U'\x10000', U'\x10ffff'}) {
    std::string s;
    ASSERT_TRUE(append_utf8(s, cp));
    EXPECT_EQ(decode_utf8(s), std::u32string(1, cp));
  }
  std::string s;
  EXPECT_FALSE(append_utf8(s, 0xD800));
  EXPECT_FALSE(append_utf8(s, 0x110000));
  EXPECT_TRUE(s.empty());
}

TEST(CodePoints, WhiteSpaceAndControls) {
  struct Case {
    char32_t cp;
    bool white, c0, c1, control;
  };
  const Case cases[] = {
      {U'\t', true, true, false, true},
      {U'\r', true, true, false, true},
      {U' ', true, false, false, false},
      {U'\0', false, true, false, true},
      {U'\x1f', false, true, false, true},
      {U'\x7f', false, false, false, true},
      {U'\x80', false, false, true, true},
      {U'\x85', true, false, true, true},
      {U'\x9f', false, false, true, true},
      {U'\xa0', true, false, false, false},
      {U'\x1680', true, false, false, false},
      {U'\x2000', true, false, false, false},
      {U'\x200a', true, false, false, false},
      {U'\x200b', false, false, false, false},  // zero width space is not White_Space
      {U'\x2028', true, false, false, false},
      {U'\x2029', true, false, false, false},
      {U'\x202f', true, false, false, false},
      {U'\x205f', true, false, false, false},
      {U'\x3000', true, false, false, false},
      {U'\xfeff', false, false, false, false},
      {U'a', false, false, false, false},
      {U'\x180e', false, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_white_space(c.cp), c.white) << static_cast<unsigned>(c.cp);
    EXPECT_EQ(is_c0_control(c.cp), c.c0) << static_cast<unsigned>(c.cp);
    EXPECT_EQ(is_c1_control(c.cp), c.c1) << static_cast<unsigned>(c.cp);
    EXPECT_EQ(is_control(c.cp), c.control) << static_cast<unsigned>(c.cp);
  }
}

TEST(CodePoints, ControlsInTextAreFoundByCodePointNotByte) {
  // U+0100 is encoded C4 80 and U+00E9 C3 A9: their bytes 0x80 and 0xA9 are
  // not C1 controls.
  EXPECT_FALSE(contains_control("\xc4\x80\xc3\xa9 text"));
  EXPECT_TRUE(contains_control("a\xc2\x85z"));  // U+0085
  EXPECT_TRUE(contains_control("a\x7fz"));
  EXPECT_TRUE(contains_control("line\nbreak"));
  EXPECT_TRUE(contains_control("bad\xff"));  // not UTF-8: refused like a control
}

TEST(CodePoints, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_white_space(" \t\xe3\x80\x80"
                             "a b\xc2\xa0\xe2\x80\xa8\n"),
            "a b");
  EXPECT_EQ(trim_white_space("\xc2\x85"), "");
  EXPECT_EQ(trim_white_space(""), "");
  EXPECT_EQ(trim_white_space("\xe2\x80\x8b"
                             "x"),
            "\xe2\x80\x8b"
            "x");  // ZWSP is kept
  EXPECT_EQ(trim_white_space("x\xc3\xa9 "), "x\xc3\xa9");
}
