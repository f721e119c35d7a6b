#pragma once

// Wall-clock instants, RFC 3339 text, and an injectable clock.
//
// An instant is whole seconds since 1970-01-01T00:00:00Z plus a nanosecond
// part that is always in [0, 1e9): 0.5 s before the epoch is {-1, 500000000}.
// Calendar arithmetic runs on 64-bit day counts, so no year that fits the
// seconds overflows.
//
// Parsing accepts RFC 3339 date-time: "YYYY-MM-DDTHH:MM:SS", an optional
// fraction of 1 to 9 digits, then "Z" or an offset "+hh:mm"/"-hh:mm". As RFC
// 3339 allows, "t" and "z" may be lower case; a space in place of "T" is
// refused. Every field is range-checked (month lengths and leap years
// included). A leap second ":60" is accepted only where it can occur, at
// 23:59:60 UTC, and reads as the first instant of the next day, as POSIX
// time has no room for it.
//
// Formatting writes UTC with "Z". It truncates, never rounds: the instant is
// cut down to the whole second or millisecond at or before it, so before the
// epoch it moves to the earlier instant (-0.5 s is 23:59:59, not 00:00:00).
// RFC 3339 has four-digit years only: instants outside years 0000 to 9999
// have no text and give no value.

#include <chrono>
#include <compare>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zadodad::support {

struct UtcTime {
  std::int64_t seconds = 0;  // since the epoch, rounded towards the past
  std::uint32_t nanos = 0;   // always below 1'000'000'000

  auto operator<=>(const UtcTime&) const = default;

  static UtcTime from_seconds(std::int64_t s) { return UtcTime{s, 0}; }
  // Milliseconds since the epoch; negative values reach back before 1970.
  static UtcTime from_millis(std::int64_t ms);
  // Nothing when the value does not fit.
  std::optional<std::int64_t> to_millis() const;
};

// Adds (or with a negative count, subtracts) seconds; nothing on overflow.
std::optional<UtcTime> add_seconds(UtcTime t, std::int64_t seconds);

// Days since 1970-01-01 of a proleptic Gregorian date, and back. Valid for
// every year within +-2^40 or so; callers pass checked dates.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);
struct CivilDate {
  std::int64_t year;
  unsigned month;  // 1..12
  unsigned day;    // 1..31
};
CivilDate civil_from_days(std::int64_t days);
bool is_leap_year(std::int64_t year);
unsigned days_in_month(std::int64_t year, unsigned month);

std::optional<UtcTime> parse_rfc3339(std::string_view text);

// "2024-05-06T07:08:09Z"
std::optional<std::string> format_rfc3339_seconds(UtcTime t);
// "2024-05-06T07:08:09.123Z"
std::optional<std::string> format_rfc3339_millis(UtcTime t);

// Wall time, injectable so tests never wait.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual UtcTime now() const = 0;
};

class SystemClock final : public Clock {
 public:
  UtcTime now() const override;
  // One shared instance for code that has no clock passed in.
  static const SystemClock& instance();
};

// A clock that moves only when told to; safe to share between threads.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(UtcTime start = UtcTime{}) : now_(start) {}
  UtcTime now() const override;
  void set(UtcTime t);
  void advance(std::chrono::nanoseconds by);

 private:
  mutable std::mutex mutex_;
  UtcTime now_;
};

}  // namespace zadodad::support
