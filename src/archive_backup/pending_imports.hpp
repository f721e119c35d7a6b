#pragma once

// The backup imports previewed in this run and not applied yet. A preview
// keeps the chosen file's path and the checksum the worker reported under a
// new import id; the apply takes the entry out before it asks the worker, so
// an id works once, whatever the worker answers. Nothing is written to disk:
// after a restart every id is unknown.
//
// The table's lock is held only for the table work, never across a dialog
// or a worker request. An exception while it is held breaks it for the rest
// of the run; both commands then fail with "archive.error.importFailed".

#include "runtime/clock.hpp"
#include "support/json.hpp"
#include "support/poisonable_mutex.hpp"
#include "support/result.hpp"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace zadodad::archive_backup {

inline constexpr std::string_view kExportFailed = "archive.error.exportFailed";
inline constexpr std::string_view kImportFailed = "archive.error.importFailed";
inline constexpr std::string_view kImportExpired = "archive.error.importExpired";

// An entry this old is purged by the next preview and refused by apply.
inline constexpr std::chrono::seconds kPendingImportLifetime{900};
// A preview that finds this many unexpired entries stores nothing and fails.
inline constexpr std::size_t kPendingImportCapacity = 8;

struct PendingBackup {
  std::filesystem::path path;  // as the open dialog answered it
  std::string checksum;        // as the worker reported it, in its letter case
  runtime::TimePoint created;
};

// A JSON string of exactly 64 hexadecimal digits, of either case.
bool is_backup_checksum(const support::Json& value);

class ArchiveBackupRuntime {
 public:
  explicit ArchiveBackupRuntime(std::shared_ptr<runtime::Clock> clock = runtime::steady_clock());
  ArchiveBackupRuntime(const ArchiveBackupRuntime&) = delete;
  ArchiveBackupRuntime& operator=(const ArchiveBackupRuntime&) = delete;

  // Purges the entries that have reached their lifetime, then stores the
  // file under `import_id` stamped now, unless the capacity is reached.
  // Failure: "archive.error.importFailed" (full, or the lock broken).
  support::Result<void, std::string> store(std::string import_id, std::filesystem::path path, std::string checksum);

  // Removes the entry stored under `import_id` (looked up exactly as given)
  // and hands it out when it is younger than its lifetime. Failure:
  // "archive.error.importExpired" (none, or too old: it stays removed),
  // "archive.error.importFailed" (the lock broken).
  support::Result<PendingBackup, std::string> take(const std::string& import_id);

 private:
  std::shared_ptr<runtime::Clock> clock_;
  support::PoisonableMutex lock_;
  std::map<std::string, PendingBackup, std::less<>> pending_;  // guarded by lock_
};

}  // namespace zadodad::archive_backup
