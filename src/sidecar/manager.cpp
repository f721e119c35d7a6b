#include "sidecar/manager.hpp"

#include "runtime/oneshot.hpp"
#include "runtime/semaphore.hpp"
#include "runtime/timeout.hpp"
#include "sidecar/protocol.hpp"
#include "sidecar/sync_jobs.hpp"
#include "support/request_id.hpp"
#include "support/uuid.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/write.hpp>

#include <unistd.h>

#include <array>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zadodad::sidecar {

namespace asio = runtime::asio;
using runtime::Awaitable;
using support::Json;

using ReplySender = runtime::OneShotSender<Json, SidecarError>;

struct PendingRequest {
  std::uint64_t generation = 0;
  // Tells this request's entry from a later one under the same id.
  std::uint64_t ticket = 0;
  ReplySender reply;
};

// Request id → the request waiting for the worker's answer. Only ever locked
// for a look-up, an insertion or a removal, never across an await.
struct PendingTable {
  std::mutex mutex;
  std::unordered_map<std::string, PendingRequest> entries;
  std::atomic<std::uint64_t> next_ticket{1};
};

// The write end of the worker's standard input; one line at a time. The
// pipe, and whether it is closed, belong to whoever holds `lock`.
struct SessionInput {
  SessionInput(asio::any_io_executor executor, int fd, std::shared_ptr<ChildProcess> c)
      : pipe(std::move(executor), fd), child(std::move(c)) {
    // Writes that would block report it instead of blocking a runtime thread.
    runtime::ErrorCode ec;
    pipe.non_blocking(true, ec);
    immediate_writes = !ec;
  }

  // Ends the worker's input; it exits when it sees the end.
  void close() {
    closed = true;
    runtime::ErrorCode ignored;
    pipe.close(ignored);
  }

  bool immediate_writes = false;
  runtime::AsyncMutex lock;
  asio::posix::stream_descriptor pipe;
  bool closed = false;
  // Killing the worker is what ends a write it no longer reads.
  std::shared_ptr<ChildProcess> child;
};

// One running worker.
struct SidecarSession {
  SidecarSession(std::shared_ptr<SessionInput> in, std::uint64_t g, runtime::JoinHandle w,
                 std::shared_ptr<ChildProcess> c)
      : input(std::move(in)), generation(g), watcher(std::move(w)), child(std::move(c)) {}
  SidecarSession(SidecarSession&&) = default;
  SidecarSession& operator=(SidecarSession&&) = default;
  // Ending a session ends its process: the watcher (which owns the process's
  // reaping) is aborted, the process is killed if it still runs, and the
  // input pipe is closed.
  ~SidecarSession() {
    if (watcher) watcher.abort();
    if (child) child->kill();
  }

  std::shared_ptr<SessionInput> input;
  std::uint64_t generation = 0;
  runtime::JoinHandle watcher;
  std::shared_ptr<ChildProcess> child;
};

struct SidecarInner {
  SidecarInner(runtime::Runtime& rt, SidecarPaths p, std::shared_ptr<SidecarEventSink> sink, SidecarOptions o)
      : runtime(rt),
        paths(std::move(p)),
        options(std::move(o)),
        pending(std::make_shared<PendingTable>()),
        events(std::make_shared<SessionEvents>(std::move(sink), options.diagnostics, rt.shared_clock())) {}

  runtime::Runtime& runtime;
  const SidecarPaths paths;
  const SidecarOptions options;

  runtime::AsyncMutex session_lock;
  std::optional<SidecarSession> session;  // under session_lock

  std::shared_ptr<PendingTable> pending;
  runtime::AdmissionLock admission;
  std::shared_ptr<SessionEvents> events;
  std::atomic<std::uint64_t> next_generation{1};
};

