#include "lib/intake.hpp"

#include "agreement/agreement.hpp"
#include "shell/deep_links.hpp"

namespace zadodad::lib {

namespace {

// The shared runtime that completion tasks are started with. Until the
// accounts subsystem registers its completion hand-off, that hand-off
// stands for it.
bool app_runtime_registered(const shell::AppHandle& app) { return app.has_state<OAuthCompletion>(); }

}  // namespace

deep_link::IntakePorts intake_ports(const shell::AppHandle& app) {
  deep_link::IntakePorts ports;
  ports.has_current_agreement = [app] {
    return agreement::has_current_agreement([app] { return app.app_config_dir(); });
  };
  ports.runtime_available = [app] { return app_runtime_registered(app); };
  ports.start_completion = [app](deep_link::OAuthCallback callback) {
    auto completion = app.try_state<OAuthCompletion>();
    if (!completion || !completion->start) {
      deep_link::write_diagnostic("oauth diagnostic stage=callback_dropped");
      return;
    }
    completion->start(app, std::move(callback));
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
