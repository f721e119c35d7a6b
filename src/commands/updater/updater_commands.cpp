// The update commands: the check and the installation run as tasks over the
// feed on the catalogue host, the worker bridge and the install tree of the
// running program; the download page opens through the desktop's opener.
#include "app_identity/app_identity.hpp"
#include "app_runtime/app_runtime.hpp"
#include "commands/areas.hpp"
#include "updater/commands.hpp"
#include "updater/service.hpp"

namespace zadodad::commands {

namespace {

// The runtime stays alive with the services for as long as the body runs.
struct Services {
  std::shared_ptr<runtime::Runtime> runtime;
  updater::UpdateServices update;
};

std::optional<Services> services_of(const CommandContext& context) {
  auto runtime = context.app.try_state<runtime::Runtime>();
  if (!runtime) return std::nullopt;
  Services services{runtime, {}};
  auto& update = services.update;
  update.public_key = updater::update_public_key();
  update.make_updater = [client = updater::make_update_client(runtime->blocking()), key = update.public_key] {
    return updater::app_updater(client, key, app_identity::kVersion);
  };
  update.install_permit = updater::process_install_permit();
  if (auto app = context.app.try_state<app_runtime::AppRuntime>()) update.sidecar = app->sidecar;
  update.installer =
      std::make_shared<updater::LinuxInstaller>(runtime->blocking(), updater::linux_updater::locate_running_install());
  return services;
}

runtime::Awaitable<CommandResult> check_for_updates(CommandContext context) {
  auto services = services_of(context);
  if (!services) co_return unexpected();
  auto checked = co_await updater::check_for_updates(services->update);
  if (!checked.ok()) co_return support::fail(std::move(checked).error());
  if (!checked.value()) co_return support::OrderedJson(nullptr);
  co_return updater::to_json(*checked.value());
}

runtime::Awaitable<CommandResult> install_app_update(CommandContext context) {
  auto services = services_of(context);
  if (!services) co_return unexpected();
  auto installed = co_await updater::install_app_update(services->update, context.args.text("expectedVersion"));
  if (!installed.ok()) co_return support::fail(std::move(installed).error());
  co_return support::OrderedJson(nullptr);
}

}  // namespace

CommandResult open_download_page(shell::Opener& opener) {
  if (opener.open_url(updater::download_page_url())) {
    return support::fail(std::string(updater::kOpenDownloadPageFailed));
  }
  return support::OrderedJson(nullptr);
}

void register_updater_commands(BodyRegistry& bodies) {
  bodies.add_main_thread("open_download_page",
                         [](CommandContext& context) { return open_download_page(context.app.opener()); });
  bodies.add_task("check_for_updates", &check_for_updates);
  bodies.add_task("install_app_update", &install_app_update);
}

}  // namespace zadodad::commands
