// The set-up hook: runs once on the main thread when the loop is ready and
// builds the main window from its record.
#pragma once

#include "shell/app.hpp"

namespace zadodad::lib {

shell::Status setup_app(shell::AppHandle& app);

}  // namespace zadodad::lib
