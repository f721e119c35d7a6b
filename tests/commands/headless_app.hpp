#pragma once

// An application handle without a display, for the core's own tests: its
// configuration, managed state, directories (from the environment) and
// main-thread queue work; windows cannot be created.

#include "shell/app.hpp"

namespace zadodad::testing {

shell::AppHandle headless_app(shell::AppConfig config);

}  // namespace zadodad::testing
