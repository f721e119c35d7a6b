#include "identity_migration/identity_migration.hpp"

#include "support/file_sync.hpp"
#include "support/unicode.hpp"
#include "support/unique_fd.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <vector>

namespace zadodad::identity_migration {

namespace fs = std::filesystem;
using Kind = IdentityMigrationErrorKind;

// ---------------------------------------------------------------- the error

IdentityMigrationError IdentityMigrationError::simple(Kind kind) { return IdentityMigrationError(kind); }

IdentityMigrationError IdentityMigrationError::lock_present(fs::path lock_file) {
  IdentityMigrationError error(Kind::MigrationLockPresent);
  error.path_ = std::move(lock_file);
  return error;
}

IdentityMigrationError IdentityMigrationError::incomplete(fs::path staging) {
  IdentityMigrationError error(Kind::IncompleteMigration);
  error.path_ = std::move(staging);
  return error;
}

IdentityMigrationError IdentityMigrationError::would_hide(fs::path current, fs::path legacy) {
  IdentityMigrationError error(Kind::CurrentDirectoryWouldHideLegacyData);
  error.path_ = std::move(current);
  error.legacy_ = std::move(legacy);
  return error;
}

IdentityMigrationError IdentityMigrationError::data_file(Kind kind, std::string file) {
  IdentityMigrationError error(kind);
  error.file_ = std::move(file);
  return error;
}

IdentityMigrationError IdentityMigrationError::io(std::error_code os_error) {
  IdentityMigrationError error(Kind::Io);
  error.os_error_ = os_error;
  return error;
}

IdentityMigrationError IdentityMigrationError::sqlite(SqliteFailure failure) {
  IdentityMigrationError error(Kind::Sqlite);
  error.sqlite_error_ = std::move(failure);
  return error;
}

std::string IdentityMigrationError::text() const {
  switch (kind_) {
    case Kind::InvalidPaths:
      return "Current and legacy data directories must be distinct absolute siblings";
    case Kind::InvalidParent:
      return "The data directory parent is not a directory";
    case Kind::CurrentPathSymlink:
      return "The current data path is a symbolic link";
    case Kind::CurrentPathNotDirectory:
      return "The current data path is not a directory";
    case Kind::LegacyPathSymlink:
      return "The legacy data path is a symbolic link";
    case Kind::LegacyPathNotDirectory:
      return "The legacy data path is not a directory";
    case Kind::MigrationLockPresent:
      return "An identity migration lock is present at " + quote_path(path_) + "; preserving it and failing closed";
    case Kind::IncompleteMigration:
      return "An earlier migration left staging data at " + quote_path(path_) + "; preserving it for recovery";
    case Kind::CurrentDirectoryWouldHideLegacyData:
      return "Current data at " + quote_path(path_) + " would hide legacy data at " + quote_path(legacy_) +
             "; both are preserved";
    case Kind::DestinationAppeared:
      return "The current data directory appeared before migration could publish";
    case Kind::DataFileSymlink:
      return "The " + file_ + " data file is a symbolic link";
    case Kind::DataFileNotRegular:
      return "The " + file_ + " data file is not a regular file";
    case Kind::OrphanedDatabaseSidecar:
      return "A SQLite sidecar exists without its data database";
    case Kind::InvalidCurrentConfiguration:
      return "The current default-folder.json is invalid";
    case Kind::DatabaseIntegrityCheckFailed:
      return "The staged SQLite database failed its integrity check";
    case Kind::InvalidStagingPath:
      return "The migration staging path is not a real directory";
    case Kind::Io:
      return os_error_ ? os_error_->message() : std::string("input or output failed");
    case Kind::Sqlite:
      return sqlite_error_ ? sqlite_error_->message : std::string("SQLite failed");
  }
  return {};
}

namespace {

void append_hex_byte(std::string& out, unsigned char byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0x0F];
}

// The length of the UTF-8 sequence a lead byte announces, 0 for a byte that
// cannot start one.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::string quote_path(const fs::path& path) {
  const std::string& bytes = path.native();
  std::string out = "\"";
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length = sequence_length(lead);
    std::string_view sequence;
    if (length > 0 && i + length <= bytes.size()) sequence = std::string_view(bytes).substr(i, length);
    auto decoded = sequence.empty() ? std::nullopt : support::decode_utf8(sequence);
    if (!decoded || decoded->size() != 1) {
      append_hex_byte(out, lead);  // not UTF-8: this byte alone
      ++i;
      continue;
    }
    char32_t cp = decoded->front();
    if (support::is_control(cp)) {
      for (char c : sequence) append_hex_byte(out, static_cast<unsigned char>(c));
    } else if (cp == U'"' || cp == U'\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else {
      out += sequence;
    }
    i += length;
  }
  out += '"';
  return out;
}

