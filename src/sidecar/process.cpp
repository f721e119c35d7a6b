#include "sidecar/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace zadodad::sidecar {

std::vector<std::pair<std::string, std::string>> sidecar_environment(const EnvironmentLookup& lookup) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const char* name : kPassThroughVariables) {
    const char* value = lookup ? lookup(name) : std::getenv(name);
    if (value) out.emplace_back(name, value);
  }
  return out;
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void UniqueFd::reset() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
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

namespace {

// A write to a pipe whose reader has gone must fail with EPIPE rather than
// end the application.
void ignore_sigpipe_once() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  bool have_actions = false;
  bool have_attributes = false;
  ~SpawnSetup() {
    if (have_actions) posix_spawn_file_actions_destroy(&actions);
    if (have_attributes) posix_spawnattr_destroy(&attributes);
  }
};

}  // namespace

support::Result<SpawnedProcess, int> spawn_process(const ProcessCommand& command) {
  ignore_sigpipe_once();

  int in_pipe[2];
  int out_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) return support::fail(errno);
  UniqueFd child_stdin(in_pipe[0]), parent_stdin(in_pipe[1]);
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return support::fail(errno);
  UniqueFd parent_stdout(out_pipe[0]), child_stdout(out_pipe[1]);

  SpawnSetup setup;
  int rc = posix_spawn_file_actions_init(&setup.actions);
  if (rc != 0) return support::fail(rc);
  setup.have_actions = true;
  if ((rc = posix_spawn_file_actions_adddup2(&setup.actions, child_stdin.get(), STDIN_FILENO)) != 0 ||
      (rc = posix_spawn_file_actions_adddup2(&setup.actions, child_stdout.get(), STDOUT_FILENO)) != 0 ||
      (rc = posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0)) != 0 ||
      // Whatever else the core has open stays out of the worker.
      (rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3)) != 0) {
    return support::fail(rc);
  }

  rc = posix_spawnattr_init(&setup.attributes);
  if (rc != 0) return support::fail(rc);
  setup.have_attributes = true;
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigfillset(&defaults);
  // The core ignores SIGPIPE and its threads may block signals; the worker
  // starts with the defaults.
  if ((rc = posix_spawnattr_setsigmask(&setup.attributes, &none)) != 0 ||
      (rc = posix_spawnattr_setsigdefault(&setup.attributes, &defaults)) != 0 ||
      (rc = posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF)) != 0) {
    return support::fail(rc);
  }

  const std::string program = command.program.string();
  std::vector<std::string> env_text;
  env_text.reserve(command.environment.size());
  for (const auto& [name, value] : command.environment) env_text.push_back(name + "=" + value);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : command.arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  rc = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data());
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
