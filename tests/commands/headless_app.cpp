/*
 * Assembles a display-less application handle: a fresh core takes the configuration, a new empty
 * state store, the opener (possibly null) and a reference to itself.
 */
#include "commands/headless_app.hpp"

#include "shell/internal.hpp"

namespace zadodad::testing {

shell::AppHandle headless_app(shell::AppConfig config, std::unique_ptr<shell::Opener> opener) {
  auto core = std::make_shared<shell::detail::AppCore>();
  core->config = std::move(config);
  core->state = std::make_shared<shell::StateStore>();
  core->opener = std::move(opener);
  core->self = core;
  return shell::AppHandle(core);
}

}  // namespace zadodad::testing
