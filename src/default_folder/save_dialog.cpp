#include "default_folder/save_dialog.hpp"

#include "default_folder/default_folder.hpp"
#include "runtime/runtime.hpp"
#include "shell/app.hpp"
#include "support/unicode.hpp"

namespace zadodad::default_folder {

namespace fs = std::filesystem;

runtime::Awaitable<SavePathResult> pick_save_path(SaveDialogPorts ports, cloud_folder::CloudFolderWarningCopy copy,
                                                  SaveDialogSettings settings) {
  if (!copy.is_usable()) co_return support::fail(SavePathError::unusable_copy);
  if (ports.main == nullptr || ports.dialogs == nullptr) co_return std::optional<fs::path>();
  for (;;) {
    shell::SaveDialogOptions options;
    options.filter = shell::FileFilter{settings.filter_name, settings.extensions};
    options.file_name = settings.file_name;
    // Asked anew every time: "choose another" starts over where the dialogs
    // start, not in the folder the user had picked.
    auto start = [&ports]() -> std::optional<fs::path> {
      return ports.start_folder ? ports.start_folder() : std::nullopt;
    };
    options.start_folder = co_await runtime::run_blocking(ports.blocking, std::move(start));
    shell::PathChoice chosen = co_await shell::save_file(*ports.main, *ports.dialogs, std::move(options));
    if (!chosen) co_return std::optional<fs::path>();
    // The path travels on as JSON text: bytes that are not UTF-8 would have
    // to be replaced and would then name another file.
    if (!chosen->is_absolute() || !support::is_valid_utf8(chosen->native())) {
      co_return support::fail(SavePathError::not_a_path);
    }
    const fs::path path = *chosen;
    auto detect = [&ports, &path]() -> std::optional<cloud_folder::CloudService> {
      return ports.synced_service ? ports.synced_service(path) : std::nullopt;
    };
    std::optional<cloud_folder::CloudService> service =
        co_await runtime::run_blocking(ports.blocking, std::move(detect));
    if (!service) co_return std::optional<fs::path>(path);

    shell::MessageDialogOptions warning;
    warning.title = copy.title;
    warning.message = copy.message_for(*service);
    warning.level = shell::MessageLevel::warning;
    warning.buttons = {copy.choose_another, copy.save_anyway, copy.cancel};
    shell::ButtonChoice button = co_await shell::message(*ports.main, *ports.dialogs, std::move(warning));
    if (button == std::size_t{0}) continue;
    if (button == std::size_t{1}) co_return std::optional<fs::path>(path);
    co_return std::optional<fs::path>();
  }
}

runtime::Awaitable<SavePathResult> pick_save_path(shell::AppHandle app, cloud_folder::CloudFolderWarningCopy copy,
                                                  SaveDialogSettings settings) {
  if (!copy.is_usable()) co_return support::fail(SavePathError::unusable_copy);
  // Kept for the whole loop: the blocking pool belongs to it.
  std::shared_ptr<runtime::Runtime> shared = app.try_state<runtime::Runtime>();
  // The home folder is asked once; the roots under it are rebuilt after
  // every save dialog.
  std::optional<fs::path> home = app.home_dir();
  SaveDialogPorts ports;
  ports.main = &app.main_thread();
  ports.dialogs = &app.dialogs();
  ports.start_folder = [app] { return dialog_directory(app); };
  ports.synced_service = [home](const fs::path& path) {
    return cloud_folder::save_path_synced_service(path, cloud_folder::current_canonical_roots(home));
  };
  ports.blocking = shared ? &shared->blocking() : nullptr;
  co_return co_await pick_save_path(std::move(ports), std::move(copy), std::move(settings));
}

}  // namespace zadodad::default_folder
