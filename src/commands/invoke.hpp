#pragma once

// The shell's invoke handler: every call the permission table admitted goes
// through the gate, then the router.

#include "commands/gate.hpp"
#include "commands/router.hpp"
#include "shell/app.hpp"

#include <memory>

namespace zadodad::commands {

// The trusted-origin rules of frontend delivery, bound to the application's
// registered delivery state.
OriginTrust origin_trust(const shell::AppHandle& app);

// Routes with the compiled-in table and every body built so far.
shell::InvokeHandler make_invoke_handler();
shell::InvokeHandler make_invoke_handler(std::shared_ptr<const Router> router);

}  // namespace zadodad::commands
