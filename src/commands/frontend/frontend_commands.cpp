// The interface's delivery commands (which interface the calling window
// shows, its readiness and recovery) and the presentation store.
#include "commands/areas.hpp"
#include "frontend_delivery/contract.hpp"
#include "frontend_delivery/delivery.hpp"
#include "frontend_delivery/presentation.hpp"
#include "frontend_delivery/shell_window.hpp"

namespace zadodad::commands {

namespace {

namespace delivery = frontend_delivery;
namespace presentation = frontend_delivery::presentation;

CommandResult unavailable() { return support::fail(std::string(delivery::kDeliveryUnavailable)); }

// The calling window and the registered state, or the delivery's key.
template <class Body>
CommandResult with_window(CommandContext& context, Body&& body) {
  auto state = context.app.try_state<delivery::FrontendDeliveryState>();
  if (!state || !context.window) return unavailable();
  delivery::ShellFrontendWindow window(*context.window);
  return body(*state, window);
}

runtime::Awaitable<CommandResult> prepare_frontend(CommandContext context) {
  auto services = context.app.try_state<delivery::DeliveryServices>();
  auto state = context.app.try_state<delivery::FrontendDeliveryState>();
  if (!services || !state || !context.window) co_return unavailable();
  std::shared_ptr<const delivery::DeliveryServices> shared = services;
  auto window = std::make_shared<delivery::ShellFrontendWindow>(*context.window);
  auto pending = delivery::prepare_frontend(shared, *state, window);
  auto prepared = co_await std::move(pending);
  if (!prepared.ok()) co_return support::fail(std::move(prepared).error());
  co_return delivery::to_json(prepared.value());
}

}  // namespace

void register_frontend_commands(BodyRegistry& bodies) {
  bodies.add_record("FrontendPresentationEntry", [](const support::Json& value) -> std::optional<std::string> {
    auto read = presentation::read_presentation_entry(support::OrderedJson(value));
    if (read.ok()) return std::nullopt;
    return support::describe(read.error());
  });

  bodies.add_main_thread("read_frontend_presentation", [](CommandContext& context) -> CommandResult {
    auto snapshot = presentation::read_frontend_presentation(config_dir_of(context.app));
    if (!snapshot.ok()) return support::fail(std::move(snapshot).error());
    return presentation::to_json(snapshot.value());
  });

  bodies.add_main_thread("write_frontend_presentation", [](CommandContext& context) -> CommandResult {
    auto entries = presentation::read_presentation_entries(support::OrderedJson(context.args.value("entries")));
    if (!entries.ok()) return support::fail(std::string(presentation::kPresentationInvalid));
    auto written = presentation::write_frontend_presentation(config_dir_of(context.app), entries.value());
    if (!written.ok()) return support::fail(std::move(written).error());
    return support::OrderedJson(nullptr);
  });

  bodies.add_main_thread("get_frontend_context", [](CommandContext& context) -> CommandResult {
    return with_window(context,
                       [](delivery::FrontendDeliveryState& state, delivery::FrontendWindow& window) -> CommandResult {
                         auto frontend = delivery::get_frontend_context(state, window);
                         if (!frontend.ok()) return support::fail(std::move(frontend).error());
                         return delivery::to_json(frontend.value());
                       });
  });

  bodies.add_main_thread("frontend_ready", [](CommandContext& context) -> CommandResult {
    return with_window(context,
                       [](delivery::FrontendDeliveryState& state, delivery::FrontendWindow& window) -> CommandResult {
                         auto ready = delivery::frontend_ready(state, window);
                         if (!ready.ok()) return support::fail(std::move(ready).error());
                         return support::OrderedJson(nullptr);
                       });
  });

  bodies.add_main_thread("recover_frontend", [](CommandContext& context) -> CommandResult {
    return with_window(context,
                       [](delivery::FrontendDeliveryState& state, delivery::FrontendWindow& window) -> CommandResult {
                         auto recovered = delivery::recover_frontend(state, window);
                         if (!recovered.ok()) return support::fail(std::move(recovered).error());
                         return support::OrderedJson(nullptr);
                       });
  });

  bodies.add_task("prepare_frontend", &prepare_frontend);
}

}  // namespace zadodad::commands
