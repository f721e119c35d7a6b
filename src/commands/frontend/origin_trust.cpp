// The gate's origin rules, from frontend delivery.
#include "commands/invoke.hpp"

namespace zadodad::commands {

OriginTrust origin_trust(const shell::AppHandle&) {
  // Until remote releases are delivered, only the compiled-in interface is
  // trusted.
  OriginTrust trust;
  trust.is_internal_frontend_url = [](std::string_view url) { return shell::is_local_page(url); };
  trust.is_remote_app_url = [](std::string_view) { return false; };
  trust.allows_navigation = [](std::string_view url) -> std::optional<bool> { return shell::is_local_page(url); };
  return trust;
}

}  // namespace zadodad::commands
