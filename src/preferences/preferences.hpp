#pragma once

// The application preferences in "settings.json": language, appearance, time
// zone and update behaviour. The core only stores and checks them; the
// interface applies them. There are no defaults here: without a file the
// answer is "nothing stored" and the interface picks its own.
//
// A file that does not read and validate (damaged, or written by a build with
// another schema version) is never replaced: every save reads the current
// file first and refuses to go on when that read fails.

#include "support/json.hpp"
#include "support/result.hpp"
#include "support/settings_file.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zadodad::preferences {

inline constexpr std::string_view kPreferencesFileName = "settings.json";
inline constexpr std::string_view kPreferencesUnavailable = "settings.error.preferencesUnavailable";
inline constexpr std::string_view kPreferencesInvalid = "settings.error.preferencesInvalid";

// The languages of data/locales.json and the colour themes of
// data/color-themes.json, in the files' order (preferences.cpp checks the
// counts).
enum class DesktopLocale { ko, en, ja };
enum class DesktopThemePreference { system, light, dark };
enum class DesktopColorTheme { paper, ink, teal, indigo, plum, matcha, mustard, sakura, cobalt, espresso };

std::string_view to_string(DesktopLocale value);
std::string_view to_string(DesktopThemePreference value);
std::string_view to_string(DesktopColorTheme value);

// Members in the order of the file's keys.
struct DesktopPreferences {
  std::uint8_t schema_version = 1;
  DesktopLocale locale = DesktopLocale::en;
  DesktopThemePreference theme = DesktopThemePreference::system;
  DesktopColorTheme color_theme = DesktopColorTheme::paper;
  std::string timezone;
  bool follows_device_timezone = false;
  bool automatically_check_updates = false;
  bool update_notifications = false;

  bool operator==(const DesktopPreferences&) const = default;
};

// The strict reader, the same for the file and for the command argument: all
// eight keys, no other, each of its type; the enumerations exactly as their
// strings (case-sensitive); "schemaVersion" an integer from 0 to 255.
support::Result<DesktopPreferences, support::JsonError> read_desktop_preferences(const support::OrderedJson& value);
support::Result<DesktopPreferences, support::JsonError> read_desktop_preferences(const support::Json& value);

// The record with its keys in declaration order (pretty in the file, compact
// in the reply).
support::OrderedJson to_json(const DesktopPreferences& preferences);

// "schemaVersion" must be 1 and "timezone" a compiled-in name.
support::Result<void, std::string> validate_preferences(const DesktopPreferences& preferences);

support::Result<std::filesystem::path, std::string> preferences_path(const support::ConfigDirProvider& config_dir);
// No file: no record. Unreadable or not UTF-8: unavailable. Not the strict
// record: invalid. Otherwise the validator's verdict.
support::Result<std::optional<DesktopPreferences>, std::string> read_preferences_file(
    const std::filesystem::path& path);
// Validates, guard-reads the current file, then replaces it atomically.
support::Result<void, std::string> write_preferences_file(const std::filesystem::path& path,
                                                          const DesktopPreferences& preferences,
                                                          const support::AtomicWriteSteps& steps = {});

// Command bodies. get: the stored record, or nothing when there is no file.
support::Result<std::optional<DesktopPreferences>, std::string> get_app_preferences(
    const support::ConfigDirProvider& config_dir);
// set: the whole record; fails with a message key.
support::Result<void, std::string> set_app_preferences(const support::ConfigDirProvider& config_dir,
                                                       const DesktopPreferences& preferences,
                                                       const support::AtomicWriteSteps& steps = {});

}  // namespace zadodad::preferences
