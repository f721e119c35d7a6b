#pragma once

// Pipes and starting a child process with posix_spawn: what the worker
// bridge and the host tool runner share.

#include "support/unique_fd.hpp"

#include <sys/types.h>

#include <string>
#include <vector>

namespace zadodad::support {

// A pipe whose ends are closed on exec. 0, or the errno.
int make_pipe(UniqueFd& read_end, UniqueFd& write_end);

// The core's descriptors a child gets as its standard streams; -1 gives it
// /dev/null.
struct ChildStreams {
  int input = -1;
  int output = -1;
  int error = -1;
};

// Starts `program` (a path; PATH is never searched) with `arguments`
// after itself and the environment `envp`. The child gets `streams` and no
// other descriptor of the core, an empty signal mask and every signal's
// default action. SIGPIPE is ignored in the core from the first call on, so
// a write into a pipe whose reader has gone fails with EPIPE rather than
// ending the application. 0 and `pid` set, or the error number.
int spawn_child(pid_t& pid, const std::string& program, const std::vector<std::string>& arguments, char* const envp[],
                ChildStreams streams);

}  // namespace zadodad::support
