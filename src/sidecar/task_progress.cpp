#include "sidecar/task_progress.hpp"

#include "sidecar/task_kinds.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

namespace zadodad::sidecar {

using support::Json;
using support::OrderedJson;

namespace {

bool ascii_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// 1 to 80 bytes of letters, digits, "-" and "_": the worker's task and
// account ids.
bool valid_task_id(std::string_view id) {
  if (id.empty() || id.size() > 80) return false;
  return std::all_of(id.begin(), id.end(), [](char c) { return ascii_alnum(c) || c == '-' || c == '_'; });
}

// 1 to 160 bytes of letters, digits, "." and "_": a message key.
bool valid_error_key(std::string_view key) {
  if (key.empty() || key.size() > 160) return false;
  return std::all_of(key.begin(), key.end(), [](char c) { return ascii_alnum(c) || c == '.' || c == '_'; });
}

}  // namespace

std::optional<TaskProgress> TaskProgress::read(const Json& payload) {
  TaskProgress p;
  support::SortedObjectReader reader(payload);
  reader.required("kind", p.kind)
      .required("id", p.id)
      .required("phase", p.phase)
      .required("completed", p.completed)
      .optional("total", p.total)
      .optional("partsWritten", p.parts_written)
      .optional("errorKey", p.error_key)
      .optional("accountId", p.account_id)
      .required("sequence", p.sequence);
  if (!reader.finish_strict().ok()) return std::nullopt;
  return p;
}

bool TaskProgress::is_valid() const {
  if (!is_task_phase(kind, phase)) return false;
  if (kind == "sync") {
    if (!account_id || !valid_task_id(*account_id)) return false;
  } else if (account_id) {
    return false;
  }
  if (!valid_task_id(id)) return false;
  if (error_key && !valid_error_key(*error_key)) return false;
  return true;
}

OrderedJson TaskProgress::to_json() const {
  OrderedJson out = OrderedJson::object();
  out["kind"] = kind;
  out["id"] = id;
  out["phase"] = phase;
  out["completed"] = completed;
  out["total"] = total ? OrderedJson(*total) : OrderedJson(nullptr);
  out["partsWritten"] = parts_written ? OrderedJson(*parts_written) : OrderedJson(nullptr);
  out["errorKey"] = error_key ? OrderedJson(*error_key) : OrderedJson(nullptr);
  out["accountId"] = account_id ? OrderedJson(*account_id) : OrderedJson(nullptr);
  out["sequence"] = sequence;
  return out;
}

OrderedJson TaskProgressReset::to_json() const {
  OrderedJson out = OrderedJson::object();
  out["generation"] = generation;
  return out;
}

bool EmitterEventSink::task_progress(const TaskProgress& progress) {
  if (!emit_) return false;
  return emit_("task-progress", progress.to_json());
}

bool EmitterEventSink::task_progress_reset(const TaskProgressReset& reset) {
  if (!emit_) return false;
  return emit_("task-progress-reset", reset.to_json());
}

void write_to_stderr(std::string_view line) {
  std::string whole;
  whole.reserve(line.size() + 1);
  whole.append(line).push_back('\n');
  std::size_t done = 0;
  while (done < whole.size()) {
    const ssize_t n = ::write(STDERR_FILENO, whole.data() + done, whole.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void SessionEvents::begin(std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  current_ = generation;
}

void SessionEvents::end(std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (generation == 0 || current_ != generation) return;
  current_ = 0;
  if (sink_ && !sink_->task_progress_reset(TaskProgressReset{generation})) diagnostics_(kResetNotDeliveredLine);
}

std::uint64_t SessionEvents::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

void SessionEvents::forward_task_progress(std::uint64_t generation, const Json& payload) {
  auto progress = TaskProgress::read(payload);
  if (!progress || !progress->is_valid()) {
    diagnostics_(kDroppedProgressLine);
    return;
  }
  std::lock_guard lock(mutex_);
  if (generation == 0 || generation != current_) return;
  if (sink_ && !sink_->task_progress(*progress)) diagnostics_(kProgressNotDeliveredLine);
}

}  // namespace zadodad::sidecar
