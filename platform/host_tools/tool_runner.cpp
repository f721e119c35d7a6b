#include "host_tools/tool_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>

extern char** environ;

namespace zadodad::host_tools {

namespace {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void adopt(int fd) {
    reset();
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// A write into a pipe whose reader has gone must fail with EPIPE rather
// than end the application.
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

bool make_pipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end.adopt(fds[0]);
  write_end.adopt(fds[1]);
  return true;
}

// Reads what is there; false once the writer has closed its end or the
// read failed (`failed` then set).
bool drain(Fd& fd, std::string& into, bool& failed) {
  std::array<char, 65536> buffer;
  const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
  if (n > 0) {
    into.append(buffer.data(), static_cast<std::size_t>(n));
    return true;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n < 0) failed = true;
  fd.reset();
  return false;
}

bool reap(pid_t pid, int& status) {
  for (;;) {
    if (::waitpid(pid, &status, 0) == pid) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

support::Result<ToolOutput, ToolFailure> PosixToolRunner::run(const std::string& program,
                                                              const std::vector<std::string>& arguments,
                                                              std::string_view input) {
  ignore_sigpipe_once();

  Fd child_in, parent_in, parent_out, child_out, parent_err, child_err;
  if (!make_pipe(child_in, parent_in)) return support::fail(ToolFailure::input_unavailable);
  if (!make_pipe(parent_out, child_out) || !make_pipe(parent_err, child_err)) {
    return support::fail(ToolFailure::start);
  }

  SpawnSetup setup;
  if (posix_spawn_file_actions_init(&setup.actions) != 0) return support::fail(ToolFailure::start);
  setup.have_actions = true;
  if (posix_spawn_file_actions_adddup2(&setup.actions, child_in.get(), STDIN_FILENO) != 0 ||
      posix_spawn_file_actions_adddup2(&setup.actions, child_out.get(), STDOUT_FILENO) != 0 ||
      posix_spawn_file_actions_adddup2(&setup.actions, child_err.get(), STDERR_FILENO) != 0 ||
      posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3) != 0) {
    return support::fail(ToolFailure::start);
  }
  if (posix_spawnattr_init(&setup.attributes) != 0) return support::fail(ToolFailure::start);
  setup.have_attributes = true;
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigfillset(&defaults);
  // The core ignores SIGPIPE and its threads may block signals; the tool
  // starts with the defaults.
  if (posix_spawnattr_setsigmask(&setup.attributes, &none) != 0 ||
      posix_spawnattr_setsigdefault(&setup.attributes, &defaults) != 0 ||
      posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) != 0) {
    return support::fail(ToolFailure::start);
  }

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  if (::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ) != 0) {
    return support::fail(ToolFailure::start);
  }
  child_in.reset();
  child_out.reset();
  child_err.reset();

  ToolOutput output;
  bool read_failed = false;
  bool input_failed = false;
  std::size_t written = 0;
  if (input.empty()) {
    parent_in.reset();
  } else if (::fcntl(parent_in.get(), F_SETFL, ::fcntl(parent_in.get(), F_GETFL) | O_NONBLOCK) != 0) {
    input_failed = true;
    parent_in.reset();
  }

  while (parent_out.open() || parent_err.open() || parent_in.open()) {
    std::array<pollfd, 3> fds{};
    nfds_t count = 0;
    auto watch = [&](Fd& fd, short events) {
      if (fd.open()) fds[count++] = pollfd{fd.get(), events, 0};
    };
    watch(parent_out, POLLIN);
    watch(parent_err, POLLIN);
    watch(parent_in, POLLOUT);
    if (::poll(fds.data(), count, -1) < 0) {
      if (errno == EINTR) continue;
      read_failed = true;
      break;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == parent_out.get()) {
        drain(parent_out, output.standard_output, read_failed);
      } else if (fds[i].fd == parent_err.get()) {
        drain(parent_err, output.standard_error, read_failed);
      } else if (fds[i].fd == parent_in.get()) {
        const std::string_view rest = input.substr(written);
        const ssize_t n = ::write(parent_in.get(), rest.data(), std::min<std::size_t>(rest.size(), 65536));
        if (n > 0) {
          written += static_cast<std::size_t>(n);
          if (written == input.size()) parent_in.reset();
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
          // EPIPE: the tool stopped reading before taking all of it.
          input_failed = true;
          parent_in.reset();
        }
      }
    }
    if (read_failed) break;
  }
  parent_in.reset();
  parent_out.reset();
  parent_err.reset();

  // A tool whose output can no longer be read might wait forever on a full
  // pipe; it is ended before it is reaped.
  if (read_failed) ::kill(pid, SIGKILL);
  int status = 0;
  if (!reap(pid, status) || read_failed) return support::fail(ToolFailure::wait);
  if (input_failed) return support::fail(ToolFailure::input);
  if (WIFEXITED(status)) output.exit_status = WEXITSTATUS(status);
  return output;
}

}  // namespace zadodad::host_tools
