#include "lib/setup.hpp"

#include "lib/app_config.hpp"

namespace zadodad::lib {

shell::Status setup_app(shell::AppHandle& app) {
  if (app.config().identifier != kBundleIdentifier) {
    return "The shell's bundle identifier \"" + app.config().identifier +
           "\" does not match the configured API environment (\"" + std::string(kBundleIdentifier) + "\")";
  }
  const shell::WindowConfig* record = shell::find_window(app.config(), "main");
  if (record == nullptr) return std::string("The main window configuration is missing.");

  shell::WindowHooks hooks;
  // Until the delivery rules decide otherwise, the window stays on the
  // compiled-in interface.
  hooks.navigation = [](const std::string& url) { return shell::is_local_page(url); };
  auto created = app.create_window(*record, std::move(hooks));
  if (!created.window) return created.error;
  return std::nullopt;
}

}  // namespace zadodad::lib
