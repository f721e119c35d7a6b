#include "support/time.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

using namespace zadodad::support;

namespace zadodad::support {
void PrintTo(const UtcTime& t, std::ostream* os) { *os << "{" << t.seconds << ", " << t.nanos << "}"; }
}  // namespace zadodad::support

TEST(Rfc3339, ParsesValidTexts) {
  struct Case {
    std::string text;
    std::int64_t seconds;
    std::uint32_t nanos;
  };
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0, 0},
      {"2024-02-29T12:34:56Z", 1709210096, 0},
      {"2024-02-29t12:34:56z", 1709210096, 0},
      {"2024-02-29T12:34:56.5Z", 1709210096, 500000000},
      {"2024-02-29T12:34:56.123456789Z", 1709210096, 123456789},
      {"2024-02-29T12:34:56.000000001Z", 1709210096, 1},
      {"2024-02-29T14:34:56+02:00", 1709210096, 0},
      {"2024-02-29T07:04:56-05:30", 1709210096, 0},
      {"2024-02-29T12:34:56-00:00", 1709210096, 0},
      {"2024-03-01T00:00:00+23:59", 1709164860, 0},
      {"1969-12-31T23:59:59.999Z", -1, 999000000},
      {"0000-01-01T00:00:00Z", -62167219200, 0},
      {"9999-12-31T23:59:59.999999999Z", 253402300799, 999999999},
      {"2000-02-29T00:00:00Z", 951782400, 0},
      // A leap second reads as the next day's first instant, also through an offset.
      {"2016-12-31T23:59:60Z", 1483228800, 0},
      {"2017-01-01T00:59:60+01:00", 1483228800, 0},
  };
  for (const auto& c : cases) {
    const auto t = parse_rfc3339(c.text);
    ASSERT_TRUE(t.has_value()) << c.text;
    EXPECT_EQ(t->seconds, c.seconds) << c.text;
    EXPECT_EQ(t->nanos, c.nanos) << c.text;
  }
}

TEST(Rfc3339, RefusesBadTexts) {
  const std::string cases[] = {
      "",
      "2024-02-29",
      "2024-02-29T12:34:56",   // no zone
      "2024-02-29 12:34:56Z",  // space separator
      "2024-02-29T12:34Z",     // no seconds
      "2023-02-29T00:00:00Z",  // not a leap year
      "1900-02-29T00:00:00Z",  // century, not a leap year
      "2024-04-31T00:00:00Z",
      "2024-00-10T00:00:00Z",
      "2024-13-10T00:00:00Z",
      "2024-01-00T00:00:00Z",
      "2024-01-32T00:00:00Z",
      "2024-01-01T24:00:00Z",
      "2024-01-01T23:60:00Z",
      "2024-01-01T12:00:60Z",  // a leap second outside the day's last minute
      "2024-01-01T23:59:61Z",
      "2024-01-01T00:00:00.Z",            // empty fraction
      "2024-01-01T00:00:00.1234567890Z",  // ten digits
      "2024-01-01T00:00:00,5Z",
      "2024-01-01T00:00:00+24:00",
      "2024-01-01T00:00:00+01:60",
      "2024-01-01T00:00:00+0100",
      "2024-01-01T00:00:00+01",
      "2024-01-01T00:00:00ZZ",
      "2024-01-01T00:00:00Z ",
      " 2024-01-01T00:00:00Z",
      "+2024-01-01T00:00:00Z",
      "12024-01-01T00:00:00Z",
      "2024-1-01T00:00:00Z",
      "2024-01-01T00:00:00UTC",
      "2024-01-01T00:00:00\xc2\xa0Z",
      "２０２４-01-01T00:00:00Z",
      std::string("2024-01-01T00:00:00Z\0", 21),
  };
  for (const auto& c : cases) EXPECT_FALSE(parse_rfc3339(c).has_value()) << c;
}

