// Beginning and cancelling an account connection. The behaviour lives in
// src/oauth; the bodies read their arguments and hand over the shared
// connect service, the worker bridge and the desktop's opener.
#include "commands/areas.hpp"
#include "app_runtime/app_runtime.hpp"
#include "oauth/begin.hpp"

namespace zadodad::commands {

namespace {

// The desktop's default https handler: the user's browser.
class ShellLinkOpener final : public agreement::LinkOpener {
 public:
  explicit ShellLinkOpener(shell::AppHandle app) : app_(std::move(app)) {}
  bool open_in_browser(const std::string& url) override { return !app_.opener().open_url(url).has_value(); }

 private:
  shell::AppHandle app_;
};

runtime::Awaitable<CommandResult> begin_provider_connect(CommandContext context) {
  auto app = context.app.try_state<app_runtime::AppRuntime>();
  auto request = oauth::read_begin_connect_request(context.args.values());
  if (!app || !request) co_return unexpected();
  sidecar::SidecarManager bridge = app->sidecar;
  oauth::AccountContextLookup lookup = [bridge](std::string request_id, std::string account_id) {
    return bridge.account_context(std::move(request_id), std::move(account_id));
  };
  oauth::BeginServices services(app->oauth, std::move(lookup), std::make_shared<ShellLinkOpener>(context.app));
  auto begun = co_await oauth::begin_provider_connect(std::move(services), std::move(*request));
  if (!begun.ok()) co_return support::fail(std::move(begun).error());
  co_return support::OrderedJson(nullptr);
}

}  // namespace

void register_providers_commands(BodyRegistry& bodies) {
  bodies.add_task("begin_provider_connect", &begin_provider_connect);
  bodies.add_main_thread("cancel_provider_connect", [](CommandContext& context) -> CommandResult {
    auto app = context.app.try_state<app_runtime::AppRuntime>();
    if (!app) return unexpected();
    auto cancelled = oauth::cancel_provider_connect(app->oauth);
    if (!cancelled.ok()) return support::fail(std::move(cancelled).error());
    return support::OrderedJson(nullptr);
  });
}

}  // namespace zadodad::commands
