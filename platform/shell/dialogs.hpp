// The file and message dialogs, free of GTK. The shell shows them on the
// main thread, attached to the main window when there is one; a task awaits
// them with the functions below without blocking the runtime or the loop.
// Cancelling a dialog, closing it or the application ending answers
// "nothing".
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/main_thread.hpp"
#include "runtime/oneshot.hpp"

namespace zadodad::shell {

// One file type: its name ("Zadodad backup") and extensions without the dot.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct SaveDialogOptions {
  std::string title;
  std::optional<FileFilter> filter;
  std::string file_name;                              // the proposed name
  std::optional<std::filesystem::path> start_folder;  // used when it is a folder
};

struct OpenDialogOptions {
  std::string title;
  std::optional<FileFilter> filter;
  std::optional<std::filesystem::path> start_folder;
};

struct FolderDialogOptions {
  std::string title;
  std::optional<std::filesystem::path> start_folder;
};

enum class MessageLevel { info, warning, error };

struct MessageDialogOptions {
  std::string title;
  std::string message;
  MessageLevel level = MessageLevel::info;
  // One to three labels, in reading order; the answer is the index of the
  // chosen one.
  std::vector<std::string> buttons;
};

using PathChoice = std::optional<std::filesystem::path>;
using ButtonChoice = std::optional<std::size_t>;

// Shows dialogs; every call on the main thread. Each `done` runs exactly
// once on the main thread: with the choice, or with nothing when the
// dialog was cancelled, closed or could not be shown.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual void save_file(SaveDialogOptions options, std::function<void(PathChoice)> done) = 0;
  virtual void open_file(OpenDialogOptions options, std::function<void(PathChoice)> done) = 0;
  virtual void pick_folder(FolderDialogOptions options, std::function<void(PathChoice)> done) = 0;
  virtual void message(MessageDialogOptions options, std::function<void(ButtonChoice)> done) = 0;
};

namespace detail {

// Posts `show` to the main thread and awaits the answer it hands to its
// callback. An answer that never comes (the loop ended first) is nothing.
template <class Choice, class Show>
runtime::Awaitable<Choice> ask_on_main(runtime::MainThreadPort& main, Show show) {
  auto [sender, receiver] = runtime::oneshot<Choice, std::exception_ptr>();
  auto shared = std::make_shared<runtime::OneShotSender<Choice, std::exception_ptr>>(std::move(sender));
  main.post([shared, show = std::move(show)]() mutable {
    show([shared](Choice choice) { shared->send(std::move(choice)); });
  });
  shared.reset();
  auto answer = co_await receiver.receive();
  if (!answer.has_value()) co_return Choice{};
  co_return std::move(answer.value());
}

}  // namespace detail

inline runtime::Awaitable<PathChoice> save_file(runtime::MainThreadPort& main, Dialogs& dialogs,
                                                SaveDialogOptions options) {
  return detail::ask_on_main<PathChoice>(main, [&dialogs, options = std::move(options)](auto done) mutable {
    dialogs.save_file(std::move(options), std::move(done));
  });
}

inline runtime::Awaitable<PathChoice> open_file(runtime::MainThreadPort& main, Dialogs& dialogs,
                                                OpenDialogOptions options) {
  return detail::ask_on_main<PathChoice>(main, [&dialogs, options = std::move(options)](auto done) mutable {
    dialogs.open_file(std::move(options), std::move(done));
  });
}

inline runtime::Awaitable<PathChoice> pick_folder(runtime::MainThreadPort& main, Dialogs& dialogs,
                                                  FolderDialogOptions options) {
  return detail::ask_on_main<PathChoice>(main, [&dialogs, options = std::move(options)](auto done) mutable {
    dialogs.pick_folder(std::move(options), std::move(done));
  });
}

inline runtime::Awaitable<ButtonChoice> message(runtime::MainThreadPort& main, Dialogs& dialogs,
                                                MessageDialogOptions options) {
  return detail::ask_on_main<ButtonChoice>(main, [&dialogs, options = std::move(options)](auto done) mutable {
    dialogs.message(std::move(options), std::move(done));
  });
}

}  // namespace zadodad::shell
