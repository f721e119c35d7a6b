#pragma once

// Scripted stand-ins of the run's seams: a tool runner that answers each
// call from a function and records it, and a clean-up host whose answers
// are set per case and whose calls are recorded in order.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "host_tools/tool_runner.hpp"
#include "installer_cleanup/run.hpp"

namespace zadodad::installer_cleanup::testing {

struct ToolCall {
  std::string program;
  std::vector<std::string> arguments;
  std::string input;
};

class ScriptedRunner final : public host_tools::ToolRunner {
 public:
  using Answer = std::function<support::Result<host_tools::ToolOutput, host_tools::ToolFailure>(const ToolCall&)>;
  explicit ScriptedRunner(Answer answer) : answer_(std::move(answer)) {}

  support::Result<host_tools::ToolOutput, host_tools::ToolFailure> run(const std::string& program,
                                                                       const std::vector<std::string>& arguments,
                                                                       std::string_view input) override {
    ToolCall call{program, arguments, std::string(input)};
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(call);
    }
    return answer_(call);
  }

  std::vector<ToolCall> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  Answer answer_;
  mutable std::mutex mutex_;
  std::vector<ToolCall> calls_;
};

inline host_tools::ToolOutput exited(int status, std::string out = {}, std::string err = {}) {
  return host_tools::ToolOutput{status, std::move(out), std::move(err)};
}

}  // namespace zadodad::installer_cleanup::testing
