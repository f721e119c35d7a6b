#pragma once

// Progress reports of the worker's long tasks, checked against a fixed
// contract before the interface sees them, and the session generation that
// decides whether a report still counts.

#include "runtime/clock.hpp"
#include "support/json.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Writes one diagnostic line (given without its line feed).
using DiagnosticWriter = std::function<void(std::string_view line)>;
// Standard error, the whole line and its line feed in one write.
void write_to_stderr(std::string_view line);

inline constexpr std::string_view kDroppedProgressLine = "zadodad: dropped a task progress event outside the contract";
inline constexpr std::string_view kProgressNotDeliveredLine =
    "zadodad: the webview did not receive a task progress event";
inline constexpr std::string_view kResetNotDeliveredLine = "zadodad: the webview did not receive a task progress reset";

// How often one diagnostic text may be written.
inline constexpr std::chrono::seconds kDiagnosticInterval{10};

// Writes each diagnostic text at most once per interval, so that a worker
// sending report after bad report cannot flood standard error. The lines
// held back are counted: the next line of the same text, or flush(), says
// how many times it happened since the last line,
// "<text> (41 times since the last line)".
class LimitedDiagnostics {
 public:
  LimitedDiagnostics(DiagnosticWriter writer, std::shared_ptr<runtime::Clock> clock,
                     runtime::Duration interval = kDiagnosticInterval);

  void write(std::string_view line);
  // Writes the count of every text held back since its last line.
  void flush();

 private:
  struct Entry {
    std::string line;
    runtime::TimePoint next{};
    std::uint64_t held = 0;
  };

  DiagnosticWriter writer_;
  std::shared_ptr<runtime::Clock> clock_;
  runtime::Duration interval_;
  std::mutex mutex_;
  std::vector<Entry> entries_;  // one per text; there are few
};

// The shell's event port: emits a named event with a JSON payload to every
// listening page and says whether it was accepted. Payloads keep their
// members in record order.
using EventEmitter = std::function<bool(std::string_view event, const support::OrderedJson& payload)>;
// Runs a task later on the thread that emits events (the shell's main
// thread); false when it cannot (the application is ending).
using DeliveryScheduler = std::function<bool(std::function<void()> task)>;

// Reports of this many different tasks may wait for delivery at once.
inline constexpr std::size_t kMaxQueuedProgress = 256;

// The application's sink: "task-progress" and "task-progress-reset" through
// the shell's event port. Events wait in a bounded queue that one scheduled
// task delivers: a newer report of a task replaces its report still waiting,
// so a worker that reports faster than the main thread delivers costs one
// waiting report per task, never one main-thread task per report. Resets
// keep their place in the queue, so no report of a session is emitted after
// its reset. Accepting an event answers true; an event that cannot wait
// (the queue is full of other tasks, or nothing can be scheduled) answers
// false.
class EmitterEventSink final : public SidecarEventSink {
 public:
  EmitterEventSink(EventEmitter emit, DeliveryScheduler schedule, DiagnosticWriter diagnostics = write_to_stderr);
  bool task_progress(const TaskProgress& progress) override;
  bool task_progress_reset(const TaskProgressReset& reset) override;

 private:
  struct Queue;
  std::shared_ptr<Queue> queue_;
};

// The generation that may report progress right now (0: none). Reports of
// any other generation are dropped silently, and no report of a generation
// is emitted after its reset: the lock is held while the sink emits.
// Its diagnostic lines are limited (LimitedDiagnostics); the counts held
// back are written when a session ends.
class SessionEvents {
 public:
  explicit SessionEvents(std::shared_ptr<SidecarEventSink> sink, DiagnosticWriter diagnostics = write_to_stderr,
                         std::shared_ptr<runtime::Clock> clock = runtime::steady_clock())
      : sink_(std::move(sink)), diagnostics_(std::move(diagnostics), std::move(clock)) {}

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
  LimitedDiagnostics diagnostics_;
};

}  // namespace zadodad::sidecar
