// offer_installer_cleanup: one clean-up run on the blocking pool, which the
// task awaits. Its failures are English sentences, passed on unchanged.
#include "commands/areas.hpp"
#include "host_tools/tool_runner.hpp"
#include "installer_cleanup/run.hpp"

namespace zadodad::commands {

namespace {

// This platform has no installer disk images: the run finds nothing to do.
installer_cleanup::OfferServices offer_services(const shell::AppHandle& app) {
  static const auto runner = std::make_shared<host_tools::PosixToolRunner>();
  installer_cleanup::OfferServices services;
  services.config_dir = [app] { return app.app_config_dir(); };
  services.home_dir = [app] { return app.home_dir(); };
  services.runner = runner;
  services.make_host = &installer_cleanup::make_ineligible_host;
  services.session = &installer_cleanup::process_session();
  return services;
}

runtime::Awaitable<CommandResult> offer_installer_cleanup(CommandContext context) {
  auto runtime = context.app.try_state<runtime::Runtime>();
  auto copy = installer_cleanup::read_installer_cleanup_copy(context.args.value("copy"));
  const std::string unfinished(installer_cleanup::kTaskUnfinished);
  if (!runtime || !copy.ok()) co_return support::fail(unfinished);
  // The work and its awaitable are built in statements of their own: g++ 12
  // destroys some temporaries of a co_await expression twice.
  auto work = [services = offer_services(context.app), copy = std::move(copy).value()] {
    return installer_cleanup::offer(services, copy);
  };
  auto pending = runtime->blocking().run(std::move(work));
  std::optional<installer_cleanup::Outcome> outcome;
  try {
    auto done = co_await std::move(pending);
    outcome = std::move(done);
  } catch (...) {
    // Cut short inside the run (CLEANUP is then poisoned) or never run.
  }
  if (!outcome) co_return support::fail(unfinished);
  if (!outcome->ok()) co_return support::fail(std::move(*outcome).error());
  co_return support::OrderedJson(nullptr);
}

}  // namespace

void register_installer_cleanup_commands(BodyRegistry& bodies) {
  bodies.add_record("InstallerCleanupCopy", [](const support::Json& value) -> std::optional<std::string> {
    auto read = installer_cleanup::read_installer_cleanup_copy(value);
    if (read.ok()) return std::nullopt;
    return std::move(read).error();
  });
  bodies.add_task("offer_installer_cleanup", &offer_installer_cleanup);
}

}  // namespace zadodad::commands