namespace {

// Takes the lock at once when it is free (no trip through the executor),
// otherwise waits for it.
Awaitable<runtime::AsyncMutex::Guard> acquire(runtime::AsyncMutex& mutex) {
  if (auto guard = mutex.try_lock()) co_return std::move(*guard);
  co_return co_await mutex.lock();
}

// Fails every request still waiting for the worker of generation `g`.
void reject_pending(PendingTable& pending, std::uint64_t g) {
  std::vector<ReplySender> rejected;
  {
    std::lock_guard lock(pending.mutex);
    for (auto it = pending.entries.begin(); it != pending.entries.end();) {
      if (it->second.generation == g) {
        rejected.push_back(std::move(it->second.reply));
        it = pending.entries.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& reply : rejected) reply.fail(SidecarError::unavailable());
}

void remove_pending(PendingTable& pending, const std::string& id, std::uint64_t ticket) {
  std::lock_guard lock(pending.mutex);
  const auto it = pending.entries.find(id);
  if (it != pending.entries.end() && it->second.ticket == ticket) pending.entries.erase(it);
}

// Ends the session of generation `g`, if it is still the stored one: its
// progress reports end (with a reset), the worker is killed and its input
// closed. Does nothing for another generation or a bridge that is gone.
Awaitable<void> clear_session_generation(std::weak_ptr<SidecarInner> weak, std::uint64_t g) {
  auto inner = weak.lock();
  if (!inner) co_return;
  auto lock = co_await acquire(inner->session_lock);
  if (!inner->session || inner->session->generation != g) co_return;
  std::optional<SidecarSession> session = std::move(inner->session);
  inner->session.reset();
  inner->events->end(g);
  session.reset();
}

// Hands a response to the request of generation `g` waiting for it; an
// unknown id is ignored.
void dispatch_response(PendingTable& pending, std::uint64_t g, Response&& response) {
  std::optional<ReplySender> reply;
  {
    std::lock_guard lock(pending.mutex);
    const auto it = pending.entries.find(response.id);
    if (it == pending.entries.end() || it->second.generation != g) return;
    reply = std::move(it->second.reply);
    pending.entries.erase(it);
  }
  auto outcome = std::move(response).outcome();
  if (outcome.ok()) {
    reply->send(std::move(outcome).value());
  } else {
    reply->fail(std::move(outcome).error());
  }
}

// The reader of one worker's output. Stops at the end of the output, a read
// error, an over-long line, or any line that is neither a progress event nor
// a well-formed response; the worker's session then ends.
Awaitable<void> read_responses(std::unique_ptr<asio::posix::stream_descriptor> output,
                               std::shared_ptr<PendingTable> pending, std::shared_ptr<SessionEvents> events,
                               std::weak_ptr<SidecarInner> weak, std::uint64_t g) {
  // False when the line ends the session.
  auto handle = [&](const std::string& line) {
    auto frame = parse_incoming_line(line);
    if (auto* event = std::get_if<ProgressEvent>(&frame)) {
      events->forward_task_progress(g, event->payload);
      return true;
    }
    if (auto* response = std::get_if<Response>(&frame)) {
      dispatch_response(*pending, g, std::move(*response));
      return true;
    }
    return false;
  };

  LineFramer framer;
  std::array<char, kReadChunkBytes> chunk;
  bool cancelled = false;
  for (bool going = true; going;) {
    runtime::ErrorCode ec;
    const std::size_t n =
        co_await output->async_read_some(asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted) {
      cancelled = true;
      break;
    }
    if (ec || n == 0) {
      // The last line may come without its line feed.
      if (ec == asio::error::eof || (!ec && n == 0)) {
        if (auto rest = framer.finish()) handle(*rest);
      }
      break;
    }
    framer.push(std::string_view(chunk.data(), n));
    while (auto next = framer.next()) {
      if (next->status == LineFramer::Status::too_long || !handle(next->line)) {
        going = false;
        break;
      }
    }
  }
  output.reset();
  if (cancelled) co_return;
  // The session is cleared before its requests are failed: a request that
  // registers in between then finds no worker of `g` to write to, instead
  // of waiting out its whole time-out on a worker that is being killed.
  co_await clear_session_generation(weak, g);
  reject_pending(*pending, g);
}

// Waits for the worker to exit, gives its reader a moment to deliver what
// the worker wrote last, then fails what is still pending and ends the
// session.
Awaitable<void> watch_exit(std::shared_ptr<ChildProcess> child, runtime::JoinHandle reader,
                           std::shared_ptr<PendingTable> pending, std::weak_ptr<SidecarInner> weak, std::uint64_t g,
                           std::shared_ptr<runtime::Clock> clock, runtime::Duration grace) {
  {
    const int fd = ::dup(child->exit_fd());
    if (fd >= 0) {
      asio::posix::stream_descriptor exit_fd(co_await asio::this_coro::executor, fd);
      runtime::ErrorCode ec;
      co_await exit_fd.async_wait(asio::posix::stream_descriptor::wait_read,
                                  asio::redirect_error(asio::use_awaitable, ec));
      // Aborted: the session has ended and the process goes with this task.
      if (ec == asio::error::operation_aborted) co_return;
    }
    // An error while waiting counts as an exit.
  }
  child->try_reap();
  co_await runtime::with_timeout(*clock, grace, reader.join());
  reject_pending(*pending, g);
  co_await clear_session_generation(weak, g);
}

// Under the session lock: the generation of the running worker, starting one
// first if none runs.
support::Result<std::uint64_t, SidecarError> ensure_started(const std::shared_ptr<SidecarInner>& inner) {
  if (inner->session) return inner->session->generation;
  const std::uint64_t g = inner->next_generation.fetch_add(1);

  ProcessCommand command{inner->paths.runtime, inner->paths.arguments(),
                         sidecar_environment(inner->options.environment)};
  auto spawned = spawn_process(command);
  if (!spawned.ok()) return support::fail(SidecarError::unavailable());
  SpawnedProcess process = std::move(spawned).value();

  inner->events->begin(g);
  auto executor = inner->runtime.executor();
  auto output = std::make_unique<asio::posix::stream_descriptor>(executor, process.stdout_read.release());
  auto input = std::make_shared<SessionInput>(executor, process.stdin_write.release(), process.process);
  std::weak_ptr<SidecarInner> weak = inner;
  auto reader = inner->runtime.spawn(read_responses(std::move(output), inner->pending, inner->events, weak, g));
  auto watcher =
      inner->runtime.spawn(watch_exit(process.process, reader, inner->pending, weak, g, inner->runtime.shared_clock(),
                                      std::chrono::duration_cast<runtime::Duration>(inner->options.reader_grace)));
  inner->session.emplace(std::move(input), g, std::move(watcher), std::move(process.process));
  return g;
}

// Ends the session of generation `g` because its worker stopped taking
// lines: the worker is killed, which fails the write stuck on its input, and
// every request waiting for it fails at once.
Awaitable<void> end_stalled_session(std::weak_ptr<SidecarInner> weak, std::uint64_t g,
                                    std::shared_ptr<ChildProcess> child) {
  child->kill();
  auto inner = weak.lock();
  if (!inner) co_return;
  auto pending = inner->pending;
  co_await clear_session_generation(weak, g);
  reject_pending(*pending, g);
}

// Runs beside a write that found the pipe full; aborted once the write ends.
Awaitable<void> watch_write(std::weak_ptr<SidecarInner> weak, std::uint64_t g, std::shared_ptr<ChildProcess> child,
                            std::shared_ptr<runtime::Clock> clock, runtime::Duration deadline) {
  co_await clock->sleep_for(deadline);
  co_await end_stalled_session(std::move(weak), g, std::move(child));
}

// Writes one whole line to the worker of generation `g`. False when there is
// no such worker or the write fails. The session lock is only held to find
// the worker's input, never across the write; waiting for the input and
// writing the line each have the write deadline, after which the worker is
// taken for stuck and its session ends.
Awaitable<bool> write_frame(std::shared_ptr<SidecarInner> inner, std::uint64_t g, const std::string& line) {
  std::shared_ptr<SessionInput> input;
  {
    auto session_guard = co_await acquire(inner->session_lock);
    if (!inner->session || inner->session->generation != g) co_return false;
    input = inner->session->input;
  }
  const auto deadline = std::chrono::duration_cast<runtime::Duration>(inner->options.write_deadline);
  std::optional<runtime::AsyncMutex::Guard> input_guard = input->lock.try_lock();
  if (!input_guard) {
    input_guard = co_await runtime::with_timeout(inner->runtime.clock(), deadline, input->lock.lock());
    if (!input_guard) {
      co_await end_stalled_session(inner, g, input->child);
      co_return false;
    }
  }
  if (input->closed) co_return false;

  // Whatever the pipe takes at once is written without leaving this task, so
  // the lock is released without a trip through the executor and the next
  // writer finds it free; only a full pipe makes the write wait, with its
  // deadline.
  std::size_t written = 0;
  while (input->immediate_writes && written < line.size()) {
    runtime::ErrorCode ec;
    const std::size_t n = input->pipe.write_some(asio::buffer(line.data() + written, line.size() - written), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) break;
    if (ec == asio::error::interrupted) continue;
    if (ec || n == 0) co_return false;
    written += n;
  }
  if (written == line.size()) co_return true;

  runtime::ErrorCode ec;
  auto watchdog = inner->runtime.spawn(watch_write(inner, g, input->child, inner->runtime.shared_clock(), deadline));
  // Not cancellable: a line cut off because its caller went away would run
  // into the next line and garble both for the worker.
  const std::size_t rest = co_await asio::async_write(
      input->pipe, asio::buffer(line.data() + written, line.size() - written),
      asio::bind_cancellation_slot(asio::cancellation_slot(), asio::redirect_error(asio::use_awaitable, ec)));
  watchdog.abort();
  co_return !ec && written + rest == line.size();
}

// A cancel frame to the worker of generation `g`; every failure is ignored.
Awaitable<void> cancel_generation(std::shared_ptr<SidecarInner> inner, std::string id, std::uint64_t g) {
  auto frame = encode_cancel_frame(id);
  if (!frame) co_return;
  co_await write_frame(std::move(inner), g, *frame);
}

// Removes the request's entry however the request ends, including when the
// waiting task itself is cancelled.
class PendingEntry {
 public:
  PendingEntry(std::shared_ptr<PendingTable> pending, std::string id, std::uint64_t ticket)
      : pending_(std::move(pending)), id_(std::move(id)), ticket_(ticket) {}
  PendingEntry(const PendingEntry&) = delete;
  PendingEntry& operator=(const PendingEntry&) = delete;
  ~PendingEntry() { remove_pending(*pending_, id_, ticket_); }

 private:
  std::shared_ptr<PendingTable> pending_;
  std::string id_;
  std::uint64_t ticket_;
};

Awaitable<SidecarReply> send_without_admission(std::shared_ptr<SidecarInner> inner, std::string id,
                                               std::string operation, Json payload) {
  auto frame = encode_request_frame(id, operation, payload);
  if (!frame.ok()) co_return support::fail(frame.error());

  std::uint64_t g = 0;
  {
    auto guard = co_await acquire(inner->session_lock);
    auto started = ensure_started(inner);
    if (!started.ok()) co_return support::fail(started.error());
    g = started.value();
  }

  auto [reply_tx, reply_rx] = runtime::oneshot<Json, SidecarError>();
  const std::uint64_t ticket = inner->pending->next_ticket.fetch_add(1);
  {
    std::lock_guard lock(inner->pending->mutex);
    if (inner->pending->entries.contains(id)) co_return support::fail(SidecarError::protocol());
    inner->pending->entries.emplace(id, PendingRequest{g, ticket, std::move(reply_tx)});
  }
  PendingEntry entry(inner->pending, id, ticket);

  if (!co_await write_frame(inner, g, frame.value())) {
    remove_pending(*inner->pending, id, ticket);
    co_await clear_session_generation(inner, g);
    reject_pending(*inner->pending, g);
    co_return support::fail(SidecarError::unavailable());
  }

  // The time-out runs from the moment the request is written.
  const auto limit = std::chrono::duration_cast<runtime::Duration>(inner->options.timeouts.for_operation(operation));
  auto reply = co_await runtime::with_timeout(inner->runtime.clock(), limit, reply_rx.receive());
  if (!reply) {
    co_await cancel_generation(inner, id, g);
    remove_pending(*inner->pending, id, ticket);
    co_return support::fail(SidecarError::timeout());
  }
  if (reply->has_value()) co_return std::move(reply->value());
  if (reply->has_error()) co_return support::fail(std::move(reply->error()));
  co_return support::fail(SidecarError::unavailable());
}

Awaitable<SidecarReply> send_with_admission(std::shared_ptr<SidecarInner> inner, std::string id, std::string operation,
                                            Json payload) {
  auto permit = inner->admission.try_read();
  if (!permit) co_return support::fail(SidecarError::busy());
  co_return co_await send_without_admission(std::move(inner), std::move(id), std::move(operation), std::move(payload));
}

}  // namespace

support::Result<SidecarManager, SidecarError> SidecarManager::create(
    runtime::Runtime& runtime, const std::optional<std::filesystem::path>& resource_directory,
    std::filesystem::path database, std::shared_ptr<SidecarEventSink> sink, SidecarOptions options) {
  auto paths = resolve_sidecar_paths(resource_directory, std::move(database));
  if (!paths.ok()) return support::fail(paths.error());
  return SidecarManager(
      std::make_shared<SidecarInner>(runtime, std::move(paths).value(), std::move(sink), std::move(options)));
}

Awaitable<SidecarReply> SidecarManager::request(std::string id, std::string operation, Json payload) const {
  if (!support::is_valid_request_id(id) || !allowed_operation(operation)) {
    return [](SidecarError e) -> Awaitable<SidecarReply> {
      co_return support::fail(std::move(e));
    }(SidecarError::protocol());
  }
  return send_with_admission(inner_, std::move(id), std::move(operation), std::move(payload));
}

Awaitable<SidecarReply> SidecarManager::send_request(std::string id, std::string operation, Json payload) const {
  if (!support::is_valid_request_id(id)) {
    return [](SidecarError e) -> Awaitable<SidecarReply> {
      co_return support::fail(std::move(e));
    }(SidecarError::protocol());
  }
  return send_with_admission(inner_, std::move(id), std::move(operation), std::move(payload));
}

Awaitable<SidecarReply> SidecarManager::send_request_without_admission(std::string id, std::string operation,
                                                                       Json payload) const {
  return send_without_admission(inner_, std::move(id), std::move(operation), std::move(payload));
}

namespace {

Awaitable<SidecarReply> typed_request(std::shared_ptr<SidecarInner> inner, std::string id, std::string operation,
                                      Json payload) {
  if (!support::is_valid_request_id(id)) co_return support::fail(SidecarError::protocol());
  co_return co_await send_with_admission(std::move(inner), std::move(id), std::move(operation), std::move(payload));
}

}  // namespace

Awaitable<SidecarReply> SidecarManager::account_context(std::string id, std::string account_id) const {
  return typed_request(inner_, std::move(id), "internal.account_context", Json{{"accountId", std::move(account_id)}});
}

Awaitable<SidecarReply> SidecarManager::sync_context(std::string id, std::string job_id) const {
  return typed_request(inner_, std::move(id), "internal.sync_context", Json{{"jobId", std::move(job_id)}});
}

Awaitable<SidecarReply> SidecarManager::set_account_status(std::string id, std::string account_id,
                                                           std::string status) const {
  return typed_request(inner_, std::move(id), "internal.account_status",
                       Json{{"accountId", std::move(account_id)}, {"status", std::move(status)}});
}

namespace {

Awaitable<void> cancel_request(std::shared_ptr<SidecarInner> inner, std::string id) {
  if (!support::is_valid_request_id(id)) co_return;
  std::optional<std::uint64_t> g;
  {
    std::lock_guard lock(inner->pending->mutex);
    const auto it = inner->pending->entries.find(id);
    if (it != inner->pending->entries.end()) g = it->second.generation;
  }
  if (!g) co_return;
  co_await cancel_generation(std::move(inner), std::move(id), *g);
}

Awaitable<support::Result<SidecarMaintenanceGuard, SidecarError>> maintenance(std::shared_ptr<SidecarInner> inner) {
  auto write = inner->admission.try_write();
  if (!write) co_return support::fail(SidecarError::busy());
  auto id = support::try_new_uuid_v4();
  if (!id) co_return support::fail(SidecarError::unavailable());
  std::string operation = "archive.sync_jobs";
  Json payload = nullptr;
  auto reply = co_await send_without_admission(inner, std::move(*id), std::move(operation), std::move(payload));
  if (!reply.ok()) co_return support::fail(std::move(reply).error());
  auto active = sync_jobs_are_active(reply.value());
  if (!active.ok()) co_return support::fail(std::move(active).error());
  if (active.value()) co_return support::fail(SidecarError::busy());
  co_return SidecarMaintenanceGuard(std::move(*write));
}

// The worker exits once its input ends: the input is closed as soon as no
// line is half written on it, then the worker's exit is awaited.
Awaitable<void> close_input_and_wait(std::shared_ptr<SessionInput> input, runtime::JoinHandle watcher) {
  {
    auto guard = co_await input->lock.lock();
    input->close();
  }
  (void)co_await watcher.join();
}

Awaitable<void> shutdown_worker(std::shared_ptr<SidecarInner> inner) {
  std::optional<SidecarSession> session;
  {
    auto guard = co_await acquire(inner->session_lock);
    session = std::move(inner->session);
    inner->session.reset();
  }
  if (!session) co_return;
  inner->events->end(session->generation);
  runtime::JoinHandle watcher = std::exchange(session->watcher, runtime::JoinHandle());
  const auto wait = std::chrono::duration_cast<runtime::Duration>(inner->options.shutdown_wait);
  const bool exited =
      co_await runtime::with_timeout(inner->runtime.clock(), wait, close_input_and_wait(session->input, watcher));
  // Dropping the session kills a worker that is still there.
  if (!exited) watcher.abort();
  session.reset();
}

}  // namespace

Awaitable<void> SidecarManager::cancel(std::string id) const { return cancel_request(inner_, std::move(id)); }

Awaitable<support::Result<SidecarMaintenanceGuard, SidecarError>> SidecarManager::acquire_maintenance() const {
  return maintenance(inner_);
}

Awaitable<void> SidecarManager::shutdown() const { return shutdown_worker(inner_); }

std::uint64_t SidecarManager::current_generation() const { return inner_->events->current(); }

}  // namespace zadodad::sidecar
