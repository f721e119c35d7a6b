// Files other programs leave on disk: the installer clean-up's decisions and
// the sync clients' settings and mount table the cloud-folder roots come
// from.

#include "cloud_folder/cloud_folder.hpp"
#include "fuzz/fuzz_target.hpp"
#include "installer_cleanup/records.hpp"

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// A fresh folder under the scratch folder for each input.
fs::path fresh_folder(const char* name) {
  const fs::path folder = zadodad::fuzz::scratch_folder() / name;
  std::error_code error;
  fs::remove_all(folder, error);
  fs::create_directories(folder, error);
  if (error) std::abort();
  return folder;
}

bool same_artifact(const zadodad::installer_cleanup::Artifact& a, const zadodad::installer_cleanup::Artifact& b) {
  return a.source.native() == b.source.native() && a.file == b.file && a.app == b.app;
}

}  // namespace

// A decisions file that reads is saved and read back as the same decisions,
// with nothing else left in its folder; one that does not read is refused
// as invalid or unavailable (too long), never read in part.
ZADODAD_FUZZ_TARGET(local_files, installer_cleanup_state) {
  namespace cleanup = zadodad::installer_cleanup;
  const fs::path folder = fresh_folder("installer-cleanup");
  const fs::path path = folder / cleanup::kStateFileName;
  zadodad::fuzz::write_file(path, input);
  const auto state = cleanup::read_state(path);
  if (!state.ok()) {
    ZADODAD_FUZZ_CHECK(state.error() == cleanup::kStateInvalid ||
                       (state.error() == cleanup::kStateUnavailable && input.size() > cleanup::kStateMaxBytes));
    return;
  }
  const auto saved = cleanup::save_state(path, state.value());
  if (!saved.ok()) {
    // Only a state whose texts are not UTF-8 cannot be written as JSON.
    ZADODAD_FUZZ_CHECK(saved.error() == cleanup::kStateUnencodable);
    return;
  }
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(folder)) entries += entry.path() == path ? 1 : 100;
  ZADODAD_FUZZ_CHECK(entries == 1);
  const auto again = cleanup::read_state(path);
  ZADODAD_FUZZ_CHECK(again.ok());
  const auto& a = state.value();
  const auto& b = again.value();
  ZADODAD_FUZZ_CHECK(a.decisions.size() == b.decisions.size());
  for (std::size_t i = 0; i < a.decisions.size(); ++i)
    ZADODAD_FUZZ_CHECK(same_artifact(a.decisions[i], b.decisions[i]));
  ZADODAD_FUZZ_CHECK(a.pending.has_value() == b.pending.has_value());
  if (a.pending) ZADODAD_FUZZ_CHECK(same_artifact(*a.pending, *b.pending));
}

// The input holds, split at \x01, Dropbox's info.json, the onedrive
// client's config, nextcloud.cfg, owncloud.cfg, a mount table and
// rclone.conf, laid out in a home folder of their own. Every root read is
// an absolute path whose name holds no NUL (where the name is used it would
// be cut short and name another folder), in the promised order of sources.
ZADODAD_FUZZ_TARGET(local_files, cloud_roots) {
  using namespace zadodad::cloud_folder;
  const fs::path home = fresh_folder("home");
  const fs::path config = home / ".config";
  const auto parts = zadodad::fuzz::split_input(input, '\x01', 6);
  const fs::path files[] = {home / ".dropbox" / "info.json",
                            config / "onedrive" / "config",
                            config / "Nextcloud" / "nextcloud.cfg",
                            config / "ownCloud" / "owncloud.cfg",
                            home / "mountinfo",
                            config / "rclone" / "rclone.conf"};
  for (std::size_t i = 0; i < 6; ++i) {
    if (parts[i].empty()) continue;
    std::error_code error;
    fs::create_directories(files[i].parent_path(), error);
    zadodad::fuzz::write_file(files[i], parts[i]);
  }
  RootSources sources;
  sources.home = home;
  sources.config_home = config;
  sources.mountinfo = home / "mountinfo";
  const auto roots = linux_synced_roots(sources);
  for (const auto& root : roots) {
    ZADODAD_FUZZ_CHECK(root.path.is_absolute());
    ZADODAD_FUZZ_CHECK(root.path.native().find('\0') == std::string::npos);
  }
  // Dropbox's roots come first, and only from its file; then at most one
  // folder of the onedrive client, only when its config is there.
  std::size_t next = 0;
  while (next < roots.size() && roots[next].service == CloudService::dropbox) ++next;
  if (parts[0].empty()) ZADODAD_FUZZ_CHECK(next == 0);
  if (next < roots.size() && roots[next].service == CloudService::one_drive) {
    ZADODAD_FUZZ_CHECK(!parts[1].empty() || parts[4].find("fuse.rclone") != std::string_view::npos);
  }
}
