#pragma once

// The installer clean-up's records: the dialog texts the interface passes
// (InstallerCleanupCopy), the identity of one installer image (Artifact with
// FileIdentity and AppIdentity), and the decisions kept across runs in
// "installer-cleanup.json" (CleanupState, read_state, save_state).
//
// Every failure here is a short English sentence that reaches the interface
// unchanged; the system's own error is dropped.

#include "support/json.hpp"
#include "support/result.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zadodad::installer_cleanup {

inline constexpr std::string_view kCopyInvalid = "Installer dialog copy is empty, too long or ambiguous";
inline constexpr std::string_view kStateFileName = "installer-cleanup.json";
inline constexpr std::size_t kStateMaxBytes = 131072;

inline constexpr std::string_view kStateUnavailable = "Installer decisions are unavailable";
inline constexpr std::string_view kStateUnreadable = "Could not read installer decisions";
inline constexpr std::string_view kStateInvalid = "Installer decisions are invalid";
inline constexpr std::string_view kStateNeedsDirectory = "Installer decisions need a directory";
inline constexpr std::string_view kStateDirectoryFailed = "Could not create installer decisions directory";
inline constexpr std::string_view kStateUnencodable = "Could not encode installer decisions";
inline constexpr std::string_view kStateFull = "Installer decision storage is full";
inline constexpr std::string_view kStateCreateFailed = "Could not create installer decisions";
inline constexpr std::string_view kStateSaveFailed = "Could not save installer decisions";

// The texts of the two dialogs, used exactly as given (nothing trimmed).
struct InstallerCleanupCopy {
  std::string title;
  std::string message;
  std::string move_to_trash;  // "moveToTrash"
  std::string keep;
  std::string running_from_image_title;    // "runningFromImageTitle"
  std::string running_from_image_message;  // "runningFromImageMessage"
  std::string acknowledge;

  bool operator==(const InstallerCleanupCopy&) const = default;
};

// The argument's reader: an object with the seven keys (others ignored) or
// an array of exactly seven strings in that order. The failure is the
// reason the command layer quotes ("invalid type: expected struct
// InstallerCleanupCopy, found string", "missing field `acknowledge`").
support::Result<InstallerCleanupCopy, std::string> read_installer_cleanup_copy(const support::Json& value);

// The copy rules: labels not blank, at most 100 scalar values, no control
// character; messages not blank, at most 1,000 scalar values; the two
// buttons' labels differ byte for byte. False when any rule is broken.
bool copy_is_valid(const InstallerCleanupCopy& copy);

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  std::int64_t modified_nsec = 0;
  std::int64_t changed = 0;
  std::int64_t changed_nsec = 0;
  std::uint32_t owner = 0;

  bool operator==(const FileIdentity&) const = default;

  // The image file at `path` as found on disk: a regular file with one
  // link, owned by `uid`, whose canonical path is the path itself and whose
  // extension is exactly "dmg" (defined with the macOS host facts).
  static support::Result<FileIdentity, std::string> read(const std::filesystem::path& path, std::uint32_t uid);
};

struct AppIdentity {
  std::string identifier;
  std::string version;
  std::string build;
  std::string team;
  std::string code_hash;

  bool operator==(const AppIdentity&) const = default;  // byte for byte
};

struct Artifact {
  std::filesystem::path source;
  FileIdentity file;
  AppIdentity app;
};

// Component by component: "/a//b/" equals "/a/b".
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);
// Whether `path` starts, component by component, with `prefix` (a path
// starts with itself).
bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& prefix);

bool operator==(const Artifact& a, const Artifact& b);

struct CleanupState {
  std::vector<Artifact> decisions;
  std::optional<Artifact> pending;
};

// Adds `artifact` to the decisions unless an equal one is there.
void remember(CleanupState& state, const Artifact& artifact);

// The file's record in its key order (the compact text is what is saved).
support::OrderedJson to_json(const CleanupState& state);
support::OrderedJson to_json(const Artifact& artifact);

// Reads the state file at `path`; a missing file is the empty state.
support::Result<CleanupState, std::string> read_state(const std::filesystem::path& path);

// The steps of save_state that tests make fail; empty members use the real
// operations (write every byte and flush; rename over the target).
struct SaveSteps {
  std::function<bool(int fd, std::string_view bytes)> write_and_sync;
  std::function<bool(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
};

// Replaces the file as a whole through ".installer-cleanup-<uuid>.json"
// (mode 0600, flushed, renamed over the target; the folder is not
// flushed). A temporary file whose write, flush or rename failed is left.
support::Result<void, std::string> save_state(const std::filesystem::path& path, const CleanupState& state,
                                              const SaveSteps& steps = {});

}  // namespace zadodad::installer_cleanup
