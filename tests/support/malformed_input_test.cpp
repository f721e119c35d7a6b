// Mutated inputs for every reader: none may crash (the suite runs under
// AddressSanitizer and UBSan), and whatever a reader accepts must survive a
// round trip through the matching writer.

#include "support/json.hpp"
#include "support/time.hpp"
#include "support/unicode.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace zadodad::support;

namespace {

// Deterministic: the same seed gives the same inputs on every run.
class Mutator {
 public:
  explicit Mutator(std::uint32_t seed) : rng_(seed) {}

  std::string mutate(std::string s) {
    const int edits = 1 + pick(3);
    for (int i = 0; i < edits; ++i) {
      const std::size_t at = s.empty() ? 0 : static_cast<std::size_t>(pick(static_cast<int>(s.size())));
      switch (pick(6)) {
        case 0:
          if (!s.empty()) s[at] = static_cast<char>(pick(256));
          break;
        case 1:
          s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), static_cast<char>(pick(256)));
          break;
        case 2:
          if (!s.empty()) s.erase(at, 1);
          break;
        case 3:
          s.resize(at);
          break;
        case 4:
          s.insert(at, s.substr(at, static_cast<std::size_t>(pick(8))));
          break;
        case 5: {
          static const char* const kPieces[] = {
              "{",   "}",       "[",     "]", "\"", "\\",           ":",    ",",
              "\\u", "\\ud800", "1e999", "-", "0.", "\xef\xbb\xbf", "\xc3", "\xed\xa0\x80",
              "T",   "Z",       "+",     ".", "60"};
          s.insert(at, kPieces[pick(static_cast<int>(std::size(kPieces)))]);
          break;
        }
      }
    }
    return s;
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  std::mt19937 rng_;
};

}  // namespace

TEST(MalformedInput, JsonReadersNeverCrashAndAcceptedTextRoundTrips) {
  const std::vector<std::string> samples = {
      R"({"schemaVersion":1,"theme":"dark","locale":null,"list":[1,-2,3.5,true,"x\n\u00e9"]})",
      R"([{"a":{"b":[{}]}},"\ud83d\ude00",18446744073709551615,-9223372036854775808])",
      "{\n  \"k\": \"v\",\n  \"n\": [\n    1\n  ]\n}",
  };
  Mutator m(20261213);
  for (int i = 0; i < 5000; ++i) {
    const std::string text = m.mutate(samples[static_cast<std::size_t>(i) % samples.size()]);
    const auto ordered = parse_json_strict(text, 8);
    const auto sorted = parse_json_strict_sorted(text, 8);
    ASSERT_EQ(ordered.ok(), sorted.ok()) << testing::PrintToString(text);
    if (!ordered.ok()) continue;
    for (const auto& written : {write_json_compact(ordered.value()), write_json_pretty(ordered.value()),
                                write_json_sorted(ordered.value())}) {
      ASSERT_TRUE(written.ok()) << testing::PrintToString(text);
      const auto again = parse_json_strict(written.value(), 8);
      ASSERT_TRUE(again.ok()) << testing::PrintToString(written.value());
      EXPECT_EQ(Json(again.value()), Json(ordered.value())) << testing::PrintToString(text);
    }
  }
}

TEST(MalformedInput, Rfc3339ParserNeverCrashesAndAcceptedTextRoundTrips) {
  const std::vector<std::string> samples = {"2024-02-29T12:34:56.123456789+05:30", "1970-01-01T00:00:00Z",
                                            "9999-12-31T23:59:60-00:00"};
  Mutator m(42);
  for (int i = 0; i < 20000; ++i) {
    const std::string text = m.mutate(samples[static_cast<std::size_t>(i) % samples.size()]);
    const auto t = parse_rfc3339(text);
    if (!t) continue;
    ASSERT_LT(t->nanos, 1000000000u) << text;
    const auto millis = format_rfc3339_millis(*t);
    if (!millis) continue;  // moved outside four-digit years by its offset
    const auto back = parse_rfc3339(*millis);
    ASSERT_TRUE(back.has_value()) << *millis;
    EXPECT_EQ(back->seconds, t->seconds) << text;
    EXPECT_EQ(back->nanos, t->nanos / 1000000 * 1000000) << text;
  }
}

TEST(MalformedInput, Utf8ReadersAgreeAndReencode) {
  Mutator m(7);
  for (int i = 0; i < 20000; ++i) {
    const std::string bytes = m.mutate("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xc2\x85 z");
    const bool valid = is_valid_utf8(bytes);
    const auto decoded = decode_utf8(bytes);
    ASSERT_EQ(decoded.has_value(), valid);
    ASSERT_EQ(count_scalar_values(bytes).has_value(), valid);
    (void)trim_white_space(bytes);
    (void)contains_control(bytes);
    if (!valid) continue;
    EXPECT_EQ(*count_scalar_values(bytes), decoded->size());
    std::string again;
    for (char32_t cp : *decoded) ASSERT_TRUE(append_utf8(again, cp));
    EXPECT_EQ(again, bytes);
  }
}
