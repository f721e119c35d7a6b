#include "support/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace zadodad::support {

int make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  read_end = UniqueFd(fds[0]);
  write_end = UniqueFd(fds[1]);
  return 0;
}

namespace {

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

int add_stream(posix_spawn_file_actions_t& actions, int from, int to, int flags) {
  if (from >= 0) return posix_spawn_file_actions_adddup2(&actions, from, to);
  return posix_spawn_file_actions_addopen(&actions, to, "/dev/null", flags, 0);
}

}  // namespace

int spawn_child(pid_t& pid, const std::string& program, const std::vector<std::string>& arguments, char* const envp[],
                ChildStreams streams) {
  ignore_sigpipe_once();

  SpawnSetup setup;
  int rc = posix_spawn_file_actions_init(&setup.actions);
  if (rc != 0) return rc;
  setup.have_actions = true;
  if ((rc = add_stream(setup.actions, streams.input, STDIN_FILENO, O_RDONLY)) != 0 ||
      (rc = add_stream(setup.actions, streams.output, STDOUT_FILENO, O_WRONLY)) != 0 ||
      (rc = add_stream(setup.actions, streams.error, STDERR_FILENO, O_WRONLY)) != 0 ||
      // Whatever else the core has open stays out of the child.
      (rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3)) != 0) {
    return rc;
  }

  rc = posix_spawnattr_init(&setup.attributes);
  if (rc != 0) return rc;
  setup.have_attributes = true;
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigfillset(&defaults);
  // The core ignores SIGPIPE and its threads may block signals; the child
  // starts with the defaults.
  if ((rc = posix_spawnattr_setsigmask(&setup.attributes, &none)) != 0 ||
      (rc = posix_spawnattr_setsigdefault(&setup.attributes, &defaults)) != 0 ||
      (rc = posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF)) != 0) {
    return rc;
  }

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), envp);
}

}  // namespace zadodad::support
