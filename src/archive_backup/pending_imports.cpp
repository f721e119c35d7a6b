/*
 * Keeps the backup imports awaiting apply in an in-memory table keyed by import id, behind a lock
 * that can break. A broken lock becomes the "importFailed" key instead of an error thrown out.
 * store clears out expired entries before it checks the capacity. take removes the entry before it
 * judges the entry's age, so the first take of an id uses it up whatever the outcome.
 */
#include "archive_backup/pending_imports.hpp"

#include <algorithm>

namespace zadodad::archive_backup {

namespace {

// The exact length a checksum string must have; 63 or 65 characters are refused.
constexpr std::size_t kChecksumLength = 64;

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

bool is_backup_checksum(const support::Json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  // The size test runs first, so an empty string fails before any digit is looked at.
  return text.size() == kChecksumLength && std::all_of(text.begin(), text.end(), is_hex_digit);
}

ArchiveBackupRuntime::ArchiveBackupRuntime(std::shared_ptr<runtime::Clock> clock) : clock_(std::move(clock)) {}

support::Result<void, std::string> ArchiveBackupRuntime::store(std::string import_id, std::filesystem::path path,
                                                               std::string checksum) {
  auto guard = lock_.lock();
  if (!guard) return support::fail(std::string(kImportFailed));
  const runtime::TimePoint now = clock_->now();
  // Expired entries never count against the capacity. With 8 stored, 3 of them 900 s or older, the
  // store goes ahead with 5. The ">=" purges an entry exactly 900 s old.
  std::erase_if(pending_, [&](const auto& entry) { return now - entry.second.created >= kPendingImportLifetime; });
  if (pending_.size() >= kPendingImportCapacity) return support::fail(std::string(kImportFailed));
  // A duplicate id replaces the earlier entry and its timestamp without growing the table.
  pending_.insert_or_assign(std::move(import_id), PendingBackup{std::move(path), std::move(checksum), now});
  return {};
}

support::Result<PendingBackup, std::string> ArchiveBackupRuntime::take(const std::string& import_id) {
  PendingBackup entry;
  {
    auto guard = lock_.lock();
    if (!guard) return support::fail(std::string(kImportFailed));
    auto found = pending_.find(import_id);
    if (found == pending_.end()) return support::fail(std::string(kImportExpired));
    // Moved out and erased under the lock; the age check runs after the lock is released, so an
    // expired entry is still gone.
    entry = std::move(found->second);
    pending_.erase(found);
  }
  // The same ">=" rule as the purge in store, so an entry is refused at the same age at which the
  // next store would purge it.
  if (clock_->now() - entry.created >= kPendingImportLifetime) return support::fail(std::string(kImportExpired));
  return entry;
}

}  // namespace zadodad::archive_backup
