// set_settings_menu_locale: the desktop menu's "Settings…" item follows the
// interface's language.
#include "commands/areas.hpp"
#include "desktop_menu/desktop_menu.hpp"

namespace zadodad::commands {

void register_menu_commands(BodyRegistry& bodies) {
  bodies.add_main_thread("set_settings_menu_locale", [](CommandContext& context) -> CommandResult {
    auto done = desktop_menu::set_settings_menu_locale(context.app, context.args.text("locale"));
    if (!done.ok()) return support::fail(std::move(done).error());
    return support::OrderedJson(nullptr);
  });
}

}  // namespace zadodad::commands
