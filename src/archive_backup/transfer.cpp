/*
 * Runs the backup and CSV file commands as coroutines over a TransferPorts bundle. Each command
 * picks a path through a dialog (choose_file for imports, choose_save_path for exports), turns it
 * into text with path_text, builds a JSON payload and sends it to the worker. A dialog the user
 * leaves yields a JSON null reply, not a failure. Backup import takes two calls: the preview
 * stores the chosen path and the worker's checksum in ArchiveBackupRuntime under a fresh UUID, and
 * the apply takes them back out before it sends anything. transfer_ports builds the bundle from
 * the application handle.
 */
#include "archive_backup/transfer.hpp"

#include "default_folder/default_folder.hpp"
#include "runtime/runtime.hpp"
#include "shell/app.hpp"
#include "support/unicode.hpp"
#include "support/uuid.hpp"

namespace zadodad::archive_backup {

namespace fs = std::filesystem;
using support::fail;
using support::Json;
using support::OrderedJson;

namespace {

// Wraps a message key as a failing Reply.
Reply failure(std::string_view key) { return fail(std::string(key)); }

// The reply for a user who gave up at the dialog.
Reply null_reply() { return OrderedJson(nullptr); }

// The path as the JSON text the worker gets: only an absolute path whose
// bytes are valid UTF-8 (anything else would reach the worker as another
// file's name).
std::optional<std::string> path_text(const fs::path& path) {
  // A relative path or one with invalid UTF-8 bytes gives nothing; otherwise the native bytes are
  // returned unchanged.
  if (!path.is_absolute() || !support::is_valid_utf8(path.native())) return std::nullopt;
  return path.native();
}

runtime::Awaitable<std::optional<fs::path>> start_folder(const TransferPorts& ports) {
  // Without a dialog_directory the dialog opens with no start folder.
  if (!ports.dialog_directory) co_return std::nullopt;
  co_return co_await runtime::run_blocking(ports.blocking, ports.dialog_directory);
}

// The one-file open dialog with the file type, no title and no proposed name.
runtime::Awaitable<shell::PathChoice> choose_file(const TransferPorts& ports,
                                                  const default_folder::SaveDialogSettings& type) {
  // A missing main-thread port or dialogs is treated like a cancelled dialog, so callers reply
  // null.
  if (ports.main == nullptr || ports.dialogs == nullptr) co_return std::nullopt;
  shell::OpenDialogOptions options;
  options.filter = shell::FileFilter{type.filter_name, type.extensions};
  options.start_folder = co_await start_folder(ports);
  co_return co_await shell::open_file(*ports.main, *ports.dialogs, std::move(options));
}

// The save loop's answer: a path as text, nothing (gave up) or the export's failure.
runtime::Awaitable<support::Result<std::optional<std::string>, std::string>> choose_save_path(
    const TransferPorts& ports, cloud_folder::CloudFolderWarningCopy copy,
    const default_folder::SaveDialogSettings& settings) {
  // Without a picker the export counts as given up, not failed.
  if (!ports.pick_save_path) co_return std::optional<std::string>();
  auto picked = co_await ports.pick_save_path(std::move(copy), settings);
  // Any picker failure becomes the export failure key, whatever its own error was.
  if (!picked.ok()) co_return fail(std::string(kExportFailed));
  if (!picked.value()) co_return std::optional<std::string>();
  auto text = path_text(*picked.value());
  // The worker is never asked with a path that path_text refuses.
  if (!text) co_return fail(std::string(kExportFailed));
  co_return std::optional<std::string>(std::move(*text));
}

runtime::Awaitable<Reply> ask_worker(const TransferPorts& ports, std::string id, std::string operation, Json payload) {
  auto reply = co_await ports.sidecar.request(std::move(id), std::move(operation), std::move(payload));
  // Bridge and worker errors keep the key map_sidecar_error gives; a success is wrapped as
  // OrderedJson.
  if (!reply.ok()) co_return fail(sidecar::map_sidecar_error(reply.error()));
  co_return OrderedJson(std::move(reply).value());
}

}  // namespace

TransferPorts transfer_ports(const shell::AppHandle& app, sidecar::SidecarManager bridge) {
  TransferPorts ports(std::move(bridge));
  ports.keep_alive = app.try_state<runtime::Runtime>();
  ports.main = &app.main_thread();
  ports.dialogs = &app.dialogs();
  // Captures the app handle by value, so the callable can run after transfer_ports returns.
  ports.dialog_directory = [app] { return default_folder::dialog_directory(app); };
  ports.blocking = ports.keep_alive ? &ports.keep_alive->blocking() : nullptr;
  ports.pick_save_path = [app](cloud_folder::CloudFolderWarningCopy copy, default_folder::SaveDialogSettings settings) {
    return default_folder::pick_save_path(app, std::move(copy), std::move(settings));
  };
  return ports;
}

runtime::Awaitable<Reply> export_archive_backup(TransferPorts ports, cloud_folder::CloudFolderWarningCopy copy) {
  auto chosen = co_await choose_save_path(ports, std::move(copy), default_folder::kBackupSaveDialog);
  if (!chosen.ok()) co_return fail(std::move(chosen).error());
  if (!chosen.value()) co_return null_reply();
  // Each export gets a fresh request id; if a UUID cannot be made, the export fails before the
  // worker is asked.
  auto request_id = support::try_new_uuid_v4();
  if (!request_id) co_return failure(kExportFailed);
  // Built before the co_await: g++ 12 cannot keep a braced list alive across one.
  Json payload = Json::object();
  payload["path"] = std::move(*chosen.value());
  co_return co_await ask_worker(ports, std::move(*request_id), std::string("archive.export_backup"),
                                std::move(payload));
}

runtime::Awaitable<Reply> preview_archive_backup_import(TransferPorts ports,
                                                        std::shared_ptr<ArchiveBackupRuntime> pending) {
  // The open dialog reuses the backup save settings for its file type filter.
  shell::PathChoice chosen = co_await choose_file(ports, default_folder::kBackupSaveDialog);
  if (!chosen) co_return null_reply();
  auto text = path_text(*chosen);
  if (!text) co_return failure(kImportFailed);
  auto request_id = support::try_new_uuid_v4();
  if (!request_id) co_return failure(kImportFailed);
  Json payload = Json::object();
  payload["path"] = *text;
  // Calls the bridge directly instead of ask_worker because the reply must stay plain Json while
  // its checksum is read.
  auto reply = co_await ports.sidecar.request(std::move(*request_id), std::string("archive.preview_backup_import"),
                                              std::move(payload));
  if (!reply.ok()) co_return fail(sidecar::map_sidecar_error(reply.error()));
  Json preview = std::move(reply).value();
  // A reply that is not an object maps to end(), so the test below fails without calling find on
  // it.
  const auto checksum = preview.is_object() ? preview.find("checksum") : preview.end();
  // A missing or malformed checksum fails the import and stores nothing.
  if (checksum == preview.end() || !is_backup_checksum(*checksum)) co_return failure(kImportFailed);

  // A second UUID, separate from the request id, names the stored entry the apply will ask for.
  auto import_id = support::try_new_uuid_v4();
  if (!import_id) co_return failure(kImportFailed);
  // Stores the chosen path itself, not its text, together with the checksum in the letter case the
  // worker gave.
  auto stored = pending->store(*import_id, std::move(*chosen), checksum->get<std::string>());
  // A full table or a broken lock fails the preview; the worker's preview is thrown away.
  if (!stored.ok()) co_return fail(std::move(stored).error());
  OrderedJson answer = OrderedJson::object();
  answer["importId"] = std::move(*import_id);
  answer["preview"] = OrderedJson(std::move(preview));
  co_return answer;
}

runtime::Awaitable<Reply> apply_archive_backup_import(TransferPorts ports,
                                                      std::shared_ptr<ArchiveBackupRuntime> pending,
                                                      std::string import_id) {
  // The entry is taken before any other check, so a failure below still uses up the id.
  auto entry = pending->take(import_id);
  if (!entry.ok()) co_return fail(std::move(entry).error());
  // Stored only after the same check at preview.
  auto text = path_text(entry.value().path);
  if (!text) co_return failure(kImportFailed);
  auto request_id = support::try_new_uuid_v4();
  if (!request_id) co_return failure(kImportFailed);
  Json payload = Json::object();
  // The checksum goes back to the worker exactly as the preview stored it.
  payload["checksum"] = std::move(entry.value().checksum);
  payload["path"] = std::move(*text);
  co_return co_await ask_worker(ports, std::move(*request_id), std::string("archive.apply_backup_import"),
                                std::move(payload));
}

runtime::Awaitable<Reply> export_archive_csv(TransferPorts ports, std::string request_id, CsvExportRequest request,
                                             cloud_folder::CloudFolderWarningCopy copy) {
  // CSV export uses the CSV dialog settings and the interface's request id; no UUID is made here.
  auto chosen = co_await choose_save_path(ports, std::move(copy), default_folder::kCsvSaveDialog);
  if (!chosen.ok()) co_return fail(std::move(chosen).error());
  if (!chosen.value()) co_return null_reply();
  Json payload = Json::object();
  payload["path"] = std::move(*chosen.value());
  // Filter, zone, sort and grouping pass through unchanged, and the worker judges them.
  payload["filter"] = std::move(request.filter);
  payload["timezone"] = std::move(request.timezone);
  payload["sort"] = std::move(request.sort);
  payload["grouping"] = std::move(request.grouping);
  co_return co_await ask_worker(ports, std::move(request_id), std::string("csv.export"), std::move(payload));
}

runtime::Awaitable<Reply> preview_archive_csv_import(TransferPorts ports, std::string request_id) {
  // The open dialog reuses the CSV save settings for its file type filter.
  shell::PathChoice chosen = co_await choose_file(ports, default_folder::kCsvSaveDialog);
  if (!chosen) co_return null_reply();
  auto text = path_text(*chosen);
  if (!text) co_return failure(kImportFailed);
  Json payload = Json::object();
  // This operation names its path "sourcePath", not "path".
  payload["sourcePath"] = std::move(*text);
  co_return co_await ask_worker(ports, std::move(request_id), std::string("csv.preview_import"), std::move(payload));
}

}  // namespace zadodad::archive_backup
