#pragma once

// The per-user install tree and an installation that no kill can break.
//
//   <root>/versions/<version>/   one whole release each (bin/zadodad, resources/...)
//   <root>/current               a relative link: "versions/<version>"
//
// The launcher and the desktop entry name <root>/current/bin/zadodad, so a
// start always runs the release `current` names. A release is never changed
// in place; installing is:
//
//   1. prepare_release: clear what earlier, killed installs left (staging
//      folders, spare links, trees neither `current` nor the running
//      program uses), unpack the archive into <root>/.staging-<uuid>, flush
//      every file and folder, and rename it to versions/<version>. A bad
//      archive or a full disk fails here, before the worker is touched.
//   2. swap_current: a new link "current.new-<uuid>" renamed over `current`
//      (one atomic step), then <root> flushed.
//   3. exec_current: the process becomes <root>/current/bin/zadodad.
//
// Whatever moment a kill strikes, `current` names a whole tree, the old one
// or the new one, and the next install succeeds.
//
// Unpacking takes only regular files, folders and symbolic links that stay
// inside the tree, also when followed through the archive's other links;
// absolute names, "..", names or link targets holding a control character
// (NUL included), hard links, devices, FIFOs, set-id bits and a second entry
// of the same name refuse the archive. Nothing is written through a
// symbolic link. Files and folders get the archive's modes without group and
// other write and without the sticky bit. An archive that makes more than
// kMostUnpackedEntries files, folders and links, or whose tar stream (headers
// and contents) passes kMostUnpackedBytes, is refused as soon as it
// passes a limit; a size a header declares counts before its bytes are read.

#include "support/result.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zadodad::updater::linux_updater {

struct InstallLayout {
  std::filesystem::path root;
  // The tree the running program came from; never removed.
  std::filesystem::path running_tree;
};

// The layout when `executable` is <root>/versions/<v>/bin/zadodad and
// <root>/current names versions/<v>; nothing otherwise (a build tree, a
// copy elsewhere, a tree `current` no longer names).
std::optional<InstallLayout> locate_install(const std::filesystem::path& executable);
// The same for this process (/proc/self/exe).
std::optional<InstallLayout> locate_running_install();

// The limits of an unpacked release. A release as scripts/package makes it
// (bin/zadodad, the worker, the Node.js runtime copied in, the icons)
// measured 103 MiB of tar (42 MiB gzipped) making 22 files, folders and
// links, so these stand about ten times and hundreds of times above a real
// release and only stop an archive that would fill the disk or unpack for
// hours: the download alone may be 512 MiB, and gzip inflates up to about
// a thousandfold.
inline constexpr std::uint64_t kMostUnpackedBytes = std::uint64_t{1} << 30;  // 1 GiB
inline constexpr std::uint64_t kMostUnpackedEntries = 10'000;

struct InstallOptions {
  // Called at every step (stage names and each unpacked entry), so a test
  // can stop the installer anywhere.
  std::function<void(std::string_view step)> on_step;
  // Tests only: writing fails once this many file bytes were written.
  std::optional<std::uint64_t> fail_after_bytes;
  // Smaller limits than the release's, so tests can reach them.
  std::uint64_t most_unpacked_bytes = kMostUnpackedBytes;
  std::uint64_t most_unpacked_entries = kMostUnpackedEntries;
};

struct PreparedRelease {
  std::string version;
  std::filesystem::path tree;  // <root>/versions/<version>
};

// A version is a folder name: letters, digits, ".", "-" and "+", at most 64,
// not "." or "..".
bool is_safe_version_name(std::string_view version);

using InstallResult = support::Result<PreparedRelease, std::string>;

InstallResult prepare_release(const InstallLayout& layout, std::string_view version, std::string_view archive_tar_gz,
                              const InstallOptions& options = {});

// Removes a prepared tree again (an installation refused after step 1),
// unless `current` or the running program uses it.
void discard_release(const InstallLayout& layout, const PreparedRelease& release);

// The link `current` named before the swap.
support::Result<std::filesystem::path, std::string> swap_current(const InstallLayout& layout,
                                                                 const PreparedRelease& release,
                                                                 const InstallOptions& options = {});
// Points `current` at `target` again (after a failed exec).
support::Result<void, std::string> restore_current(const InstallLayout& layout, const std::filesystem::path& target);

// <root>/current/bin/zadodad: what a start after the swap runs.
std::filesystem::path current_program(const InstallLayout& layout);

// Replaces the process with current_program(layout), with no arguments
// beyond its own path. Returns only on failure, with the reason.
std::string exec_current(const InstallLayout& layout);

}  // namespace zadodad::updater::linux_updater
