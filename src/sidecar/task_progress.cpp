#include "sidecar/task_progress.hpp"

#include "sidecar/task_kinds.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <utility>
#include <variant>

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

LimitedDiagnostics::LimitedDiagnostics(DiagnosticWriter writer, std::shared_ptr<runtime::Clock> clock,
                                       runtime::Duration interval)
    : writer_(std::move(writer)), clock_(std::move(clock)), interval_(interval) {}

namespace {

std::string with_count(std::string_view line, std::uint64_t times) {
  return std::string(line) + " (" + std::to_string(times) + " times since the last line)";
}

}  // namespace

void LimitedDiagnostics::write(std::string_view line) {
  if (!writer_) return;
  std::string text;
  {
    std::lock_guard lock(mutex_);
    const runtime::TimePoint now = clock_->now();
    auto entry = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.line == line; });
    if (entry == entries_.end()) {
      entries_.push_back(Entry{std::string(line), now + interval_, 0});
      text = line;
    } else if (now < entry->next) {
      ++entry->held;
      return;
    } else {
      text = entry->held == 0 ? std::string(line) : with_count(line, entry->held + 1);
      entry->held = 0;
      entry->next = now + interval_;
    }
  }
  writer_(text);
}

void LimitedDiagnostics::flush() {
  if (!writer_) return;
  std::vector<std::string> texts;
  {
    std::lock_guard lock(mutex_);
    const runtime::TimePoint now = clock_->now();
    for (Entry& entry : entries_) {
      if (entry.held == 0) continue;
      texts.push_back(with_count(entry.line, entry.held));
      entry.held = 0;
      entry.next = now + interval_;
    }
  }
  for (const auto& text : texts) writer_(text);
}

struct EmitterEventSink::Queue : std::enable_shared_from_this<Queue> {
  Queue(EventEmitter e, DeliveryScheduler s, DiagnosticWriter d)
      : emit(std::move(e)), schedule(std::move(s)), diagnostics(std::move(d), runtime::steady_clock()) {}

  using Item = std::variant<TaskProgress, TaskProgressReset>;

  // Adds an item (or replaces the waiting report of the same task) and makes
  // sure one delivery is scheduled. False when the item cannot wait.
  bool put(Item item) {
    bool first = false;
    {
      std::lock_guard lock(mutex);
      if (auto* progress = std::get_if<TaskProgress>(&item)) {
        auto key = std::make_pair(progress->kind, progress->id);
        if (auto slot = slots.find(key); slot != slots.end()) {
          items[slot->second] = std::move(item);
          return true;
        }
        if (slots.size() >= kMaxQueuedProgress) return false;
        slots.emplace(std::move(key), items.size());
      } else {
        // Reports after a reset belong to the next session: they queue
        // behind it, never in a slot before it.
        slots.clear();
      }
      items.push_back(std::move(item));
      first = !std::exchange(scheduled, true);
    }
    if (!first) return true;
    if (schedule && schedule([self = shared_from_this()] { self->deliver(); })) return true;
    std::lock_guard lock(mutex);
    items.clear();
    slots.clear();
    scheduled = false;
    return false;
  }

  // On the emitting thread: everything that waits, in order.
  void deliver() {
    std::vector<Item> batch;
    {
      std::lock_guard lock(mutex);
      batch.swap(items);
      slots.clear();
      scheduled = false;
    }
    for (const Item& item : batch) {
      if (const auto* progress = std::get_if<TaskProgress>(&item)) {
        if (!emit || !emit("task-progress", progress->to_json())) diagnostics.write(kProgressNotDeliveredLine);
      } else {
        const auto& reset = std::get<TaskProgressReset>(item);
        if (!emit || !emit("task-progress-reset", reset.to_json())) diagnostics.write(kResetNotDeliveredLine);
      }
    }
  }

  const EventEmitter emit;
  const DeliveryScheduler schedule;
  LimitedDiagnostics diagnostics;
  std::mutex mutex;
  std::vector<Item> items;                                           // under mutex
  std::map<std::pair<std::string, std::string>, std::size_t> slots;  // (kind, id) → index in items
  bool scheduled = false;
};

EmitterEventSink::EmitterEventSink(EventEmitter emit, DeliveryScheduler schedule, DiagnosticWriter diagnostics)
    : queue_(std::make_shared<Queue>(std::move(emit), std::move(schedule), std::move(diagnostics))) {}

bool EmitterEventSink::task_progress(const TaskProgress& progress) { return queue_->put(progress); }

bool EmitterEventSink::task_progress_reset(const TaskProgressReset& reset) { return queue_->put(reset); }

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
  if (sink_ && !sink_->task_progress_reset(TaskProgressReset{generation})) diagnostics_.write(kResetNotDeliveredLine);
  diagnostics_.flush();
}

std::uint64_t SessionEvents::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

void SessionEvents::forward_task_progress(std::uint64_t generation, const Json& payload) {
  auto progress = TaskProgress::read(payload);
  if (!progress || !progress->is_valid()) {
    diagnostics_.write(kDroppedProgressLine);
    return;
  }
  std::lock_guard lock(mutex_);
  if (generation == 0 || generation != current_) return;
  if (sink_ && !sink_->task_progress(*progress)) diagnostics_.write(kProgressNotDeliveredLine);
}

}  // namespace zadodad::sidecar
