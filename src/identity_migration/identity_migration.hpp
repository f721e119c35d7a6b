#pragma once

// The data directory under the application's current identity, taken over
// from the folder of its former identity.
//
// At every start set-up calls `ensure_zadodad_identity_data_dir` for the data
// directory and, when it is another path, for the configuration directory.
// When only the former identity's folder exists, its known data files (the
// archive database and "default-folder.json") are copied once into a staging
// folder beside it, under a lock file, checked, flushed to storage and
// published by one rename. The former folder is only ever read. Every refusal
// is an error whose one-line text ends the start; nothing is retried, and a
// lock file or staging folder left by an interrupted copy stops later starts
// until the user removes it.
//
// The process that owns the lock file holds an advisory lock (flock) on it
// until the file is removed, so a dead owner's file can be told from a live
// one's. A run killed after publishing, before it removed its lock file,
// leaves a whole current folder: a later start that finds the current folder
// removes such a file when no process holds it.

#include "support/result.hpp"
#include "support/unique_fd.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace zadodad::identity_migration {

inline constexpr std::string_view kDatabaseFileName = "vaultnest.sqlite3";
inline constexpr std::string_view kDefaultFolderFileName = "default-folder.json";
inline constexpr std::string_view kLockFileName = ".zadodad-identity-migration.lock";
inline constexpr std::string_view kLockFileContent = "zadodad-identity-migration-v1";
inline constexpr std::string_view kStagingDirectoryName = ".zadodad-identity-migration-staging";

enum class IdentityMigrationErrorKind {
  InvalidPaths,
  InvalidParent,
  CurrentPathSymlink,
  CurrentPathNotDirectory,
  LegacyPathSymlink,
  LegacyPathNotDirectory,
  MigrationLockPresent,
  IncompleteMigration,
  CurrentDirectoryWouldHideLegacyData,
  DestinationAppeared,
  DataFileSymlink,
  DataFileNotRegular,
  OrphanedDatabaseSidecar,
  InvalidCurrentConfiguration,
  DatabaseIntegrityCheckFailed,
  InvalidStagingPath,
  Io,
  Sqlite,
};

// The SQLite failure behind a `Sqlite` error: its (extended) result code and
// the library's own message.
struct SqliteFailure {
  int code = 0;
  std::string message;
};

class IdentityMigrationError {
 public:
  using Kind = IdentityMigrationErrorKind;

  // Only for holders that need a default value; real errors come from the
  // factories below.
  IdentityMigrationError() : kind_(Kind::Io) {}

  static IdentityMigrationError simple(Kind kind);
  static IdentityMigrationError lock_present(std::filesystem::path lock_file);
  static IdentityMigrationError incomplete(std::filesystem::path staging);
  static IdentityMigrationError would_hide(std::filesystem::path current, std::filesystem::path legacy);
  // DataFileSymlink, DataFileNotRegular, OrphanedDatabaseSidecar.
  static IdentityMigrationError data_file(Kind kind, std::string file);
  static IdentityMigrationError io(std::error_code error);
  static IdentityMigrationError sqlite(SqliteFailure failure);

  Kind kind() const { return kind_; }
  // The lock file, the staging folder or the current folder, by variant.
  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& legacy() const { return legacy_; }
  // The data file's name (for a side file, the database's).
  const std::string& file() const { return file_; }

  // The wrapped operating-system or SQLite error; the other variants have
  // none.
  const std::optional<std::error_code>& os_error() const { return os_error_; }
  const std::optional<SqliteFailure>& sqlite_error() const { return sqlite_error_; }

  // The displayed text: one line, paths quoted.
  std::string text() const;

 private:
  explicit IdentityMigrationError(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::filesystem::path path_;
  std::filesystem::path legacy_;
  std::string file_;
  std::optional<std::error_code> os_error_;
  std::optional<SqliteFailure> sqlite_error_;
};

template <class T>
using MigrationResult = support::Result<T, IdentityMigrationError>;

// A path in double quotation marks with `"` and `\` escaped by a backslash,
// and control characters and bytes that are not UTF-8 written as \xNN, so a
// text that names it stays on one line.
std::string quote_path(const std::filesystem::path& path);

// Observes the copy, for tests and the benchmark; the application passes
// none.
struct MigrationHooks {
  // After every step of the database copy: pages left, pages in all.
  std::function<void(int remaining, int total)> after_backup_step;
  // Pause after every step of the database copy, not only after one that
  // found the source busy or locked (the benchmark's comparison).
  bool pause_after_every_step = false;
  // After the last checks, just before the staging folder is renamed.
  std::function<void()> before_publish;
  // Just after the rename: the current folder is there, the lock still held.
  std::function<void()> after_publish;
};

// The directory to use: the canonical parent joined with the current name,
// kept, created, or filled from `legacy` when only that one exists.
MigrationResult<std::filesystem::path> ensure_zadodad_identity_data_dir(const std::filesystem::path& current,
                                                                        const std::filesystem::path& legacy,
                                                                        const MigrationHooks& hooks = {});

// --- The steps, for tests and the benchmark. ---

struct KnownFiles {
  std::optional<std::filesystem::path> database;
  std::optional<std::filesystem::path> default_folder;
};

// Owns the lock file and the open descriptor that holds its advisory lock;
// dropping it removes the file (a failure is ignored), then lets the
// advisory lock go.
class MigrationLock {
 public:
  MigrationLock(std::filesystem::path path, support::UniqueFd held) : path_(std::move(path)), held_(std::move(held)) {}
  ~MigrationLock();
  MigrationLock(MigrationLock&& other) noexcept : path_(std::move(other.path_)), held_(std::move(other.held_)) {
    other.path_.clear();
  }
  MigrationLock& operator=(MigrationLock&&) = delete;
  MigrationLock(const MigrationLock&) = delete;
  MigrationLock& operator=(const MigrationLock&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  support::UniqueFd held_;
};

MigrationResult<bool> real_directory_exists(const std::filesystem::path& path, bool is_current);
MigrationResult<KnownFiles> inspect_known_files(const std::filesystem::path& directory);
MigrationResult<std::optional<std::filesystem::path>> regular_data_file(const std::filesystem::path& directory,
                                                                        std::string_view name);
MigrationResult<void> validate_sqlite_sidecars(const std::filesystem::path& directory, std::string_view database_name,
                                               bool database_present);
MigrationResult<void> verify_current_databases(const KnownFiles& current);
MigrationResult<void> verify_current_configuration(const KnownFiles& current);
MigrationResult<MigrationLock> acquire_migration_lock(const std::filesystem::path& parent);
// Removes the lock file in `parent` when it holds the lock's content and no
// process holds its advisory lock; anything else is left as it is. Whether
// anything was removed; failures count as nothing removed.
bool remove_abandoned_migration_lock(const std::filesystem::path& parent);
MigrationResult<void> backup_sqlite(const std::filesystem::path& source, const std::filesystem::path& destination,
                                    const MigrationHooks& hooks = {});
MigrationResult<void> verify_sqlite(const std::filesystem::path& path);
MigrationResult<void> copy_regular_file(const std::filesystem::path& source, const std::filesystem::path& destination);
MigrationResult<void> sync_directory(const std::filesystem::path& path);

}  // namespace zadodad::identity_migration
