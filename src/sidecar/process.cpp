#include "sidecar/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace zadodad::sidecar {

bool built_with_test_doors() noexcept {
#ifdef ZADODAD_TEST_DOORS
  return true;
#else
  return false;
#endif
}

std::vector<std::pair<std::string, std::string>> sidecar_environment(const EnvironmentLookup& lookup, bool test_doors) {
  std::vector<std::pair<std::string, std::string>> out;
  auto pass = [&](const char* name) {
    const char* value = lookup ? lookup(name) : std::getenv(name);
    if (value) out.emplace_back(name, value);
  };
  for (const char* name : kPassThroughVariables) pass(name);
  if (test_doors) pass(kTestProviderBaseVariable);
  return out;
}

std::vector<std::pair<std::string, std::string>> sidecar_environment(const EnvironmentLookup& lookup) {
  return sidecar_environment(lookup, built_with_test_doors());
}

ChildProcess::~ChildProcess() {
  std::lock_guard lock(mutex_);
  if (reaped_) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

void ChildProcess::kill() noexcept {
  std::lock_guard lock(mutex_);
  // Not reaped yet, so the pid still names this process (or its zombie).
  if (!reaped_) ::kill(pid_, SIGKILL);
}

bool ChildProcess::try_reap() noexcept {
  std::lock_guard lock(mutex_);
  if (reaped_) return true;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  // ECHILD: someone else reaped it; there is nothing left to wait for.
  if (r == pid_ || (r < 0 && errno == ECHILD)) reaped_ = true;
  return reaped_;
}

bool ChildProcess::reaped() const noexcept {
  std::lock_guard lock(mutex_);
  return reaped_;
}

support::Result<SpawnedProcess, int> spawn_process(const ProcessCommand& command) {
  UniqueFd child_stdin, parent_stdin, parent_stdout, child_stdout;
  int rc = support::make_pipe(child_stdin, parent_stdin);
  if (rc != 0) return support::fail(rc);
  if ((rc = support::make_pipe(parent_stdout, child_stdout)) != 0) return support::fail(rc);

  std::vector<std::string> env_text;
  env_text.reserve(command.environment.size());
  for (const auto& [name, value] : command.environment) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  rc = support::spawn_child(pid, command.program.string(), command.arguments, envp.data(),
                            {.input = child_stdin.get(), .output = child_stdout.get(), .error = -1});
  if (rc != 0) return support::fail(rc);

  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    const int error = errno;
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return support::fail(error);
  }
  ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);

  SpawnedProcess spawned;
  spawned.process = std::make_shared<ChildProcess>(pid, UniqueFd(pidfd));
  spawned.stdin_write = std::move(parent_stdin);
  spawned.stdout_read = std::move(parent_stdout);
  return spawned;
}

}  // namespace zadodad::sidecar
