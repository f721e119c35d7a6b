// The gate's origin rules, from frontend delivery.
#include "commands/invoke.hpp"
#include "frontend_delivery/contract.hpp"
#include "frontend_delivery/shell_window.hpp"

namespace zadodad::commands {

OriginTrust origin_trust(const shell::AppHandle& app) {
  OriginTrust trust;
  trust.is_internal_frontend_url = [](std::string_view url) {
    return frontend_delivery::is_internal_frontend_url(url);
  };
  trust.is_remote_app_url = [](std::string_view url) { return frontend_delivery::is_remote_app_url(url); };
  trust.allows_navigation =
      [state = frontend_delivery::registered_delivery_state(app)](std::string_view url) -> std::optional<bool> {
    if (!state) return std::nullopt;
    return state->allows_navigation(url);
  };
  return trust;
}

}  // namespace zadodad::commands
