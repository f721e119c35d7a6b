// export_archive_csv and preview_archive_csv_import, and the reader of the
// export's request. A previewed CSV import is applied by the interface
// through sidecar_request ("csv.apply_import"); the core keeps nothing of
// it. The behaviour lives in src/archive_backup.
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

runtime::Awaitable<CommandResult> export_archive_csv(CommandContext context) {
  auto ports = ports_of(context);
  if (!ports) co_return unexpected();
  // Every argument is read (and checked by the router) before any dialog.
  auto request = archive_backup::read_csv_export_request(context.args.value("request"));
  auto copy = cloud_folder::read_cloud_folder_warning_copy(context.args.value("cloudWarning"));
  if (!request.ok() || !copy.ok()) co_return support::fail(std::string(archive_backup::kExportFailed));
  co_return co_await archive_backup::export_archive_csv(std::move(*ports), context.args.text("requestId"),
                                                        std::move(request).value(), std::move(copy).value());
}

runtime::Awaitable<CommandResult> preview_archive_csv_import(CommandContext context) {
  auto ports = ports_of(context);
  if (!ports) co_return unexpected();
  co_return co_await archive_backup::preview_archive_csv_import(std::move(*ports), context.args.text("requestId"));
}

}  // namespace

void register_csv_commands(BodyRegistry& bodies) {
  bodies.add_record("CsvExportRequest", [](const support::Json& value) -> std::optional<std::string> {
    auto read = archive_backup::read_csv_export_request(value);
    if (read.ok()) return std::nullopt;
    return std::move(read).error();
  });
  bodies.add_task("export_archive_csv", export_archive_csv);
  bodies.add_task("preview_archive_csv_import", preview_archive_csv_import);
}

}  // namespace zadodad::commands
