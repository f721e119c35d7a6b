#include "preferences/preferences.hpp"

#include "preferences/data_color_themes.hpp"
#include "preferences/data_locales.hpp"
#include "preferences/time_zones.hpp"

#include <array>
#include <cstddef>

namespace zadodad::preferences {

namespace fs = std::filesystem;
using support::fail;
using support::JsonError;
using support::JsonErrorKind;
using support::OrderedJson;
using support::Result;

namespace {

// kLocaleNames and kColorThemeNames come from data/locales.json and
// data/color-themes.json; the enumerations list the same names in the same
// order.
static_assert(kLocaleNames.size() == static_cast<std::size_t>(DesktopLocale::ja) + 1);
static_assert(kColorThemeNames.size() == static_cast<std::size_t>(DesktopColorTheme::espresso) + 1);
constexpr std::array<std::string_view, 3> kThemeNames{"system", "light", "dark"};

const support::SettingsFileKeys& keys() {
  static const support::SettingsFileKeys k{std::string(kPreferencesUnavailable), std::string(kPreferencesInvalid)};
  return k;
}

// A JSON string naming one value of an enumeration whose values are listed in
// declaration order.
template <class E, std::size_t N>
auto enum_reader(const std::array<std::string_view, N>& names) {
  return [&names](const auto& value) -> Result<E, JsonError> {
    if (!value.is_string()) return fail(JsonError{JsonErrorKind::wrong_type, {}});
    const auto& text = value.template get_ref<const std::string&>();
    for (std::size_t i = 0; i < N; ++i)
      if (names[i] == text) return static_cast<E>(i);
    return fail(JsonError{JsonErrorKind::invalid_value, {}});
  };
}

template <class J>
Result<DesktopPreferences, JsonError> read_record(const J& value) {
  DesktopPreferences p;
  support::BasicObjectReader<J> r(value);
  r.required("schemaVersion", p.schema_version)
      .required("locale", p.locale, enum_reader<DesktopLocale>(kLocaleNames))
      .required("theme", p.theme, enum_reader<DesktopThemePreference>(kThemeNames))
      .required("colorTheme", p.color_theme, enum_reader<DesktopColorTheme>(kColorThemeNames))
      .required("timezone", p.timezone)
      .required("followsDeviceTimezone", p.follows_device_timezone)
      .required("automaticallyCheckUpdates", p.automatically_check_updates)
      .required("updateNotifications", p.update_notifications);
  if (auto done = r.finish_strict(); !done.ok()) return fail(done.error());
  return p;
}

}  // namespace

std::string_view to_string(DesktopLocale value) { return kLocaleNames[static_cast<std::size_t>(value)]; }
std::string_view to_string(DesktopThemePreference value) { return kThemeNames[static_cast<std::size_t>(value)]; }
std::string_view to_string(DesktopColorTheme value) { return kColorThemeNames[static_cast<std::size_t>(value)]; }

Result<DesktopPreferences, JsonError> read_desktop_preferences(const OrderedJson& value) { return read_record(value); }
Result<DesktopPreferences, JsonError> read_desktop_preferences(const support::Json& value) {
  return read_record(value);
}

OrderedJson to_json(const DesktopPreferences& p) {
  OrderedJson v = OrderedJson::object();
  v["schemaVersion"] = p.schema_version;
  v["locale"] = to_string(p.locale);
  v["theme"] = to_string(p.theme);
  v["colorTheme"] = to_string(p.color_theme);
  v["timezone"] = p.timezone;
  v["followsDeviceTimezone"] = p.follows_device_timezone;
  v["automaticallyCheckUpdates"] = p.automatically_check_updates;
  v["updateNotifications"] = p.update_notifications;
  return v;
}

Result<void, std::string> validate_preferences(const DesktopPreferences& p) {
  if (p.schema_version != 1) return fail(std::string(kPreferencesInvalid));
  auto known = is_known_timezone(p.timezone);
  if (!known.ok()) return fail(std::move(known).error());
  if (!known.value()) return fail(std::string(kPreferencesInvalid));
  return {};
}

Result<fs::path, std::string> preferences_path(const support::ConfigDirProvider& config_dir) {
  return support::settings_file_path(config_dir, kPreferencesFileName, kPreferencesUnavailable);
}

Result<std::optional<DesktopPreferences>, std::string> read_preferences_file(const fs::path& path) {
  return support::read_settings_record<DesktopPreferences>(
      path, keys(), [](const OrderedJson& v) { return read_desktop_preferences(v); }, validate_preferences);
}

Result<void, std::string> write_preferences_file(const fs::path& path, const DesktopPreferences& preferences,
                                                 const support::AtomicWriteSteps& steps) {
  if (auto valid = validate_preferences(preferences); !valid.ok()) return valid;
  // Guard read: a file this build cannot read is left for the user to mend,
  // never overwritten.
  auto current = read_preferences_file(path);
  if (!current.ok()) return fail(std::move(current).error());
  return support::replace_settings_file(path, kPreferencesFileName, to_json(preferences), kPreferencesUnavailable,
                                        steps);
}

Result<std::optional<DesktopPreferences>, std::string> get_app_preferences(
    const support::ConfigDirProvider& config_dir) {
  return support::with_settings_file_lock(support::settings_file_lock(kPreferencesFileName), kPreferencesUnavailable,
                                          [&]() -> Result<std::optional<DesktopPreferences>, std::string> {
                                            auto path = preferences_path(config_dir);
                                            if (!path.ok()) return fail(std::move(path).error());
                                            return read_preferences_file(path.value());
                                          });
}

Result<void, std::string> set_app_preferences(const support::ConfigDirProvider& config_dir,
                                              const DesktopPreferences& preferences,
                                              const support::AtomicWriteSteps& steps) {
  return support::with_settings_file_lock(support::settings_file_lock(kPreferencesFileName), kPreferencesUnavailable,
                                          [&]() -> Result<void, std::string> {
                                            if (auto valid = validate_preferences(preferences); !valid.ok())
                                              return valid;
                                            auto path = preferences_path(config_dir);
                                            if (!path.ok()) return fail(std::move(path).error());
                                            return write_preferences_file(path.value(), preferences, steps);
                                          });
}

}  // namespace zadodad::preferences
