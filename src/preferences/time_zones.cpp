#include "preferences/time_zones.hpp"

#include "preferences/preferences.hpp"

#include <algorithm>

namespace zadodad::preferences {

using support::fail;
using support::JsonError;
using support::JsonErrorKind;
using support::OrderedJson;
using support::Result;

Result<std::vector<TimezoneEntry>, JsonError> read_timezone_list(std::string_view text) {
  auto parsed = support::parse_json_strict(text);
  if (!parsed.ok()) return fail(std::move(parsed).error());
  const OrderedJson& list = parsed.value();
  if (!list.is_array()) return fail(JsonError{JsonErrorKind::wrong_type, {}});
  std::vector<TimezoneEntry> out;
  out.reserve(list.size());
  for (const auto& item : list) {
    TimezoneEntry entry;
    support::ObjectReader reader(item, "entry");
    reader.required("name", entry.name);
    if (auto done = reader.finish_lenient(); !done.ok()) return fail(done.error());
    out.push_back(std::move(entry));
  }
  return out;
}

const Result<std::vector<TimezoneEntry>, JsonError>& compiled_timezones() {
  static const Result<std::vector<TimezoneEntry>, JsonError> list = read_timezone_list(time_zones_json());
  return list;
}

Result<bool, std::string> is_known_timezone(std::string_view name) {
  const auto& list = compiled_timezones();
  if (!list.ok()) return fail(std::string(kPreferencesUnavailable));
  return std::any_of(list.value().begin(), list.value().end(),
                     [&](const TimezoneEntry& entry) { return entry.name == name; });
}

}  // namespace zadodad::preferences
