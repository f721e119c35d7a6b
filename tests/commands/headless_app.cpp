#include "commands/headless_app.hpp"

#include "shell/internal.hpp"

namespace zadodad::testing {

shell::AppHandle headless_app(shell::AppConfig config) {
  auto core = std::make_shared<shell::detail::AppCore>();
  core->config = std::move(config);
  core->state = std::make_shared<shell::StateStore>();
  core->self = core;
  return shell::AppHandle(core);
}

}  // namespace zadodad::testing
