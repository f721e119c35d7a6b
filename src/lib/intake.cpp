#include "lib/intake.hpp"

#include "agreement/agreement.hpp"
#include "app_runtime/app_runtime.hpp"
#include "oauth/callback.hpp"
#include "runtime/runtime.hpp"
#include "shell/deep_links.hpp"

namespace zadodad::lib {

namespace {

// The callback task's events and lines. It holds the application weakly: a
// task still running while the application ends must not keep it alive.
oauth::CallbackPorts callback_ports(const shell::AppHandle& app) {
  oauth::CallbackPorts ports;
  ports.emit = [core = std::weak_ptr<shell::detail::AppCore>(app.core())](std::string_view event,
                                                                          const support::OrderedJson& payload) {
    auto alive = core.lock();
    return alive && shell::AppHandle(std::move(alive)).emit(event, payload);
  };
  ports.diagnostic = &deep_link::write_diagnostic;
  return ports;
}

}  // namespace

deep_link::IntakePorts intake_ports(const shell::AppHandle& app) {
  deep_link::IntakePorts ports;
  ports.has_current_agreement = [app] {
    return agreement::has_current_agreement([app] { return app.app_config_dir(); });
  };
  ports.runtime_available = [app] { return app.has_state<app_runtime::AppRuntime>(); };
  // One callback task per valid callback, with a copy of the connect
  // service; nobody waits for it.
  ports.start_completion = [app](deep_link::OAuthCallback callback) {
    auto shared = app.try_state<app_runtime::AppRuntime>();
    auto tasks = app.try_state<runtime::Runtime>();
    if (!shared || !tasks) return;
    tasks->spawn(oauth::run_callback_task(std::move(callback), callback_ports(app), shared->oauth));
  };
  ports.emit_retryable_error = [app] {
    app.emit(deep_link::kRetryableErrorEvent, std::string(deep_link::kInvalidResponseKey));
  };
  ports.diagnostic = &deep_link::write_diagnostic;
  return ports;
}

void dispatch_deep_links(const shell::AppHandle& app, const std::vector<std::string>& urls) {
  std::vector<support::Url> batch;
  for (const std::string& text : urls) {
    if (auto url = support::Url::parse(text)) batch.push_back(std::move(*url));
  }
  deep_link::dispatch_deep_links(intake_ports(app), std::move(batch));
}

support::Result<std::vector<std::string>, std::string> start_deep_links(const shell::AppHandle& app) {
  auto links = app.try_state<shell::DeepLinks>();
  if (!links) return std::vector<std::string>{};
  return links->current();
}

shell::Status register_deep_link_handler(const shell::AppHandle& app) {
  auto links = app.try_state<shell::DeepLinks>();
  if (!links) return std::nullopt;
  links->on_open_url([](shell::AppHandle& app, const std::string& payload) {
    auto batch = deep_link::links_from_notification(payload);
    if (!batch) return;
    deep_link::dispatch_deep_links(intake_ports(app), std::move(*batch));
  });
  return std::nullopt;
}

void on_second_start(shell::AppHandle& app, shell::SecondStart start) {
  deep_link::dispatch_deep_links(intake_ports(app), deep_link::links_from_arguments(start.arguments));
}

}  // namespace zadodad::lib