TEST(Rfc3339, FormatsTruncatingTowardsThePast) {
  struct Case {
    UtcTime t;
    std::string seconds;
    std::string millis;
  };
  const Case cases[] = {
      {{0, 0}, "1970-01-01T00:00:00Z", "1970-01-01T00:00:00.000Z"},
      {{1709210096, 999999999}, "2024-02-29T12:34:56Z", "2024-02-29T12:34:56.999Z"},
      {{1709210096, 1999999}, "2024-02-29T12:34:56Z", "2024-02-29T12:34:56.001Z"},
      {{1709210096, 999999}, "2024-02-29T12:34:56Z", "2024-02-29T12:34:56.000Z"},
      // Before the epoch: -0.5 s is in the previous second.
      {{-1, 500000000}, "1969-12-31T23:59:59Z", "1969-12-31T23:59:59.500Z"},
      {{-86400, 0}, "1969-12-31T00:00:00Z", "1969-12-31T00:00:00.000Z"},
      {{-62167219200, 0}, "0000-01-01T00:00:00Z", "0000-01-01T00:00:00.000Z"},
      {{253402300799, 999999999}, "9999-12-31T23:59:59Z", "9999-12-31T23:59:59.999Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_rfc3339_seconds(c.t), c.seconds);
    EXPECT_EQ(format_rfc3339_millis(c.t), c.millis);
  }
  // No text outside four-digit years, even at the ends of the range.
  for (const std::int64_t s : {std::int64_t{-62167219201}, std::int64_t{253402300800},
                               std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
    EXPECT_FALSE(format_rfc3339_seconds(UtcTime{s, 0}).has_value()) << s;
    EXPECT_FALSE(format_rfc3339_millis(UtcTime{s, 999999999}).has_value()) << s;
  }
}

TEST(Rfc3339, RoundTripsOverTheWholeRange) {
  // Every day boundary of a few hundred years and odd instants in between.
  for (std::int64_t s = -62167219200; s <= 253402300799; s += 86400 * 97 + 3607) {
    const UtcTime t{s, static_cast<std::uint32_t>((s % 1000 + 1000) % 1000 * 1000000)};
    const auto text = format_rfc3339_millis(t);
    ASSERT_TRUE(text.has_value()) << s;
    EXPECT_EQ(parse_rfc3339(*text), t) << *text;
    const auto whole = format_rfc3339_seconds(t);
    EXPECT_EQ(parse_rfc3339(*whole), UtcTime::from_seconds(s)) << *whole;
  }
}

TEST(CivilDays, AgreeWithKnownDatesAndHugeYears) {
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
  EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
  // Far beyond four-digit years the arithmetic still round-trips.
  for (const std::int64_t year : {std::int64_t{-1'000'000'000}, std::int64_t{-1}, std::int64_t{10'000},
                                  std::int64_t{292'277'026'596}, std::int64_t{1'000'000'000'000}}) {
    for (unsigned month : {1u, 2u, 12u}) {
      const unsigned last = days_in_month(year, month);
      const auto days = days_from_civil(year, month, last);
      const auto back = civil_from_days(days);
      EXPECT_EQ(back.year, year);
      EXPECT_EQ(back.month, month);
      EXPECT_EQ(back.day, last);
      EXPECT_EQ(civil_from_days(days + 1).day, 1u);
    }
  }
  EXPECT_TRUE(is_leap_year(2000));
  EXPECT_FALSE(is_leap_year(1900));
  EXPECT_TRUE(is_leap_year(-4));
  EXPECT_TRUE(is_leap_year(0));
}

TEST(UtcTimeArithmetic, MillisAndOverflow) {
  EXPECT_EQ(UtcTime::from_millis(-1), (UtcTime{-1, 999000000}));
  EXPECT_EQ(UtcTime::from_millis(1500), (UtcTime{1, 500000000}));
  EXPECT_EQ((UtcTime{-1, 999000000}).to_millis(), -1);
  EXPECT_FALSE((UtcTime{std::numeric_limits<std::int64_t>::max(), 0}).to_millis().has_value());
  // Both ends of the millisecond range survive the round trip.
  for (const std::int64_t ms :
       {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min() + 999,
        std::numeric_limits<std::int64_t>::max(), std::int64_t{-1000}, std::int64_t{-1001}}) {
    EXPECT_EQ(UtcTime::from_millis(ms).to_millis(), ms) << ms;
  }
  EXPECT_EQ(UtcTime::from_millis(std::numeric_limits<std::int64_t>::min()), (UtcTime{-9223372036854776, 192000000}));
  EXPECT_FALSE((UtcTime{-9223372036854776, 191000000}).to_millis().has_value());
  EXPECT_EQ(add_seconds(UtcTime{10, 5}, -20), (UtcTime{-10, 5}));
  EXPECT_FALSE(add_seconds(UtcTime{std::numeric_limits<std::int64_t>::max(), 0}, 1).has_value());
  EXPECT_LT((UtcTime{-1, 999999999}), (UtcTime{0, 0}));
}

TEST(Clocks, ManualClockMovesOnlyWhenTold) {
  ManualClock clock(UtcTime{100, 900000000});
  const Clock& as_clock = clock;
  EXPECT_EQ(as_clock.now(), (UtcTime{100, 900000000}));
  clock.advance(std::chrono::milliseconds(200));
  EXPECT_EQ(clock.now(), (UtcTime{101, 100000000}));
  clock.advance(-std::chrono::milliseconds(1200));
  EXPECT_EQ(clock.now(), (UtcTime{99, 900000000}));
  clock.set(UtcTime{5, 0});
  EXPECT_EQ(clock.now(), (UtcTime{5, 0}));

  const UtcTime now = SystemClock::instance().now();
  EXPECT_LT(now.nanos, 1000000000u);
  EXPECT_GT(now.seconds, 1'600'000'000);  // after 2020: the clock is wired to the system time
}
