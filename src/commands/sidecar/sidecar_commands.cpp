// The worker's commands: application state, import jobs and the relay of
// the interface's own worker requests. The behaviour lives in
// src/sidecar_commands; each body here reads its arguments and hands the
// application's shared services to it.
#include "commands/areas.hpp"
#include "commands/provider_access/credentials.hpp"
#include "app_runtime/app_runtime.hpp"
#include "sidecar_commands/app_state.hpp"
#include "sidecar_commands/relay.hpp"

namespace zadodad::commands {

namespace {

namespace worker = sidecar_commands;

// The bridge, the secure store, the blocking pool and the provider
// credentials, for as long as the body runs (the pool belongs to the runtime, kept alive with it).
struct Services {
  // Held so the blocking pool that the worker services refer to outlives the body.
  std::shared_ptr<runtime::Runtime> runtime;
  worker::WorkerServices worker;
};

// Both the runtime and the application state must be registered; otherwise each body answers the
// generic key. Each call builds new services around the same shared bridge, store and pool.
std::optional<Services> services_of(const CommandContext& context) {
  auto runtime = context.app.try_state<runtime::Runtime>();
  auto app = context.app.try_state<app_runtime::AppRuntime>();
  if (!runtime || !app) return std::nullopt;
  // The store access pairs the secret store with the address of the runtime's blocking pool, valid
  // only while the runtime field below is held.
  provider_access::ProviderAccess access{{app->secret_store, &runtime->blocking()}, app->token_refresher, app->sidecar};
  worker::WorkerServices services(app->sidecar, app->secret_store, runtime->blocking(),
                                  provider_access::credential_attacher(std::move(access)));
  return Services{std::move(runtime), std::move(services)};
}

// Failures pass on with their key unchanged; successful values pass through as they are.
CommandResult ordered(worker::Outcome<support::OrderedJson> outcome) {
  if (!outcome.ok()) return support::fail(std::move(outcome).error());
  return std::move(outcome).value();
}

// The worker's plain JSON value is converted into the ordered form that command results carry.
CommandResult ordered(worker::Outcome<support::Json> outcome) {
  if (!outcome.ok()) return support::fail(std::move(outcome).error());
  return support::OrderedJson(std::move(outcome).value());
}

runtime::Awaitable<CommandResult> get_app_state(CommandContext context) {
  auto services = services_of(context);
  if (!services) co_return unexpected();
  co_return ordered(co_await worker::get_app_state(services->worker));
}

runtime::Awaitable<CommandResult> start_import(CommandContext context) {
  auto services = services_of(context);
  if (!services) co_return unexpected();
  co_return ordered(co_await worker::start_import(services->worker, context.args.text("accountId")));
}

runtime::Awaitable<CommandResult> pause_import(CommandContext context) {
  auto services = services_of(context);
  if (!services) co_return unexpected();
  co_return ordered(co_await worker::pause_import(services->worker, context.args.text("jobId")));
}

runtime::Awaitable<CommandResult> resume_import(CommandContext context) {
  auto services = services_of(context);
  if (!services) co_return unexpected();
  co_return ordered(co_await worker::resume_import(services->worker, context.args.text("jobId")));
}

// The operation and payload come from the interface's arguments; the payload is taken out of them
// rather than copied. The services carry the credential attacher built in services_of.
runtime::Awaitable<CommandResult> sidecar_request(CommandContext context) {
  auto services = services_of(context);
  if (!services) co_return unexpected();
  co_return ordered(co_await worker::sidecar_request(services->worker, context.args.text("requestId"),
                                                     context.args.text("operation"), context.args.take("payload")));
}

runtime::Awaitable<CommandResult> cancel_sidecar_request(CommandContext context) {
  auto services = services_of(context);
  if (!services) co_return unexpected();
  co_return ordered(co_await worker::cancel_sidecar_request(services->worker, context.args.text("requestId")));
}

}  // namespace

// All six are task bodies, so each runs on the runtime and never on the main thread.
void register_sidecar_commands(BodyRegistry& bodies) {
  bodies.add_task("get_app_state", &get_app_state);
  bodies.add_task("start_import", &start_import);
  bodies.add_task("pause_import", &pause_import);
  bodies.add_task("resume_import", &resume_import);
  bodies.add_task("sidecar_request", &sidecar_request);
  bodies.add_task("cancel_sidecar_request", &cancel_sidecar_request);
}

}  // namespace zadodad::commands
