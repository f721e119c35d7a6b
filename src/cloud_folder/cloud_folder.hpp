#pragma once

// Which cloud service, if any, keeps a folder (or a file about to be
// written) in sync. The synced roots are rebuilt for every question from
// what the sync clients leave on disk; nothing is cached and nothing here
// fails: a missing or unreadable source just adds no root.
//
//   auto roots = current_canonical_roots(home);
//   if (auto service = save_path_synced_service(path, roots)) warn(*service);
//
// On Linux the roots come from the Dropbox, OneDrive (onedrive client),
// Nextcloud and ownCloud desktop clients' settings and from the rclone and
// GNOME online-accounts (gvfs) mounts (linux_roots.hpp). The macOS half
// (CloudStorage folders, iCloud Drive and the Finder's Desktop and Documents
// syncing) is kept here with its own tests and is never used on Linux.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zadodad::shell {
class AppHandle;
}  // namespace zadodad::shell

namespace zadodad::cloud_folder {

namespace fs = std::filesystem;

// In this order; JSON forms "icloudDrive", "oneDrive", "dropbox",
// "googleDrive", "other".
enum class CloudService { icloud_drive, one_drive, dropbox, google_drive, other };

inline constexpr CloudService kAllCloudServices[] = {CloudService::icloud_drive, CloudService::one_drive,
                                                     CloudService::dropbox, CloudService::google_drive,
                                                     CloudService::other};

std::string_view json_name(CloudService service);
std::optional<CloudService> service_from_json_name(std::string_view name);

// One synced folder root.
struct SyncedRoot {
  fs::path path;
  CloudService service = CloudService::other;

  bool operator==(const SyncedRoot&) const = default;
};

// --- Matching ---------------------------------------------------------------

// The service of the deepest root that contains the folder by whole path
// components (a root equal to the folder contains it); between equally deep
// roots the later one in the list wins. The folder is canonicalised first;
// when that fails it is used as given.
std::optional<CloudService> canonical_folder_service(const fs::path& folder, const std::vector<SyncedRoot>& roots);

// The service that would hold a file written at `path`: an existing file is
// judged by the folder its canonical path lies in (a link on the Desktop
// into a synced folder counts as synced); otherwise, and when that finds no
// root, by the folder the path names.
std::optional<CloudService> save_path_synced_service(const fs::path& path, const std::vector<SyncedRoot>& roots);

// --- Where the roots come from ------------------------------------------------

// What the Linux sources are read from; tests give a fake home, configuration
// folder and mount table.
struct RootSources {
  std::optional<fs::path> home;
  std::optional<fs::path> config_home;  // $XDG_CONFIG_HOME, else home/.config
  fs::path mountinfo = "/proc/self/mountinfo";
};

// The sources of this process for a home folder: $XDG_CONFIG_HOME when it is
// absolute, else home/.config; the process's own mount table.
RootSources sources_for_home(const std::optional<fs::path>& home);

// Every root the sources name, in a fixed order (Dropbox, OneDrive,
// Nextcloud, ownCloud, then the mounts in mount-table order), paths as the
// sources give them. Without a home folder there are none.
std::vector<SyncedRoot> linux_synced_roots(const RootSources& sources);

// The roots built anew, each path replaced by its canonical form where it
// has one.
std::vector<SyncedRoot> current_canonical_roots(const RootSources& sources);
std::vector<SyncedRoot> current_canonical_roots(const std::optional<fs::path>& home);

// canonical_folder_service against the roots current_canonical_roots builds
// for the home folder.
std::optional<CloudService> folder_cloud_service(const fs::path& folder, const std::optional<fs::path>& home);
// The same with the home folder the application's path resolver reports.
std::optional<CloudService> app_folder_cloud_service(const shell::AppHandle& app, const fs::path& folder);

// --- The macOS half -------------------------------------------------------------

// A command-line tool's outcome; nothing when it could not be started.
struct ToolOutput {
  int exit_status = 0;
  std::string standard_output;
};
using ToolRunner =
    std::function<std::optional<ToolOutput>(const std::string& program, const std::vector<std::string>& arguments)>;

// True when "/usr/bin/defaults read com.apple.finder <key>" exits 0 with
// output that is "1" once white space is trimmed.
bool finder_flag(const ToolRunner& run, std::string_view key);

// The service of a folder in ~/Library/CloudStorage, by the start of its
// name (case-sensitive).
CloudService cloud_storage_service(std::string_view folder_name);

// iCloud Drive, then the CloudStorage folders in the given order, then the
// Desktop and Documents when the Finder syncs them.
std::vector<SyncedRoot> macos_synced_roots(const fs::path& home, const std::vector<std::string>& cloud_storage_names,
                                           bool finder_syncs_desktop_and_documents);

// The Finder syncs Desktop and Documents when either of its two keys says so.
bool finder_syncs_desktop_and_documents(const ToolRunner& run);

}  // namespace zadodad::cloud_folder
