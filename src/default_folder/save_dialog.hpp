#pragma once

// The exports' save dialog with the cloud-folder warning.
//
//   auto picked = co_await default_folder::pick_save_path(app, copy, default_folder::kBackupSaveDialog);
//   if (!picked.ok()) co_return fail("archive.error.exportFailed");   // unusable copy, or not a path
//   if (!picked.value()) co_return null;                                // the user gave up
//   write_to(*picked.value());
//
// The loop: refuse an unusable copy before any dialog; show the save dialog
// in dialog_directory (asked anew each time, which is why the loop lives
// with the default folder); a chosen place that a cloud service syncs
// (roots rebuilt after every save dialog) shows the warning, whose first
// button opens the save dialog again, the second keeps the path and
// anything else gives up.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cloud_folder/warning_copy.hpp"
#include "runtime/asio.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/main_thread.hpp"
#include "shell/dialogs.hpp"
#include "support/result.hpp"

namespace zadodad::shell {
class AppHandle;
}  // namespace zadodad::shell

namespace zadodad::default_folder {

// What differs between the exports: the file type and the proposed name.
struct SaveDialogSettings {
  std::string filter_name;
  std::vector<std::string> extensions;
  std::string file_name;
};

inline const SaveDialogSettings kBackupSaveDialog{"Zadodad backup", {"json"}, "zadodad.backup.json"};
inline const SaveDialogSettings kCsvSaveDialog{"CSV", {"csv"}, "zadodad.csv"};

enum class SavePathError {
  unusable_copy,  // the warning texts fail is_usable; no dialog was shown
  not_a_path,     // the answer is not an absolute path in UTF-8 (it could not be sent on)
};

// A path to write, nothing (the user gave up), or a failure. Both failures
// are "archive.error.exportFailed" to the exports.
using SavePathResult = support::Result<std::optional<std::filesystem::path>, SavePathError>;

// What the loop talks to. From an application handle: its main thread and
// dialogs, dialog_directory, and the cloud detection for the home folder
// asked once, run on the runtime's blocking pool.
struct SaveDialogPorts {
  runtime::MainThreadPort* main = nullptr;
  shell::Dialogs* dialogs = nullptr;
  // Where each save dialog starts; asked before every save dialog.
  std::function<std::optional<std::filesystem::path>()> start_folder;
  // The service that syncs a path about to be written, from roots built anew.
  std::function<std::optional<cloud_folder::CloudService>(const std::filesystem::path&)> synced_service;
  // Where start_folder and synced_service run; inline when null.
  runtime::BlockingPool* blocking = nullptr;
};

runtime::Awaitable<SavePathResult> pick_save_path(SaveDialogPorts ports, cloud_folder::CloudFolderWarningCopy copy,
                                                  SaveDialogSettings settings);
runtime::Awaitable<SavePathResult> pick_save_path(shell::AppHandle app, cloud_folder::CloudFolderWarningCopy copy,
                                                  SaveDialogSettings settings);

}  // namespace zadodad::default_folder
