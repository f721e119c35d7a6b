#pragma once

// The backup and CSV file commands: a native dialog chooses the file, the
// archive worker writes or reads it, and its result goes back unchanged.
// The interface never names a path: the worker operations that take one are
// refused by sidecar_request and sent only from here.
//
//   auto ports = archive_backup::transfer_ports(app, app_runtime.sidecar);
//   co_return co_await archive_backup::export_archive_backup(std::move(ports), copy);
//
// A path travels to the worker as JSON text. On Linux a file name is bytes:
// a dialog answer that is not an absolute path in valid UTF-8 could only be
// sent with its bytes replaced, naming another file, so it fails with the
// command's own key ("archive.error.exportFailed" / "archive.error.importFailed")
// and the worker is never asked. Bridge and worker failures pass through
// map_sidecar_error unchanged.

#include "archive_backup/csv_request.hpp"
#include "archive_backup/pending_imports.hpp"
#include "default_folder/save_dialog.hpp"
#include "runtime/asio.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/main_thread.hpp"
#include "shell/dialogs.hpp"
#include "sidecar/manager.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zadodad::shell {
class AppHandle;
}  // namespace zadodad::shell

namespace zadodad::runtime {
class Runtime;
}  // namespace zadodad::runtime

namespace zadodad::archive_backup {

// A command's reply, or its failure: one message key.
using Reply = support::Result<support::OrderedJson, std::string>;

using SavePathPicker = std::function<runtime::Awaitable<default_folder::SavePathResult>(
    cloud_folder::CloudFolderWarningCopy copy, default_folder::SaveDialogSettings settings)>;

// What the commands talk to.
struct TransferPorts {
  explicit TransferPorts(sidecar::SidecarManager bridge) : sidecar(std::move(bridge)) {}

  sidecar::SidecarManager sidecar;
  // The open dialogs: shown on `main` through `dialogs`, starting where
  // `dialog_directory` says (asked on `blocking`, inline when null).
  runtime::MainThreadPort* main = nullptr;
  shell::Dialogs* dialogs = nullptr;
  std::function<std::optional<std::filesystem::path>()> dialog_directory;
  runtime::BlockingPool* blocking = nullptr;
  // The exports' save dialog with the cloud-folder warning.
  SavePathPicker pick_save_path;
  // Keeps the blocking pool's runtime alive while a command runs.
  std::shared_ptr<runtime::Runtime> keep_alive;
};

// From the application: its main thread and dialogs, dialog_directory,
// default_folder::pick_save_path and the runtime's blocking pool.
TransferPorts transfer_ports(const shell::AppHandle& app, sidecar::SidecarManager bridge);

// Save dialog with "Zadodad backup", then "archive.export_backup" {path}
// under a new request id. Null when the user gave up.
runtime::Awaitable<Reply> export_archive_backup(TransferPorts ports, cloud_folder::CloudFolderWarningCopy copy);

// Open dialog, "archive.preview_backup_import" {path}; a reply whose
// "checksum" is a valid one is kept under a new import id. Replies
// {"importId", "preview"}; null when the user gave up.
runtime::Awaitable<Reply> preview_archive_backup_import(TransferPorts ports,
                                                        std::shared_ptr<ArchiveBackupRuntime> pending);

// Takes the pending import (once) and sends "archive.apply_backup_import"
// {checksum, path}.
runtime::Awaitable<Reply> apply_archive_backup_import(TransferPorts ports,
                                                      std::shared_ptr<ArchiveBackupRuntime> pending,
                                                      std::string import_id);

// Save dialog with "CSV", then "csv.export" {filter, grouping, path, sort,
// timezone} under the interface's request id, so cancel_sidecar_request
// with that id cancels it. The bridge checks the id after the dialog.
runtime::Awaitable<Reply> export_archive_csv(TransferPorts ports, std::string request_id, CsvExportRequest request,
                                             cloud_folder::CloudFolderWarningCopy copy);

// Open dialog for CSV files, then "csv.preview_import" {sourcePath} under the
// interface's request id.
runtime::Awaitable<Reply> preview_archive_csv_import(TransferPorts ports, std::string request_id);

}  // namespace zadodad::archive_backup
