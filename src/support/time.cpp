#include "support/time.hpp"

#include <cstdio>
#include <limits>

namespace zadodad::support {

namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Reads exactly n ASCII digits at text[pos].
std::optional<unsigned> digits(std::string_view text, std::size_t pos, std::size_t n) {
  if (pos + n > text.size()) return std::nullopt;
  unsigned v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return v;
}

std::optional<std::string> format(UtcTime t, bool millis) {
  const std::int64_t days = floor_div(t.seconds, kSecondsPerDay);
  std::int64_t secs = t.seconds % kSecondsPerDay;  // days * 86400 may not fit
  if (secs < 0) secs += kSecondsPerDay;
  const CivilDate date = civil_from_days(days);
  if (date.year < 0 || date.year > 9999) return std::nullopt;
  char buf[40];
  const int hh = static_cast<int>(secs / 3600), mm = static_cast<int>(secs / 60 % 60), ss = static_cast<int>(secs % 60);
  int n;
  if (millis) {
    n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03uZ", static_cast<int>(date.year), date.month,
                      date.day, hh, mm, ss, t.nanos / 1'000'000u);
  } else {
    n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year), date.month,
                      date.day, hh, mm, ss);
  }
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace

UtcTime UtcTime::from_millis(std::int64_t ms) {
  // The remainder, not ms - s * 1000: near the lower end s * 1000 does not fit.
  std::int64_t rem = ms % 1000;
  if (rem < 0) rem += 1000;
  return UtcTime{floor_div(ms, 1000), static_cast<std::uint32_t>(rem * 1'000'000)};
}

std::optional<std::int64_t> UtcTime::to_millis() const {
  const auto frac = static_cast<std::int64_t>(nanos / 1'000'000u);
  std::int64_t ms;
  if (seconds < 0) {
    // (seconds + 1) * 1000 - (1000 - frac), so the lowest millisecond count
    // still fits on the way.
    if (__builtin_mul_overflow(seconds + 1, std::int64_t{1000}, &ms)) return std::nullopt;
    if (__builtin_sub_overflow(ms, 1000 - frac, &ms)) return std::nullopt;
    return ms;
  }
  if (__builtin_mul_overflow(seconds, std::int64_t{1000}, &ms)) return std::nullopt;
  if (__builtin_add_overflow(ms, frac, &ms)) return std::nullopt;
  return ms;
}

std::optional<UtcTime> add_seconds(UtcTime t, std::int64_t seconds) {
  std::int64_t s;
  if (__builtin_add_overflow(t.seconds, seconds, &s)) return std::nullopt;
  return UtcTime{s, t.nanos};
}

// Howard Hinnant's days_from_civil, on 64-bit integers.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = floor_div(y, 400);
  const auto yoe = static_cast<std::int64_t>(y - era * 400);                                            // [0, 399]
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + static_cast<std::int64_t>(d) - 1;  // [0, 365]
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;                                       // [0, 146096]
  return era * 146097 + doe - 719468;
}

CivilDate civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;                                       // [0, 146096]
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const std::int64_t y = yoe + era * 400;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);  // [0, 365]
  const std::int64_t mp = (5 * doy + 2) / 153;                       // [0, 11]
  const auto d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  return CivilDate{y + (m <= 2), m, d};
}

bool is_leap_year(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(std::int64_t year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

std::optional<UtcTime> parse_rfc3339(std::string_view s) {
  // 0         1         2
  // 0123456789012345678901
  // YYYY-MM-DDTHH:MM:SS
  const auto year = digits(s, 0, 4), month = digits(s, 5, 2), day = digits(s, 8, 2), hour = digits(s, 11, 2),
             minute = digits(s, 14, 2), second = digits(s, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't') || s[13] != ':' || s[16] != ':') return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month)) return std::nullopt;
  if (*hour > 23 || *minute > 59 || *second > 60) return std::nullopt;

  std::size_t pos = 19;
  std::uint32_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    std::size_t n = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      if (++n > 9) return std::nullopt;
      nanos = nanos * 10 + static_cast<std::uint32_t>(s[pos] - '0');
      ++pos;
    }
    if (n == 0) return std::nullopt;
    for (; n < 9; ++n) nanos *= 10;
  }

  std::int64_t offset = 0;  // seconds east of UTC
  if (pos >= s.size()) return std::nullopt;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    const auto oh = digits(s, pos + 1, 2), om = digits(s, pos + 4, 2);
    if (!oh || !om || s[pos + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
    offset = (static_cast<std::int64_t>(*oh) * 60 + *om) * 60;
    if (s[pos] == '-') offset = -offset;
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;

  const std::int64_t local = days_from_civil(*year, *month, *day) * kSecondsPerDay + *hour * 3600 + *minute * 60;
  const std::int64_t utc_minute = local - offset;
  if (*second == 60) {
    // Only the last minute of a UTC day has a leap second.
    const std::int64_t in_day = utc_minute - floor_div(utc_minute, kSecondsPerDay) * kSecondsPerDay;
    if (in_day != kSecondsPerDay - 60) return std::nullopt;
  }
  return UtcTime{utc_minute + *second, nanos};
}

std::optional<std::string> format_rfc3339_seconds(UtcTime t) { return format(t, false); }

std::optional<std::string> format_rfc3339_millis(UtcTime t) { return format(t, true); }

UtcTime SystemClock::now() const {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::int64_t s = floor_div(ns, kNanosPerSecond);
  return UtcTime{s, static_cast<std::uint32_t>(ns - s * kNanosPerSecond)};
}

const SystemClock& SystemClock::instance() {
  static const SystemClock clock;
  return clock;
}

UtcTime ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

void ManualClock::set(UtcTime t) {
  std::lock_guard lock(mutex_);
  now_ = t;
}

void ManualClock::advance(std::chrono::nanoseconds by) {
  std::lock_guard lock(mutex_);
  const std::int64_t total = static_cast<std::int64_t>(now_.nanos) + by.count() % kNanosPerSecond;
  const std::int64_t carry = floor_div(total, kNanosPerSecond);
  now_.seconds += by.count() / kNanosPerSecond + carry;
  now_.nanos = static_cast<std::uint32_t>(total - carry * kNanosPerSecond);
}

}  // namespace zadodad::support
