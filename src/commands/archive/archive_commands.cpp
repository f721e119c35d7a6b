// export_archive_backup, preview_archive_backup_import and
// apply_archive_backup_import, and the reader of the cloud-folder warning's
// texts that the exports take. The behaviour lives in src/archive_backup.
#include "archive_backup/transfer.hpp"
#include "cloud_folder/warning_copy.hpp"
#include "commands/areas.hpp"
#include "app_runtime/app_runtime.hpp"

namespace zadodad::commands {

namespace {

std::optional<archive_backup::TransferPorts> ports_of(const CommandContext& context) {
  auto services = context.app.try_state<app_runtime::AppRuntime>();
  if (!services) return std::nullopt;
  return archive_backup::transfer_ports(context.app, services->sidecar);
}

runtime::Awaitable<CommandResult> export_archive_backup(CommandContext context) {
  auto ports = ports_of(context);
  if (!ports) co_return unexpected();
  // Read and checked by the router already.
  auto copy = cloud_folder::read_cloud_folder_warning_copy(context.args.value("cloudWarning"));
  if (!copy.ok()) co_return support::fail(std::string(archive_backup::kExportFailed));
  co_return co_await archive_backup::export_archive_backup(std::move(*ports), std::move(copy).value());
}

runtime::Awaitable<CommandResult> preview_archive_backup_import(CommandContext context) {
  auto ports = ports_of(context);
  auto pending = context.app.try_state<archive_backup::ArchiveBackupRuntime>();
  if (!ports || !pending) co_return unexpected();
  co_return co_await archive_backup::preview_archive_backup_import(std::move(*ports), std::move(pending));
}

runtime::Awaitable<CommandResult> apply_archive_backup_import(CommandContext context) {
  auto ports = ports_of(context);
  auto pending = context.app.try_state<archive_backup::ArchiveBackupRuntime>();
  if (!ports || !pending) co_return unexpected();
  co_return co_await archive_backup::apply_archive_backup_import(std::move(*ports), std::move(pending),
                                                                 context.args.text("importId"));
}

}  // namespace

void register_archive_commands(BodyRegistry& bodies) {
  bodies.add_record("CloudFolderWarningCopy", [](const support::Json& value) -> std::optional<std::string> {
    auto read = cloud_folder::read_cloud_folder_warning_copy(value);
    if (read.ok()) return std::nullopt;
    return std::move(read).error();
  });
  bodies.add_task("export_archive_backup", export_archive_backup);
  bodies.add_task("preview_archive_backup_import", preview_archive_backup_import);
  bodies.add_task("apply_archive_backup_import", apply_archive_backup_import);
}

}  // namespace zadodad::commands
