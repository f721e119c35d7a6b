#pragma once

// Progress reports of the worker's long tasks, checked against a fixed
// contract before the interface sees them, and the session generation that
// decides whether a report still counts.

#include "support/json.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zadodad::sidecar {

struct TaskProgress {
  std::string kind;
  std::string id;
  std::string phase;
  std::uint64_t completed = 0;
  std::optional<std::uint64_t> total;
  std::optional<std::uint64_t> parts_written;
  std::optional<std::string> error_key;
  std::optional<std::string> account_id;
  std::uint64_t sequence = 0;

  // Strict: exactly the nine keys (optional ones absent or null), numbers as
  // unsigned 64-bit integers. None when the payload does not read.
  static std::optional<TaskProgress> read(const support::Json& payload);
  // The contract: a known kind with one of its phases, an account id exactly
  // for imports, and well-formed ids and error key.
  bool is_valid() const;
  // All nine keys in field order, absent values as null.
  support::OrderedJson to_json() const;

  bool operator==(const TaskProgress&) const = default;
};

struct TaskProgressReset {
  std::uint64_t generation = 0;
  support::OrderedJson to_json() const;
};

// Where accepted reports and resets go. Each answers whether it was
// delivered. Called with the session-event lock held: it must not call back
// into SessionEvents.
class SidecarEventSink {
 public:
  virtual ~SidecarEventSink() = default;
  virtual bool task_progress(const TaskProgress& progress) = 0;
  virtual bool task_progress_reset(const TaskProgressReset& reset) = 0;
};

// The shell's event port: emits a named event with a JSON payload to every
// listening page and says whether it was accepted. Payloads keep their
// members in record order.
using EventEmitter = std::function<bool(std::string_view event, const support::OrderedJson& payload)>;

// The application's sink: "task-progress" and "task-progress-reset" through
// the shell's event port.
class EmitterEventSink final : public SidecarEventSink {
 public:
  explicit EmitterEventSink(EventEmitter emit) : emit_(std::move(emit)) {}
  bool task_progress(const TaskProgress& progress) override;
  bool task_progress_reset(const TaskProgressReset& reset) override;

 private:
  EventEmitter emit_;
};

// Writes one diagnostic line (given without its line feed).
using DiagnosticWriter = std::function<void(std::string_view line)>;
// Standard error, the whole line and its line feed in one write.
void write_to_stderr(std::string_view line);

inline constexpr std::string_view kDroppedProgressLine = "zadodad: dropped a task progress event outside the contract";
inline constexpr std::string_view kProgressNotDeliveredLine =
    "zadodad: the webview did not receive a task progress event";
inline constexpr std::string_view kResetNotDeliveredLine = "zadodad: the webview did not receive a task progress reset";

// The generation that may report progress right now (0: none). Reports of
// any other generation are dropped silently, and no report of a generation
// is emitted after its reset: the lock is held while the sink emits.
class SessionEvents {
 public:
  explicit SessionEvents(std::shared_ptr<SidecarEventSink> sink, DiagnosticWriter diagnostics = write_to_stderr)
      : sink_(std::move(sink)), diagnostics_(std::move(diagnostics)) {}

  void begin(std::uint64_t generation);
  // Ends `generation` if it is current and emits its reset; otherwise nothing.
  void end(std::uint64_t generation);
  std::uint64_t current() const;

  // A "task-progress" payload from the reader of `generation`.
  void forward_task_progress(std::uint64_t generation, const support::Json& payload);

 private:
  mutable std::mutex mutex_;
  std::uint64_t current_ = 0;
  std::shared_ptr<SidecarEventSink> sink_;
  DiagnosticWriter diagnostics_;
};

}  // namespace zadodad::sidecar
