#include "default_folder/default_folder_commands.hpp"

#include "runtime/runtime.hpp"

namespace zadodad::default_folder {

namespace {

// Runs the file-system work on the blocking pool, so no runtime thread
// waits on a disk or a network mount; inline when there is no runtime.
template <class F>
runtime::Awaitable<std::invoke_result_t<F&>> off_the_runtime(shell::AppHandle app, F work) {
  auto shared = app.try_state<runtime::Runtime>();
  co_return co_await runtime::run_blocking(shared ? &shared->blocking() : nullptr, std::move(work));
}

Reply unavailable() { return support::fail(std::string(kDefaultFolderUnavailable)); }

}  // namespace

runtime::Awaitable<Reply> get_default_folder(shell::AppHandle app) {
  auto work = [places = places_of(app)] { return read_default_folder(places); };
  DefaultFolder folder = co_await off_the_runtime(app, std::move(work));
  co_return to_json(folder);
}

runtime::Awaitable<Reply> pick_default_folder(shell::AppHandle app) {
  Places places = places_of(app);
  auto start = [places] { return dialog_directory(places); };
  shell::FolderDialogOptions options;
  options.start_folder = co_await off_the_runtime(app, std::move(start));
  shell::PathChoice choice = co_await shell::pick_folder(app.main_thread(), app.dialogs(), std::move(options));
  auto keep = [places, choice] { return keep_chosen_folder(places, choice); };
  auto kept = co_await off_the_runtime(app, std::move(keep));
  if (!kept.ok()) co_return support::fail(std::move(kept).error());
  if (!kept.value()) co_return support::OrderedJson(nullptr);
  co_return to_json(*kept.value());
}

runtime::Awaitable<Reply> reset_default_folder(shell::AppHandle app) {
  auto work = [places = places_of(app)] { return default_folder::reset_default_folder(places); };
  auto reset = co_await off_the_runtime(app, std::move(work));
  if (!reset.ok()) co_return support::fail(std::move(reset).error());
  co_return to_json(reset.value());
}

Reply open_default_folder(const shell::AppHandle& app) {
  std::optional<fs::path> folder = dialog_directory(app);
  if (!folder) return unavailable();
  if (app.opener().open_folder(*folder)) {
    // Gone since it was found, or there and refused by the desktop.
    std::error_code error;
    if (!fs::is_directory(*folder, error)) return unavailable();
    return support::fail(std::string(kDefaultFolderOpenFailed));
  }
  return support::OrderedJson(nullptr);
}

}  // namespace zadodad::default_folder
