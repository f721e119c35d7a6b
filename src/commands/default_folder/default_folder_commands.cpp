// get_default_folder, pick_default_folder, reset_default_folder and
// open_default_folder: the folder the file dialogs start in. The behaviour
// lives in src/default_folder.
#include "commands/areas.hpp"
#include "default_folder/default_folder_commands.hpp"

namespace zadodad::commands {

namespace {

runtime::Awaitable<CommandResult> get_default_folder(CommandContext context) {
  co_return co_await default_folder::get_default_folder(context.app);
}

runtime::Awaitable<CommandResult> pick_default_folder(CommandContext context) {
  co_return co_await default_folder::pick_default_folder(context.app);
}

runtime::Awaitable<CommandResult> reset_default_folder(CommandContext context) {
  co_return co_await default_folder::reset_default_folder(context.app);
}

}  // namespace

void register_default_folder_commands(BodyRegistry& bodies) {
  bodies.add_task("get_default_folder", get_default_folder);
  bodies.add_task("pick_default_folder", pick_default_folder);
  bodies.add_task("reset_default_folder", reset_default_folder);
  bodies.add_main_thread("open_default_folder",
                         [](CommandContext& context) { return default_folder::open_default_folder(context.app); });
}

}  // namespace zadodad::commands
