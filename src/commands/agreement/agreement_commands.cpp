// The agreement commands: its state, its acceptance, and leaving the
// application from the agreement screen.
#include "agreement/agreement.hpp"
#include "commands/areas.hpp"

namespace zadodad::commands {

namespace {

// Ends the event loop; the process then exits with the status.
class ShellExit final : public agreement::ApplicationExit {
 public:
  explicit ShellExit(shell::AppHandle app) : app_(std::move(app)) {}
  void exit_application(int status) override { app_.exit(status); }

 private:
  shell::AppHandle app_;
};

}  // namespace

void register_agreement_commands(BodyRegistry& bodies) {
  bodies.add_main_thread("get_agreement_state", [](CommandContext& context) -> CommandResult {
    auto state = agreement::get_agreement_state(config_dir_of(context.app), context.args.text("locale"));
    if (!state.ok()) return support::fail(std::move(state).error());
    return agreement::to_json(state.value());
  });

  bodies.add_main_thread("accept_agreement", [](CommandContext& context) -> CommandResult {
    auto state = agreement::accept_agreement(config_dir_of(context.app), context.args.text("locale"),
                                             context.args.text("version"), context.args.text("documentHash"));
    if (!state.ok()) return support::fail(std::move(state).error());
    return agreement::to_json(state.value());
  });

  bodies.add_main_thread("close_application", [](CommandContext& context) -> CommandResult {
    ShellExit exit(context.app);
    auto closed = agreement::close_application(exit);
    if (!closed.ok()) return support::fail(std::move(closed).error());
    return support::OrderedJson(nullptr);
  });
}

}  // namespace zadodad::commands
