/*
 * Runs an external program with pipes on its standard input, output and error. It feeds the input
 * and collects both outputs in one poll loop, then waits for the program and reports how it ended.
 * The loop watches only the parent's pipe ends that are still open, and it closes each end as soon
 * as that stream is finished. A failed read or poll ends the program before it is reaped.
 */
#include "host_tools/tool_runner.hpp"

#include "support/spawn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

// Handed to the child so that it inherits this process's environment.
extern char** environ;

namespace zadodad::host_tools {

namespace {

using support::UniqueFd;

// Reads what is there; false once the writer has closed its end or the
// read failed (`failed` then set).
bool drain(UniqueFd& fd, std::string& into, bool& failed) {
  std::array<char, 65536> buffer;
  const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
  if (n > 0) {
    into.append(buffer.data(), static_cast<std::size_t>(n));
    return true;
  }
  // Interrupted or not-ready reads keep the end open, so the next poll retries them.
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n < 0) failed = true;
  // Closing on end of file or error removes this end from the next poll set, which lets the loop
  // finish.
  fd.reset();
  return false;
}

bool reap(pid_t pid, int& status) {
  for (;;) {
    if (::waitpid(pid, &status, 0) == pid) return true;
    // Only EINTR retries the wait; any other failure is reported as a wait failure.
    if (errno != EINTR) return false;
  }
}

}  // namespace

support::Result<ToolOutput, ToolFailure> PosixToolRunner::run(const std::string& program,
                                                              const std::vector<std::string>& arguments,
                                                              std::string_view input) {
  UniqueFd child_in, parent_in, parent_out, child_out, parent_err, child_err;
  // A missing stdin pipe gets its own failure; missing output pipes count as a failed start.
  if (support::make_pipe(child_in, parent_in) != 0) return support::fail(ToolFailure::input_unavailable);
  if (support::make_pipe(parent_out, child_out) != 0 || support::make_pipe(parent_err, child_err) != 0) {
    return support::fail(ToolFailure::start);
  }

  pid_t pid = -1;
  if (support::spawn_child(pid, program, arguments, environ,
                           {.input = child_in.get(), .output = child_out.get(), .error = child_err.get()}) != 0) {
    return support::fail(ToolFailure::start);
  }
  // The parent must close the child's ends, or its reads would never see end of file.
  child_in.reset();
  child_out.reset();
  child_err.reset();

  ToolOutput output;
  bool read_failed = false;
  bool input_failed = false;
  std::size_t written = 0;
  // With no input, stdin is closed at once, so the program sees end of input immediately.
  if (input.empty()) {
    parent_in.reset();
  } else if (::fcntl(parent_in.get(), F_SETFL, ::fcntl(parent_in.get(), F_GETFL) | O_NONBLOCK) != 0) {
    input_failed = true;
    parent_in.reset();
  }

  while (parent_out || parent_err || parent_in) {
    std::array<pollfd, 3> fds{};
    nfds_t count = 0;
    auto watch = [&](UniqueFd& fd, short events) {
      if (fd) fds[count++] = pollfd{fd.get(), events, 0};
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
          // Closing after the last byte lets the program see end of input.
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
  // After a read failure the result is `wait`, even when reaping succeeds.
  if (!reap(pid, status) || read_failed) return support::fail(ToolFailure::wait);
  if (input_failed) return support::fail(ToolFailure::input);
  // A program ended by a signal leaves exit_status empty.
  if (WIFEXITED(status)) output.exit_status = WEXITSTATUS(status);
  return output;
}

}  // namespace zadodad::host_tools
