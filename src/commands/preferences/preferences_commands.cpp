// get_app_preferences and set_app_preferences: the preferences record in
// "settings.json".
#include "commands/areas.hpp"
#include "preferences/preferences.hpp"

namespace zadodad::commands {

void register_preferences_commands(BodyRegistry& bodies) {
  bodies.add_record("DesktopPreferences", [](const support::Json& value) -> std::optional<std::string> {
    auto read = preferences::read_desktop_preferences(value);
    if (read.ok()) return std::nullopt;
    return support::describe(read.error());
  });

  bodies.add_main_thread("get_app_preferences", [](CommandContext& context) -> CommandResult {
    auto stored = preferences::get_app_preferences(config_dir_of(context.app));
    if (!stored.ok()) return support::fail(std::move(stored).error());
    if (!stored.value()) return support::OrderedJson(nullptr);
    return preferences::to_json(*stored.value());
  });

  bodies.add_main_thread("set_app_preferences", [](CommandContext& context) -> CommandResult {
    auto record = preferences::read_desktop_preferences(context.args.value("preferences"));
    if (!record.ok()) return support::fail(std::string(preferences::kPreferencesInvalid));
    auto saved = preferences::set_app_preferences(config_dir_of(context.app), record.value());
    if (!saved.ok()) return support::fail(std::move(saved).error());
    return support::OrderedJson(nullptr);
  });
}

}  // namespace zadodad::commands
