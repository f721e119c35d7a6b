// The agreement commands: its state, its acceptance, its links, and leaving
// the application from the agreement screen.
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

// The agreement's links go to the desktop's default browser.
class ShellLinkOpener final : public agreement::LinkOpener {
 public:
  explicit ShellLinkOpener(shell::Opener& opener) : opener_(opener) {}
  bool open_in_browser(const std::string& url) override { return !opener_.open_url(url).has_value(); }

 private:
  shell::Opener& opener_;
};

}  // namespace

CommandResult open_agreement_link(shell::Opener& opener, std::string_view kind, std::string_view locale) {
  ShellLinkOpener links(opener);
  auto opened = agreement::open_agreement_link(links, kind, locale);
  if (!opened.ok()) return support::fail(std::move(opened).error());
  return support::OrderedJson(nullptr);
}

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

  bodies.add_main_thread("open_agreement_link", [](CommandContext& context) -> CommandResult {
    return open_agreement_link(context.app.opener(), context.args.text("kind"), context.args.text("locale"));
  });

  bodies.add_main_thread("close_application", [](CommandContext& context) -> CommandResult {
    ShellExit exit(context.app);
    auto closed = agreement::close_application(exit);
    if (!closed.ok()) return support::fail(std::move(closed).error());
    return support::OrderedJson(nullptr);
  });
}

}  // namespace zadodad::commands
