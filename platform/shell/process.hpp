// What the shell knows of its own process: the command line it was started
// with, its working directory, and re-executing itself for a restart.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zadodad::shell {

// The process's arguments, the program first, as the kernel holds them
// (/proc/self/cmdline); empty when they cannot be read.
std::vector<std::string> process_arguments();

// The working directory, or nothing when it cannot be read.
std::optional<std::filesystem::path> working_directory();

// The program a restart runs: the path the process was started by (made
// absolute against `start_directory`), so that a restart after an update
// runs the updated program behind that path; the running executable when
// the path is unknown.
std::filesystem::path restart_program(const std::vector<std::string>& arguments,
                                      const std::optional<std::filesystem::path>& start_directory);

// Replaces the process image with `program` and `arguments` (the program's
// own name first). Returns only when that fails, with the reason.
std::string reexec(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace zadodad::shell