// ---------------------------------------------------------------- helpers

namespace {

support::Failure<IdentityMigrationError> fail_errno(int error) {
  return support::fail(IdentityMigrationError::io(std::error_code(error, std::generic_category())));
}

support::Failure<IdentityMigrationError> fail_kind(Kind kind) {
  return support::fail(IdentityMigrationError::simple(kind));
}

using support::UniqueFd;

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The metadata of the path itself, a final link not followed: the stat
// record, or ENOENT, or another errno.
struct LinkStatus {
  int error = 0;
  struct stat info {};
};

LinkStatus link_status(const fs::path& path) {
  LinkStatus status;
  if (::lstat(path.c_str(), &status.info) != 0) status.error = errno;
  return status;
}

// The path's normal components, as a path comparison sees them: no empty
// and no "." parts.
std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    start = end + 1;
  }
  return parts;
}

struct SplitPath {
  std::vector<std::string> parent;
  std::string name;
};

// An absolute path with a parent and a last component that names something.
std::optional<SplitPath> split_absolute(const fs::path& path) {
  const std::string& text = path.native();
  if (text.empty() || text.front() != '/') return std::nullopt;
  std::vector<std::string> parts = components(text);
  if (parts.empty() || parts.back() == "..") return std::nullopt;
  SplitPath split;
  split.name = parts.back();
  parts.pop_back();
  split.parent = std::move(parts);
  return split;
}

fs::path join_parent(const std::vector<std::string>& parts) {
  fs::path path = "/";
  for (const auto& part : parts) path /= part;
  return path;
}

// ---------------------------------------------------------------- SQLite

struct ConnectionCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

support::Failure<IdentityMigrationError> fail_sqlite(sqlite3* db, int code) {
  std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  int extended = db != nullptr ? sqlite3_extended_errcode(db) : code;
  return support::fail(IdentityMigrationError::sqlite(SqliteFailure{extended, std::move(message)}));
}

support::Failure<IdentityMigrationError> fail_sqlite_code(int code) {
  return support::fail(IdentityMigrationError::sqlite(SqliteFailure{code, sqlite3_errstr(code)}));
}

constexpr int kBusyTimeoutMilliseconds = 5000;
constexpr int kPagesPerStep = 64;
constexpr auto kStepPause = std::chrono::milliseconds(25);

// Opens without following a final symbolic link and without SQLite's
// connection mutex (the connection stays on this thread).
MigrationResult<Connection> open_database(const fs::path& path, int flags) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX, nullptr);
  Connection db(raw);
  if (rc != SQLITE_OK) return fail_sqlite(db.get(), rc);
  sqlite3_extended_result_codes(db.get(), 1);
  return db;
}

// "PRAGMA quick_check": the first column of the first row must read "ok".
MigrationResult<void> quick_check(sqlite3* db) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &raw, nullptr);
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
  if (rc != SQLITE_OK) return fail_sqlite(db, rc);
  rc = sqlite3_step(statement.get());
  if (rc == SQLITE_DONE) return fail_sqlite_code(SQLITE_ERROR);
  if (rc != SQLITE_ROW) return fail_sqlite(db, rc);
  const unsigned char* text = sqlite3_column_text(statement.get(), 0);
  if (text == nullptr) {
    if (sqlite3_errcode(db) == SQLITE_NOMEM) return fail_sqlite(db, SQLITE_NOMEM);
    return fail_kind(Kind::DatabaseIntegrityCheckFailed);
  }
  if (std::string_view(reinterpret_cast<const char*>(text)) != "ok")
    return fail_kind(Kind::DatabaseIntegrityCheckFailed);
  return {};
}

