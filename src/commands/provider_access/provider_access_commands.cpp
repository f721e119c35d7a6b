// The accounts section's worker commands: the token health report and
// account disconnection. The behaviour lives beside this file; each body
// here reads its arguments and hands it the application's shared services.
#include "commands/areas.hpp"
#include "commands/provider_access/accounts.hpp"
#include "app_runtime/app_runtime.hpp"

namespace zadodad::commands {

namespace {

runtime::Awaitable<CommandResult> get_account_token_health(CommandContext context) {
  auto app = context.app.try_state<app_runtime::AppRuntime>();
  if (!app) co_return unexpected();
  auto report = co_await provider_access::get_account_token_health(app->sidecar, app->token_refresher);
  if (!report.ok()) co_return support::fail(std::move(report).error());
  co_return std::move(report).value();
}

runtime::Awaitable<CommandResult> disconnect_account(CommandContext context) {
  auto runtime = context.app.try_state<runtime::Runtime>();
  auto app = context.app.try_state<app_runtime::AppRuntime>();
  if (!runtime || !app) co_return unexpected();
  // The pool belongs to the runtime, held for as long as the body runs.
  sidecar_commands::WorkerServices services(app->sidecar, app->secret_store, runtime->blocking());
  auto done = co_await provider_access::disconnect_account(services, context.args.text("accountId"));
  if (!done.ok()) co_return support::fail(std::move(done).error());
  co_return support::OrderedJson(nullptr);
}

}  // namespace

void register_provider_access_commands(BodyRegistry& bodies) {
  bodies.add_task("get_account_token_health", &get_account_token_health);
  bodies.add_task("disconnect_account", &disconnect_account);
}

}  // namespace zadodad::commands
