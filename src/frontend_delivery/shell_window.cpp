#include "frontend_delivery/shell_window.hpp"

namespace zadodad::frontend_delivery {

shell::WindowHooks main_window_hooks(shell::AppHandle app, FrontendDeliveryState state,
                                     std::shared_ptr<const DeliveryServices> services) {
  shell::WindowHooks hooks;
  hooks.navigation = [app, state, services](const std::string& url) {
    if (!state.allows_navigation(url)) return false;
    if (is_internal_frontend_url(url)) return true;
    if (auto main = app.get_window("main")) {
      on_navigation_intent(services, std::make_shared<ShellFrontendWindow>(*main), url);
    }
    return true;
  };
  hooks.page_load = [services](shell::WebviewWindow& window, shell::PageLoadEvent event, const std::string& url) {
    if (event != shell::PageLoadEvent::Started) return;
    start_remote_watchdog(services, std::make_shared<ShellFrontendWindow>(window), url, /*from_page_load=*/true);
  };
  return hooks;
}

std::optional<FrontendDeliveryState> registered_delivery_state(const shell::AppHandle& app) {
  auto state = app.try_state<FrontendDeliveryState>();
  if (!state) return std::nullopt;
  return *state;
}

std::shared_ptr<DeliveryServices> application_delivery_services(shell::AppHandle app, runtime::Runtime& runtime,
                                                                std::shared_ptr<http::HttpClient> http) {
  auto services = std::make_shared<DeliveryServices>();
  services->spawn = [&runtime](runtime::Awaitable<void> task) { runtime.spawn(std::move(task)); };
  services->clock = runtime.shared_clock();
  services->main_thread = &app.main_thread();
  services->readiness_timeout = readiness_timeout_for_this_build();
  services->http = std::move(http);
  services->registered_state = [app] { return registered_delivery_state(app); };
  return services;
}

}  // namespace zadodad::frontend_delivery
