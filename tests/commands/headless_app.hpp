#pragma once

// An application handle without a display, for the core's own tests: its
// configuration, managed state, directories (from the environment) and
// main-thread queue work; windows cannot be created. Its opener is the one
// given (a recording one), or none at all.

#include "shell/app.hpp"

#include <memory>

namespace zadodad::testing {

shell::AppHandle headless_app(shell::AppConfig config, std::unique_ptr<shell::Opener> opener = nullptr);

}  // namespace zadodad::testing
