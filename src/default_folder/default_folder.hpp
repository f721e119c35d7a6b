#pragma once

// The default folder: where the export and import dialogs start. The user
// may choose a custom folder, kept in "default-folder.json" of the
// configuration directory as {"path": "<folder>"} or {"path":null}; without
// one (or when it is gone) the Desktop serves. The file is read leniently:
// any problem with it just means there is no custom folder.
//
//   std::optional<fs::path> start = dialog_directory(app);   // for a save or open dialog
//
// The four commands (get, pick, reset, open) are in default_folder_commands.hpp.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cloud_folder/cloud_folder.hpp"
#include "shell/dialogs.hpp"
#include "support/json.hpp"
#include "support/result.hpp"
#include "support/settings_file.hpp"

namespace zadodad::shell {
class AppHandle;
}  // namespace zadodad::shell

namespace zadodad::default_folder {

namespace fs = std::filesystem;
using cloud_folder::CloudService;

inline constexpr std::string_view kDefaultFolderUnavailable = "settings.error.defaultFolderUnavailable";
// The folder is there but the desktop would not open it (no application
// handles folders): not a missing folder, so not the message for one.
inline constexpr std::string_view kDefaultFolderOpenFailed = "settings.error.defaultFolderOpenFailed";
inline constexpr std::string_view kDefaultFolderFileName = "default-folder.json";

// The content of "default-folder.json".
struct StoredDefaultFolder {
  std::optional<std::string> path;
};

// Lenient: a JSON object, other keys skipped, a missing "path" is null;
// "path" a string or null and named once; only JSON white space after the
// object. Nothing when the text does not read so.
std::optional<StoredDefaultFolder> read_stored_default_folder(std::string_view text);

// What get, pick and reset reply.
struct DefaultFolder {
  std::optional<std::string> desktop_path;
  std::optional<std::string> custom_path;  // given even when the folder is gone
  bool custom_available = false;           // the custom folder is an existing directory
  std::optional<CloudService> desktop_cloud_service;
  std::optional<CloudService> custom_cloud_service;  // asked only when custom_available
};

// {"platform":"other","desktopPath",…,"customCloudService"} in that order.
// "platform" is "other": the interface names the file manager generically.
support::OrderedJson to_json(const DefaultFolder& folder);

// Where the rules look, asked anew at every call. From an application
// handle: its configuration directory, its Desktop folder and the cloud
// detection for its home folder; tests give their own.
struct Places {
  std::function<std::optional<fs::path>()> config_dir;
  std::function<std::optional<fs::path>()> desktop;  // the platform's Desktop, whether or not it exists
  std::function<std::optional<CloudService>(const fs::path& folder)> cloud_service;
  support::AtomicWriteSteps write_steps;  // empty: the real steps
};

Places places_of(const shell::AppHandle& app);

// The path of "default-folder.json"; nothing when the configuration
// directory is unknown.
std::optional<fs::path> default_folder_file(const Places& places);
// The stored custom folder: a non-empty "path" of a readable UTF-8 file.
std::optional<fs::path> read_custom_folder(const Places& places);
// The Desktop folder, only when it is an existing directory.
std::optional<fs::path> desktop_folder(const Places& places);

// Where the dialogs start: the custom folder when it is an existing
// directory, else the Desktop folder, else nothing.
std::optional<fs::path> dialog_directory(const Places& places);
std::optional<fs::path> dialog_directory(const shell::AppHandle& app);

// Never fails; asks the cloud detection at most twice.
DefaultFolder read_default_folder(const Places& places);

// Stores the folder (a path text) or, with nothing, {"path":null}, written
// compact through a temporary file and a rename, so a write cut short
// leaves the previous choice. Fails with kDefaultFolderUnavailable.
support::Result<void, std::string> write_custom_folder(const Places& places, const std::optional<std::string>& path);

// After the folder dialog: nothing chosen replies nothing and writes
// nothing; a choice that is not an absolute UTF-8 path of an existing
// directory fails (the previous choice stays); otherwise it is stored and
// the folder description read again.
support::Result<std::optional<DefaultFolder>, std::string> keep_chosen_folder(const Places& places,
                                                                              const shell::PathChoice& choice);

// Forgets the custom folder ({"path":null}) and reads the description again.
support::Result<DefaultFolder, std::string> reset_default_folder(const Places& places);

}  // namespace zadodad::default_folder
