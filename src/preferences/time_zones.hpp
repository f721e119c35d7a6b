#pragma once

// The time zones a preference may name: "UTC" and then the canonical location
// zones, in the CLDR spelling (Asia/Calcutta, not Asia/Kolkata), in ascending
// code-point order. The list lives in data/time-zones.json at the repository
// root, the one copy the core and the interface both read; the build compiles
// its bytes into the program.

#include "support/json.hpp"
#include "support/result.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace zadodad::preferences {

struct TimezoneEntry {
  std::string name;

  bool operator==(const TimezoneEntry&) const = default;
};

// The exact bytes of data/time-zones.json as compiled in.
std::string_view time_zones_json();

// Reads a list text: a JSON array of objects, each with a string "name";
// other keys of an entry are skipped.
support::Result<std::vector<TimezoneEntry>, support::JsonError> read_timezone_list(std::string_view text);

// The compiled-in list, read on first use and kept (it cannot change while
// the program runs). An error here means a broken build.
const support::Result<std::vector<TimezoneEntry>, support::JsonError>& compiled_timezones();

// Whether `name` is one of the compiled-in names: exact and case-sensitive.
// Fails with "settings.error.preferencesUnavailable" when the list does not read.
support::Result<bool, std::string> is_known_timezone(std::string_view name);

}  // namespace zadodad::preferences
