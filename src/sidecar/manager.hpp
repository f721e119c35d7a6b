#pragma once

// The archive worker bridge. One child process at a time, started by the
// first request that finds none; every process gets a new generation number
// and everything that belongs to it (its session, its reader and exit-watcher
// tasks, the requests written to it) carries that number, so late events of
// an old process never disturb a newer one.
//
//   auto bridge = SidecarManager::create(runtime, resource_dir, data_dir / "vaultnest.sqlite3", sink);
//   auto reply = co_await bridge->request(id, "archive.search", payload);
//   if (!reply.ok()) return map_sidecar_error(reply.error());
//
// Lock order: admission (tried only) → session → the progress-event lock.
// The session's input is locked with no other lock held, so a worker that
// stops reading can stall nothing but the lines queued for it, and only
// until the write deadline. The pending table is never held with another
// lock.

#include "runtime/admission.hpp"
#include "runtime/runtime.hpp"
#include "sidecar/error.hpp"
#include "sidecar/operations.hpp"
#include "sidecar/paths.hpp"
#include "sidecar/process.hpp"
#include "sidecar/task_progress.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace zadodad::sidecar {

struct SidecarOptions {
  RequestTimeouts timeouts;
  // How long the exit watcher lets the reader drain the output of a process
  // that has exited.
  std::chrono::milliseconds reader_grace = std::chrono::seconds(2);
  // How long shutdown waits for the worker to exit before killing it.
  std::chrono::milliseconds shutdown_wait = std::chrono::seconds(5);
  // How long a line may wait for the worker's input and take to write. A
  // worker that stops reading is killed when it passes, so a full pipe can
  // hold up neither later requests nor shutdown.
  std::chrono::milliseconds write_deadline = std::chrono::seconds(10);
  // The core's environment, for the pass-through variables. Empty: getenv.
  EnvironmentLookup environment;
  DiagnosticWriter diagnostics = write_to_stderr;
};

struct SidecarInner;

// The write side of admission: while it is held every request is refused
// as busy. Dropping it re-opens admission.
class SidecarMaintenanceGuard {
 public:
  explicit SidecarMaintenanceGuard(runtime::AdmissionLock::WriteGuard guard) : guard_(std::move(guard)) {}
  SidecarMaintenanceGuard(SidecarMaintenanceGuard&&) noexcept = default;
  SidecarMaintenanceGuard& operator=(SidecarMaintenanceGuard&&) noexcept = default;

 private:
  runtime::AdmissionLock::WriteGuard guard_;
};

using SidecarReply = support::Result<support::Json, SidecarError>;

// A cheap handle; copies share one bridge. When the last copy goes, the
// running worker is killed. The runtime must outlive every copy.
class SidecarManager {
 public:
  // Resolves the worker's files under the resource directory; starts nothing.
  // Fails with Unavailable when the directory is unknown or a file is missing.
  static support::Result<SidecarManager, SidecarError> create(
      runtime::Runtime& runtime, const std::optional<std::filesystem::path>& resource_directory,
      std::filesystem::path database, std::shared_ptr<SidecarEventSink> sink, SidecarOptions options = {});

  // The public entry: checks the request id and the operation against the
  // allow-list, then as send_request.
  runtime::Awaitable<SidecarReply> request(std::string id, std::string operation, support::Json payload) const;
  // Checks the request id, then admission (never waited for), then the
  // request; no operation check, so it serves the "internal." operations.
  runtime::Awaitable<SidecarReply> send_request(std::string id, std::string operation, support::Json payload) const;
  // The request proper, without admission: for the maintenance query only.
  runtime::Awaitable<SidecarReply> send_request_without_admission(std::string id, std::string operation,
                                                                  support::Json payload) const;

  runtime::Awaitable<SidecarReply> account_context(std::string id, std::string account_id) const;
  runtime::Awaitable<SidecarReply> sync_context(std::string id, std::string job_id) const;
  runtime::Awaitable<SidecarReply> set_account_status(std::string id, std::string account_id, std::string status) const;

  // Asks the worker to abandon a pending request. The request still ends by
  // the worker's answer or its time-out. Never fails.
  runtime::Awaitable<void> cancel(std::string id) const;

  // Refused (Busy) while any request is in flight or an import job is active.
  runtime::Awaitable<support::Result<SidecarMaintenanceGuard, SidecarError>> acquire_maintenance() const;
  // Ends the running worker: closes its input, waits for it to exit, and
  // kills it if it has not exited when the wait ends. Never fails.
  runtime::Awaitable<void> shutdown() const;

  // The generation that may report progress now; 0 while no worker runs.
  std::uint64_t current_generation() const;

 private:
  explicit SidecarManager(std::shared_ptr<SidecarInner> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<SidecarInner> inner_;
};

}  // namespace zadodad::sidecar
