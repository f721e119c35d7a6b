#pragma once

// The small JSON settings files of the configuration directory: where they
// live, how a read is classified, the per-file lock frame, and the atomic
// replacement that writes them.
//
// Each file is described by its name and two message keys: one for "the
// store is unavailable" (the folder cannot be found, a read or write failed,
// the lock is poisoned) and one for "the content is invalid" (not the strict
// JSON of the record). The path is resolved anew for every operation through
// a ConfigDirProvider; nothing is cached and a read never creates anything.
//
// A typical reader, inside the lock frame:
//
//   return with_settings_file_lock(settings_file_lock("settings.json"), kUnavailable, [&] {
//     return read_settings_file<Prefs>(config_dir, "settings.json", keys, read_prefs, validate_prefs);
//   });

#include "support/file_sync.hpp"
#include "support/json.hpp"
#include "support/poisonable_mutex.hpp"
#include "support/result.hpp"

#include <cxxabi.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zadodad::support {

// The application configuration directory, or nothing when it cannot be
// determined. Called once per operation.
using ConfigDirProvider = std::function<std::optional<std::filesystem::path>()>;

struct SettingsFileKeys {
  std::string unavailable;  // store unavailable
  std::string invalid;      // content is not the record
};

// The config directory joined with `file_name`, or the unavailable key.
Result<std::filesystem::path, std::string> settings_file_path(const ConfigDirProvider& config_dir,
                                                              std::string_view file_name,
                                                              std::string_view unavailable_key);

// --- Reading ---------------------------------------------------------------

enum class FileTextStatus {
  read,         // `text` holds the whole file, valid UTF-8
  missing,      // nothing at the path
  unavailable,  // cannot be read: permissions, I/O error
  not_regular,  // something other than a regular file at the path (a folder, a FIFO)
  not_utf8,     // read, but not well-formed UTF-8
  too_large,    // longer than the given limit
};

struct FileText {
  FileTextStatus status = FileTextStatus::missing;
  std::string text;
};

// Reads the whole file. With `max_bytes`, a longer file is too_large (at most
// max_bytes + 1 bytes are read). A dangling symbolic link counts as missing.
FileText read_file_text(const std::filesystem::path& path, std::optional<std::size_t> max_bytes = std::nullopt);

// The reading rule of the strictly read settings files:
//   missing file                       -> no record (not an error)
//   unreadable, directory, not UTF-8   -> keys.unavailable
//   not strict JSON (BOM, trailing text, duplicate keys, ...), or refused
//   by `read_record` (unknown or missing keys, wrong types)    -> keys.invalid
//   refused by `validate`              -> the key it returns
// `read_record` is `Result<T, JsonError>(const OrderedJson&)`; `validate` is
// `Result<void, std::string>(const T&)`.
template <class T, class ReadRecord, class Validate>
Result<std::optional<T>, std::string> read_settings_record(const std::filesystem::path& path,
                                                           const SettingsFileKeys& keys, ReadRecord&& read_record,
                                                           Validate&& validate) {
  FileText file = read_file_text(path);
  switch (file.status) {
    case FileTextStatus::missing:
      return std::optional<T>();
    case FileTextStatus::read:
      break;
    default:
      return fail(keys.unavailable);
  }
  auto parsed = parse_json_strict(file.text);
  if (!parsed.ok()) return fail(keys.invalid);
  Result<T, JsonError> record = read_record(parsed.value());
  if (!record.ok()) return fail(keys.invalid);
  Result<void, std::string> valid = validate(record.value());
  if (!valid.ok()) return fail(std::move(valid).error());
  return std::optional<T>(std::move(record).value());
}

// The same, resolving the path first (an unknown folder gives keys.unavailable).
template <class T, class ReadRecord, class Validate>
Result<std::optional<T>, std::string> read_settings_file(const ConfigDirProvider& config_dir,
                                                         std::string_view file_name, const SettingsFileKeys& keys,
                                                         ReadRecord&& read_record, Validate&& validate) {
  auto path = settings_file_path(config_dir, file_name, keys.unavailable);
  if (!path.ok()) return fail(std::move(path).error());
  return read_settings_record<T>(path.value(), keys, std::forward<ReadRecord>(read_record),
                                 std::forward<Validate>(validate));
}

// --- Atomic replacement ----------------------------------------------------

// Removes a path; callers do not look at the outcome.
void remove_temporary_file(const std::filesystem::path& path) noexcept;

// The steps replace_settings_file takes that tests may need to make fail.
// Empty members use the real operations, write_and_sync and
// sync_parent_directory (support/file_sync.hpp).
struct AtomicWriteSteps {
  std::function<bool(int fd, std::string_view bytes)> write_and_sync;
  std::function<bool(const std::filesystem::path& dir)> sync_parent_directory;
};

// Replaces `target` with `record` written pretty, atomically:
//  1. the folder D of the target (no parent: unavailable);
//  2. create D and missing folders above it (mode 0777 before the umask);
//  3. serialise;
//  4./5. create "<file_name>.<uuid v4>.tmp" in D exclusively, mode 0666
//     before the umask (a failure removes nothing);
//  6. write_and_sync (a failure closes and removes the temporary file);
//  7. close, rename over the target (a failure removes the temporary file);
//  8. sync_parent_directory (a failure is reported, but the new content is
//     already in place).
// Every failure gives `unavailable_key`; the system error is dropped.
Result<void, std::string> replace_settings_file(const std::filesystem::path& target, std::string_view file_name,
                                                const OrderedJson& record, std::string_view unavailable_key,
                                                const AtomicWriteSteps& steps = {});
// The same with the file's text already serialised, for a caller that
// measures it first (step 3 is the caller's).
Result<void, std::string> replace_settings_file_text(const std::filesystem::path& target, std::string_view file_name,
                                                     std::string_view text, std::string_view unavailable_key,
                                                     const AtomicWriteSteps& steps = {});

// --- Locks -----------------------------------------------------------------

// The process-wide lock of one settings file, made on first use and never
// destroyed.
PoisonableMutex& settings_file_lock(std::string_view file_name);

// The frame around every operation on a locked settings file: takes the lock
// (a poisoned lock gives `unavailable_key` at once, touching nothing), runs
// `operation`, releases the lock. An exception escaping `operation` poisons
// the lock and is turned into `unavailable_key`, so it never reaches a
// command's caller. `operation` returns a Result<X, std::string>.
template <class Operation>
auto with_settings_file_lock(PoisonableMutex& lock, std::string_view unavailable_key, Operation&& operation)
    -> decltype(operation()) {
  try {
    auto guard = lock.lock();
    if (!guard) return fail(std::string(unavailable_key));
    return operation();
  } catch (abi::__forced_unwind&) {
    throw;  // thread cancellation must keep unwinding
  } catch (...) {
    // The guard was destroyed during unwinding and has poisoned the lock.
    return fail(std::string(unavailable_key));
  }
}

}  // namespace zadodad::support
