#pragma once

// Running a system command-line tool: the program by its absolute path (no
// shell, no search of PATH), its arguments, bytes for its standard input;
// the answer is how it ended and everything it wrote on standard output and
// standard error. The core reads tool output only through this interface,
// so the logic over it is tested with scripted answers.

#include "support/result.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zadodad::host_tools {

struct ToolOutput {
  // The exit status; none when the program was ended by a signal.
  std::optional<int> exit_status;
  std::string standard_output;
  std::string standard_error;
};

enum class ToolFailure {
  start,              // the program could not be started (missing, not executable, no pipes)
  input_unavailable,  // no pipe for its standard input
  input,              // writing its standard input failed (it stopped reading)
  wait,               // reading its output or waiting for its end failed
};

class ToolRunner {
 public:
  virtual ~ToolRunner() = default;
  // Blocks until the program has ended and both outputs are read to their
  // end. The program gets the process's environment and working folder.
  virtual support::Result<ToolOutput, ToolFailure> run(const std::string& program,
                                                       const std::vector<std::string>& arguments,
                                                       std::string_view input) = 0;
};

// The runner over posix_spawn. Standard input is written while both
// outputs are read, all three through one poll loop: writing all input
// first, or reading one output to its end before the other, would stall
// as soon as the program blocks on a full pipe.
class PosixToolRunner final : public ToolRunner {
 public:
  support::Result<ToolOutput, ToolFailure> run(const std::string& program, const std::vector<std::string>& arguments,
                                               std::string_view input) override;
};

}  // namespace zadodad::host_tools
