#pragma once

// The delivery's side of the desktop shell: the shell's window as the
// window the commands act on, and the main window's navigation filter and
// page-load hook.

#include "frontend_delivery/delivery.hpp"
#include "frontend_delivery/delivery_state.hpp"
#include "http/client.hpp"
#include "runtime/runtime.hpp"
#include "shell/app.hpp"

#include <memory>
#include <optional>
#include <string>

namespace zadodad::frontend_delivery {

// Main thread only, as the shell's window is.
class ShellFrontendWindow final : public FrontendWindow {
 public:
  explicit ShellFrontendWindow(shell::WebviewWindow window) : window_(std::move(window)) {}
  std::optional<std::string> current_url() override { return window_.url(); }
  bool navigate(const std::string& url) override { return window_.navigate(url); }

 private:
  shell::WebviewWindow window_;
};

// The navigation filter: refuses what allows_navigation refuses, lets the
// compiled-in interface through at once, and tells on_navigation_intent
// (with the window labelled "main") about every other allowed target. The
// page-load hook: for a page that started loading, start_remote_watchdog.
shell::WindowHooks main_window_hooks(shell::AppHandle app, FrontendDeliveryState state,
                                     std::shared_ptr<const DeliveryServices> services);

// The registered delivery state of an application, for
// DeliveryServices::registered_state.
std::optional<FrontendDeliveryState> registered_delivery_state(const shell::AppHandle& app);

// The services of a running application: tasks on `runtime` (which must
// outlive them) and its clock, the shell's main thread, the given client,
// the state registered with the application and this build's readiness time.
std::shared_ptr<DeliveryServices> application_delivery_services(shell::AppHandle app, runtime::Runtime& runtime,
                                                                std::shared_ptr<http::HttpClient> http);

}  // namespace zadodad::frontend_delivery
