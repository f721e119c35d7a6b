#pragma once

// The worker's child process: started with posix_spawn in a cleared
// environment, standard input and output piped, standard error sent to
// /dev/null. The handle owns the process: destroying it kills the process
// (if it still runs) and reaps it, so no zombie is ever left behind.

#include "support/result.hpp"
#include "support/spawn.hpp"

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zadodad::sidecar {

// The names passed through to the worker, in this order; nothing else of the
// core's environment reaches it (not even PATH).
inline constexpr const char* kPassThroughVariables[] = {
    "HOME",     "TMPDIR",   "LANG",       "LC_ALL", "TZ",   "HTTPS_PROXY", "https_proxy", "HTTP_PROXY",   "http_proxy",
    "NO_PROXY", "no_proxy", "SystemRoot", "windir", "TEMP", "TMP",         "USERPROFILE", "LOCALAPPDATA", "APPDATA",
};

// In builds with the test doors only, one more name follows them: the
// loopback address of a stand-in provider, which the worker's import adapter
// reads (and accepts only for a loopback host). A release build neither
// reads nor passes it.
inline constexpr const char* kTestProviderBaseVariable = "ZADODAD_WORKER_TEST_THREADS_BASE_URL";

// Whether this build has the test doors.
bool built_with_test_doors() noexcept;

using EnvironmentLookup = std::function<const char*(const char* name)>;

// The pass-through variables that are set, with the core's own values, in
// the order above; after them the provider base when `test_doors` is set and
// the core has it.
std::vector<std::pair<std::string, std::string>> sidecar_environment(const EnvironmentLookup& lookup, bool test_doors);
// The environment this build gives the worker.
std::vector<std::pair<std::string, std::string>> sidecar_environment(const EnvironmentLookup& lookup = {});

using support::UniqueFd;

struct ProcessCommand {
  std::filesystem::path program;
  std::vector<std::string> arguments;  // after the program itself
  std::vector<std::pair<std::string, std::string>> environment;
};

class ChildProcess {
 public:
  // Takes over a started, not yet reaped process and its pidfd.
  ChildProcess(pid_t pid, UniqueFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const noexcept { return pid_; }
  // Readable once the process has exited (a pidfd).
  int exit_fd() const noexcept { return pidfd_.get(); }

  // Sends SIGKILL unless the process has been reaped already.
  void kill() noexcept;
  // Collects the exit status if the process has exited; true once reaped.
  bool try_reap() noexcept;
  bool reaped() const noexcept;

 private:
  pid_t pid_;
  UniqueFd pidfd_;
  mutable std::mutex mutex_;
  bool reaped_ = false;
};

struct SpawnedProcess {
  std::shared_ptr<ChildProcess> process;
  UniqueFd stdin_write;  // the child's standard input
  UniqueFd stdout_read;  // the child's standard output
};

// Starts the command. Fails with the errno of the first step that failed
// (pipes, posix_spawn, pidfd_open); nothing is left running then.
support::Result<SpawnedProcess, int> spawn_process(const ProcessCommand& command);

}  // namespace zadodad::sidecar
