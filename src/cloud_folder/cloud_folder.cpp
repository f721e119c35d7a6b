/*
 * Decides which cloud service holds a folder or a save path by matching whole path components
 * against a list of synced roots. current_canonical_roots builds that list from linux_synced_roots
 * and canonicalises each root, so both sides of the match have the same form. json_name and
 * service_from_json_name translate services to and from their JSON names. The macOS helpers build
 * a root list from a home folder, CloudStorage folder names and Finder flags read through a tool
 * runner that is passed in.
 */
#include "cloud_folder/cloud_folder.hpp"

#include <cstdlib>
#include <system_error>

#include "shell/app.hpp"
#include "support/unicode.hpp"

namespace zadodad::cloud_folder {

std::string_view json_name(CloudService service) {
  switch (service) {
    case CloudService::icloud_drive:
      return "icloudDrive";
    case CloudService::one_drive:
      return "oneDrive";
    case CloudService::dropbox:
      return "dropbox";
    case CloudService::google_drive:
      return "googleDrive";
    case CloudService::other:
      break;
  }
  // A value outside the enumeration also falls through to "other".
  return "other";
}

std::optional<CloudService> service_from_json_name(std::string_view name) {
  // Searches through json_name so the two directions cannot disagree; an unknown name or one in
  // another letter case gives nothing.
  for (CloudService service : kAllCloudServices) {
    if (json_name(service) == name) return service;
  }
  return std::nullopt;
}

namespace {

// The path's components; empty ones (a trailing "/") do not count.
std::vector<std::string> components(const fs::path& path) {
  std::vector<std::string> out;
  for (const fs::path& part : path) {
    // Iterating "/a/b/" yields an empty last element, so skipping it makes "/a/b/" and "/a/b"
    // compare equal.
    if (!part.empty()) out.push_back(part.native());
  }
  return out;
}

fs::path canonical_or_same(const fs::path& path) {
  std::error_code error;
  fs::path canonical = fs::canonical(path, error);
  // When canonicalisation fails, for example on a path that does not exist, the path is returned
  // as given.
  return error ? path : canonical;
}

// Matching without canonicalising the folder again.
std::optional<CloudService> match(const fs::path& folder, const std::vector<SyncedRoot>& roots) {
  // Comparing components rather than text means a folder ".../Dropbox2" is not inside a root
  // ".../Dropbox".
  const std::vector<std::string> target = components(folder);
  std::optional<CloudService> best;
  std::size_t best_depth = 0;
  for (const SyncedRoot& root : roots) {
    const std::vector<std::string> prefix = components(root.path);
    // An empty root matches nothing; a root with more components than the folder cannot contain
    // it.
    if (prefix.empty() || prefix.size() > target.size()) continue;
    if (!std::equal(prefix.begin(), prefix.end(), target.begin())) continue;
    // ">=": of two equally deep roots the later one wins.
    if (!best || prefix.size() >= best_depth) {
      best = root.service;
      best_depth = prefix.size();
    }
  }
  return best;
}

}  // namespace

std::optional<CloudService> canonical_folder_service(const fs::path& folder, const std::vector<SyncedRoot>& roots) {
  // Only the folder is canonicalised here; the roots must already be canonical, as
  // current_canonical_roots makes them.
  return match(canonical_or_same(folder), roots);
}

std::optional<CloudService> save_path_synced_service(const fs::path& path, const std::vector<SyncedRoot>& roots) {
  std::error_code error;
  fs::path canonical = fs::canonical(path, error);
  // The parent test skips "/", whose parent is itself.
  if (!error && canonical.has_parent_path() && canonical.parent_path() != canonical) {
    // A canonical parent with no matching root, or a path that fails to canonicalise, falls back
    // to the folder the path names.
    if (auto service = match(canonical.parent_path(), roots)) return service;
  }
  // A bare file name has no folder to judge.
  if (!path.has_parent_path()) return std::nullopt;
  return canonical_folder_service(path.parent_path(), roots);
}

RootSources sources_for_home(const std::optional<fs::path>& home) {
  RootSources sources;
  sources.home = home;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative or empty $XDG_CONFIG_HOME is ignored; with no home either, config_home stays unset.
  if (config != nullptr && config[0] == '/') {
    sources.config_home = fs::path(config);
  } else if (home) {
    sources.config_home = *home / ".config";
  }
  return sources;
}

std::vector<SyncedRoot> current_canonical_roots(const RootSources& sources) {
  std::vector<SyncedRoot> roots = linux_synced_roots(sources);
  // A root that does not exist keeps its path as given.
  for (SyncedRoot& root : roots) root.path = canonical_or_same(root.path);
  return roots;
}

std::vector<SyncedRoot> current_canonical_roots(const std::optional<fs::path>& home) {
  return current_canonical_roots(sources_for_home(home));
}

std::optional<CloudService> folder_cloud_service(const fs::path& folder, const std::optional<fs::path>& home) {
  return canonical_folder_service(folder, current_canonical_roots(home));
}

std::optional<CloudService> app_folder_cloud_service(const shell::AppHandle& app, const fs::path& folder) {
  return folder_cloud_service(folder, app.home_dir());
}

// --- The macOS half ---------------------------------------------------------------

bool finder_flag(const ToolRunner& run, std::string_view key) {
  if (!run) return false;
  // Nothing comes back when the tool could not be started.
  std::optional<ToolOutput> output = run("/usr/bin/defaults", {"read", "com.apple.finder", std::string(key)});
  if (!output || output->exit_status != 0) return false;
  // Invalid bytes would decode to U+FFFD, which no trimming removes, so such
  // an answer is never "1".
  if (!support::is_valid_utf8(output->standard_output)) return false;
  // Output "1\n" trims to "1" and counts; "0", "true" or empty output do not.
  return support::trim_white_space(output->standard_output) == "1";
}

CloudService cloud_storage_service(std::string_view folder_name) {
  if (folder_name.starts_with("OneDrive")) return CloudService::one_drive;
  if (folder_name.starts_with("Dropbox")) return CloudService::dropbox;
  if (folder_name.starts_with("GoogleDrive")) return CloudService::google_drive;
  if (folder_name.starts_with("iCloud")) return CloudService::icloud_drive;
  return CloudService::other;
}

std::vector<SyncedRoot> macos_synced_roots(const fs::path& home, const std::vector<std::string>& cloud_storage_names,
                                           bool finder_syncs_desktop_and_documents) {
  std::vector<SyncedRoot> roots;
  // The iCloud Drive root is added whether or not the folder exists.
  roots.push_back({home / "Library" / "Mobile Documents", CloudService::icloud_drive});
  for (const std::string& name : cloud_storage_names) {
    roots.push_back({home / "Library" / "CloudStorage" / name, cloud_storage_service(name)});
  }
  if (finder_syncs_desktop_and_documents) {
    roots.push_back({home / "Desktop", CloudService::icloud_drive});
    roots.push_back({home / "Documents", CloudService::icloud_drive});
  }
  return roots;
}

bool finder_syncs_desktop_and_documents(const ToolRunner& run) {
  // The second key is read only when the first is not "1".
  return finder_flag(run, "FXICloudDriveDesktop") || finder_flag(run, "FXICloudDriveDocuments");
}

}  // namespace zadodad::cloud_folder
