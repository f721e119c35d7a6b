// The process entry: assembles the shell application, builds the
// configuration on its own thread, builds the application and runs the
// event loop on the main thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "shell/app.hpp"

namespace zadodad::lib {

// What start-up assembles. run() uses the compiled-in parts; tests replace
// single parts to reach each start-up failure.
struct Startup {
  std::string update_public_key;
  std::function<shell::AppConfig()> make_config;  // may throw
  shell::SetupHook setup;
  shell::InvokeHandler invoke;
  std::size_t config_thread_stack = 8 * 1024 * 1024;
};

Startup default_startup();

// Builds the shell application from the parts (steps up to the event loop's
// start). Exposed so tests can check the assembly without running it.
shell::Builder assemble(Startup& startup);

// Returns the error text only when building the application fails;
// otherwise the process ends inside the event loop. Fatal start-up failures
// write their line to standard error and end the process with status 101.
std::optional<std::string> run();
std::optional<std::string> run_with(Startup startup);

// The process entry's body: "Error: " and the error with status 1 when run
// returns.
int process_main(Startup startup);

}  // namespace zadodad::lib