// A copy is the owner's to read and write and no one else's, whatever mode
// an older release left its former file with: the archive and the settings
// are the user's own, and a read-only copy (of a former 0400 file) is an
// archive the worker cannot open for writing.
constexpr mode_t kCopyMode = 0600;

// Opens a file for reading, gives it `mode` and flushes it to storage.
MigrationResult<void> sync_file(const fs::path& path, mode_t mode) {
  UniqueFd fd(open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail_errno(errno);
  if (::fchmod(fd.get(), mode) != 0) return fail_errno(errno);
  if (!support::sync_descriptor(fd.get())) return fail_errno(errno);
  if (int error = fd.close()) return fail_errno(error);
  return {};
}

}  // namespace

// ---------------------------------------------------------------- the steps

MigrationLock::~MigrationLock() {
  // Removed while still held, so no one sees the file of a live run unheld.
  if (!path_.empty()) ::unlink(path_.c_str());
}

MigrationResult<bool> real_directory_exists(const fs::path& path, bool is_current) {
  LinkStatus status = link_status(path);
  if (status.error == ENOENT) return false;
  if (status.error != 0) return fail_errno(status.error);
  if (S_ISDIR(status.info.st_mode)) return true;
  if (S_ISLNK(status.info.st_mode)) return fail_kind(is_current ? Kind::CurrentPathSymlink : Kind::LegacyPathSymlink);
  return fail_kind(is_current ? Kind::CurrentPathNotDirectory : Kind::LegacyPathNotDirectory);
}

MigrationResult<std::optional<fs::path>> regular_data_file(const fs::path& directory, std::string_view name) {
  fs::path path = directory / name;
  LinkStatus status = link_status(path);
  if (status.error == ENOENT) return std::optional<fs::path>();
  if (status.error != 0) return fail_errno(status.error);
  if (S_ISLNK(status.info.st_mode)) {
    return support::fail(IdentityMigrationError::data_file(Kind::DataFileSymlink, std::string(name)));
  }
  if (!S_ISREG(status.info.st_mode)) {
    return support::fail(IdentityMigrationError::data_file(Kind::DataFileNotRegular, std::string(name)));
  }
  return std::optional<fs::path>(std::move(path));
}

MigrationResult<void> validate_sqlite_sidecars(const fs::path& directory, std::string_view database_name,
                                               bool database_present) {
  for (std::string_view suffix : {"-wal", "-shm", "-journal"}) {
    LinkStatus status = link_status(directory / (std::string(database_name) + std::string(suffix)));
    if (status.error == ENOENT) continue;
    if (status.error != 0) return fail_errno(status.error);
    if (S_ISLNK(status.info.st_mode)) {
      return support::fail(IdentityMigrationError::data_file(Kind::DataFileSymlink, std::string(database_name)));
    }
    if (!S_ISREG(status.info.st_mode)) {
      return support::fail(IdentityMigrationError::data_file(Kind::DataFileNotRegular, std::string(database_name)));
    }
    if (!database_present) {
      return support::fail(
          IdentityMigrationError::data_file(Kind::OrphanedDatabaseSidecar, std::string(database_name)));
    }
  }
  return {};
}

MigrationResult<KnownFiles> inspect_known_files(const fs::path& directory) {
  KnownFiles files;
  auto database = regular_data_file(directory, kDatabaseFileName);
  if (!database.ok()) return support::fail(std::move(database).error());
  files.database = std::move(database).value();
  if (auto sidecars = validate_sqlite_sidecars(directory, kDatabaseFileName, files.database.has_value());
      !sidecars.ok()) {
    return support::fail(std::move(sidecars).error());
  }
  auto default_folder = regular_data_file(directory, kDefaultFolderFileName);
  if (!default_folder.ok()) return support::fail(std::move(default_folder).error());
  files.default_folder = std::move(default_folder).value();
  return files;
}

MigrationResult<void> verify_sqlite(const fs::path& path) {
  auto db = open_database(path, SQLITE_OPEN_READONLY);
  if (!db.ok()) return support::fail(std::move(db).error());
  sqlite3_busy_timeout(db.value().get(), kBusyTimeoutMilliseconds);
  return quick_check(db.value().get());
}

MigrationResult<void> verify_current_databases(const KnownFiles& current) {
  if (!current.database) return {};
  return verify_sqlite(*current.database);
}

MigrationResult<void> verify_current_configuration(const KnownFiles& current) {
  if (!current.default_folder) return {};
  std::ifstream in(*current.default_folder, std::ios::binary);
  if (!in) return fail_errno(errno != 0 ? errno : EIO);
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return fail_errno(EIO);
  nlohmann::json parsed = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) return fail_kind(Kind::InvalidCurrentConfiguration);
  auto path = parsed.find("path");
  if (path != parsed.end() && !path->is_null() && !path->is_string()) {
    return fail_kind(Kind::InvalidCurrentConfiguration);
  }
  return {};
}

MigrationResult<MigrationLock> acquire_migration_lock(const fs::path& parent) {
  fs::path path = parent / kLockFileName;
  UniqueFd fd(open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd) {
    if (errno == EEXIST) return support::fail(IdentityMigrationError::lock_present(std::move(path)));
    return fail_errno(errno);
  }
  // From here the lock is ours: any failure removes the file again. The
  // advisory lock is taken before the content is written, and a file without
  // the whole content is never taken for abandoned, so the moment between
  // the two leaves nothing to misread. (A start judging the empty file may
  // hold the advisory lock for a moment; it is waited for.)
  const int held = fd.get();
  MigrationLock lock(path, std::move(fd));
  int locked;
  do {
    locked = ::flock(held, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) return fail_errno(errno);
  if (!support::write_all(held, kLockFileContent)) return fail_errno(errno);
  if (!support::sync_descriptor(held)) return fail_errno(errno);
  return lock;
}

bool remove_abandoned_migration_lock(const fs::path& parent) {
  const fs::path path = parent / kLockFileName;
  UniqueFd fd(open_retrying(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return false;
  // Held: its run is alive and removes the file itself.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return false;
  if (opened.st_size != static_cast<off_t>(kLockFileContent.size())) return false;
  std::string content(kLockFileContent.size(), '\0');
  if (::pread(fd.get(), content.data(), content.size(), 0) != static_cast<ssize_t>(content.size()) ||
      content != kLockFileContent) {
    return false;
  }
  // Only the file judged: a run that removed it and a new one that made
  // another meanwhile keep theirs.
  const LinkStatus named = link_status(path);
  if (named.error != 0 || named.info.st_dev != opened.st_dev || named.info.st_ino != opened.st_ino) return false;
  return ::unlink(path.c_str()) == 0;
}

MigrationResult<void> backup_sqlite(const fs::path& source, const fs::path& destination, const MigrationHooks& hooks) {
  auto from = open_database(source, SQLITE_OPEN_READONLY);
  if (!from.ok()) return support::fail(std::move(from).error());
  sqlite3_busy_timeout(from.value().get(), kBusyTimeoutMilliseconds);
  // SQLite would make the destination readable by everyone; it is made here
  // first, for the owner only, and SQLite opens it empty (an empty file is an
  // empty database; its journal takes the file's mode). The copy's mode is
  // set again once it is written, whatever the file-creation mask took away.
  {
    UniqueFd made(open_retrying(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!made) return fail_errno(errno);
    if (int error = made.close()) return fail_errno(error);
  }
  auto to = open_database(destination, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!to.ok()) return support::fail(std::move(to).error());
  sqlite3* dest = to.value().get();

  sqlite3_backup* backup = sqlite3_backup_init(dest, "main", from.value().get(), "main");
  if (backup == nullptr) return fail_sqlite(dest, sqlite3_errcode(dest));
  int rc;
  while (true) {
    rc = sqlite3_backup_step(backup, kPagesPerStep);
    if (hooks.after_backup_step)
      hooks.after_backup_step(sqlite3_backup_remaining(backup), sqlite3_backup_pagecount(backup));
    if (rc == SQLITE_DONE) break;
    const bool busy = rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
    if (rc != SQLITE_OK && !busy) break;
    // Only a busy source is waited for: pausing after every step made a
    // large archive take many times longer with nothing to wait for.
    if (busy || hooks.pause_after_every_step) std::this_thread::sleep_for(kStepPause);
  }
  int finished = sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) return fail_sqlite_code(rc);
  if (finished != SQLITE_OK) return fail_sqlite(dest, finished);

  if (auto checked = quick_check(dest); !checked.ok()) return checked;
  int closed = sqlite3_close(to.value().release());
  if (closed != SQLITE_OK) return fail_sqlite_code(closed);
  if (auto synced = sync_file(destination, kCopyMode); !synced.ok()) return synced;
  return {};  // the source closes here
}

MigrationResult<void> copy_regular_file(const fs::path& source, const fs::path& destination) {
  UniqueFd in(open_retrying(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return fail_errno(errno);
  struct stat info {};
  if (::fstat(in.get(), &info) != 0) return fail_errno(errno);
  if (!S_ISREG(info.st_mode)) {
    return support::fail(
        IdentityMigrationError::data_file(Kind::DataFileNotRegular, std::string(kDefaultFolderFileName)));
  }
  UniqueFd out(open_retrying(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!out) return fail_errno(errno);
  if (::fchmod(out.get(), kCopyMode) != 0) return fail_errno(errno);
  char buffer[64 * 1024];
  while (true) {
    ssize_t got = ::read(in.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail_errno(errno);
    }
    if (got == 0) break;
    if (!support::write_all(out.get(), std::string_view(buffer, static_cast<std::size_t>(got)))) {
      return fail_errno(errno);
    }
  }
  if (!support::sync_descriptor(out.get())) return fail_errno(errno);
  if (int error = out.close()) return fail_errno(error);
  return {};
}

MigrationResult<void> sync_directory(const fs::path& path) {
  if (!support::sync_parent_directory(path)) return fail_errno(errno);
  return {};
}

// ---------------------------------------------------------------- the operation

namespace {

// Both folders exist: refuse what the current one would hide; change nothing.
MigrationResult<void> check_coexistence(const fs::path& current, const fs::path& legacy) {
  auto current_files = inspect_known_files(current);
  if (!current_files.ok()) return support::fail(std::move(current_files).error());
  auto legacy_files = inspect_known_files(legacy);
  if (!legacy_files.ok()) return support::fail(std::move(legacy_files).error());
  if (auto checked = verify_current_databases(current_files.value()); !checked.ok()) return checked;
  if (auto checked = verify_current_configuration(current_files.value()); !checked.ok()) return checked;
  const KnownFiles& here = current_files.value();
  const KnownFiles& there = legacy_files.value();
  if ((there.database && !here.database) || (there.default_folder && !here.default_folder)) {
    return support::fail(IdentityMigrationError::would_hide(current, legacy));
  }
  return {};
}

MigrationResult<void> create_current(const fs::path& current) {
  if (::mkdir(current.c_str(), 0700) == 0) return {};
  int error = errno;
  if (error != EEXIST) return fail_errno(error);
  // Made meanwhile by someone else: a real directory is as good.
  auto exists = real_directory_exists(current, true);
  if (!exists.ok()) return support::fail(std::move(exists).error());
  if (exists.value()) return {};
  return fail_errno(error);
}

// Publishes the staging folder as `current`, never replacing anything that
// appeared there meanwhile (a plain rename would silently replace an empty
// directory that another process may be about to write into).
MigrationResult<void> publish(const fs::path& staging, const fs::path& current) {
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, current.c_str(), RENAME_NOREPLACE) == 0) return {};
  int error = errno;
  if (error == EEXIST || error == ENOTEMPTY) return fail_kind(Kind::DestinationAppeared);
  if (error != EINVAL && error != ENOSYS) return fail_errno(error);
  // A file system that cannot refuse to replace: look once more, then rename.
  auto exists = real_directory_exists(current, true);
  if (!exists.ok()) return support::fail(std::move(exists).error());
  if (exists.value()) return fail_kind(Kind::DestinationAppeared);
  if (::rename(staging.c_str(), current.c_str()) != 0) return fail_errno(errno);
  return {};
}

MigrationResult<void> migrate(const fs::path& parent, const fs::path& current, const fs::path& legacy,
                              const MigrationHooks& hooks) {
  auto files = inspect_known_files(legacy);
  if (!files.ok()) return support::fail(std::move(files).error());
  auto lock = acquire_migration_lock(parent);
  if (!lock.ok()) return support::fail(std::move(lock).error());
  // The lock is removed when this returns, whatever happened; the staging
  // folder stays after a failure so that nothing half-copied is lost.
  const fs::path staging = parent / kStagingDirectoryName;
  if (::mkdir(staging.c_str(), 0700) != 0) {
    if (errno == EEXIST) return support::fail(IdentityMigrationError::incomplete(staging));
    return fail_errno(errno);
  }
  if (files.value().database) {
    if (auto copied = backup_sqlite(*files.value().database, staging / kDatabaseFileName, hooks); !copied.ok()) {
      return copied;
    }
  }
  if (files.value().default_folder) {
    if (auto copied = copy_regular_file(*files.value().default_folder, staging / kDefaultFolderFileName);
        !copied.ok()) {
      return copied;
    }
  }
  if (auto synced = sync_directory(staging); !synced.ok()) return synced;
  auto appeared = real_directory_exists(current, true);
  if (!appeared.ok()) return support::fail(std::move(appeared).error());
  if (appeared.value()) return fail_kind(Kind::DestinationAppeared);
  LinkStatus staged = link_status(staging);
  if (staged.error != 0 || !S_ISDIR(staged.info.st_mode)) return fail_kind(Kind::InvalidStagingPath);
  if (hooks.before_publish) hooks.before_publish();
  if (auto published = publish(staging, current); !published.ok()) return published;
  if (hooks.after_publish) hooks.after_publish();
  if (auto synced = sync_directory(parent); !synced.ok()) return synced;
  return {};
}

}  // namespace

MigrationResult<fs::path> ensure_zadodad_identity_data_dir(const fs::path& current_path, const fs::path& legacy_path,
                                                           const MigrationHooks& hooks) {
  // 1. Two absolute siblings with different names.
  auto current_split = split_absolute(current_path);
  auto legacy_split = split_absolute(legacy_path);
  if (!current_split || !legacy_split || current_split->parent != legacy_split->parent ||
      current_split->name == legacy_split->name) {
    return fail_kind(Kind::InvalidPaths);
  }

  // 2. The parent, made when missing and addressed by its canonical form.
  const fs::path given_parent = join_parent(current_split->parent);
  std::error_code ec;
  fs::create_directories(given_parent, ec);
  if (ec) return support::fail(IdentityMigrationError::io(ec));
  fs::path parent = fs::canonical(given_parent, ec);
  if (ec) return support::fail(IdentityMigrationError::io(ec));
  struct stat parent_info {};
  if (::stat(parent.c_str(), &parent_info) != 0) return fail_errno(errno);
  if (!S_ISDIR(parent_info.st_mode)) return fail_kind(Kind::InvalidParent);
  const fs::path current = parent / current_split->name;
  const fs::path legacy = parent / legacy_split->name;

  // 3.-4. Decide by what exists.
  auto current_exists = real_directory_exists(current, true);
  if (!current_exists.ok()) return support::fail(std::move(current_exists).error());
  auto legacy_exists = real_directory_exists(legacy, false);
  if (!legacy_exists.ok()) return support::fail(std::move(legacy_exists).error());

  if (current_exists.value()) {
    // A run killed between publishing and removing its lock left both; the
    // folder it published is whole, so its lock no longer guards anything.
    remove_abandoned_migration_lock(parent);
    if (legacy_exists.value()) {
      if (auto checked = check_coexistence(current, legacy); !checked.ok())
        return support::fail(std::move(checked).error());
    }
    return current;
  }
  if (!legacy_exists.value()) {
    if (auto created = create_current(current); !created.ok()) return support::fail(std::move(created).error());
    return current;
  }
  if (auto migrated = migrate(parent, current, legacy, hooks); !migrated.ok()) {
    return support::fail(std::move(migrated).error());
  }
  return current;
}

}  // namespace zadodad::identity_migration
