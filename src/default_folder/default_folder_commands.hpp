#pragma once

// The default folder's four commands. get, pick and reset run as tasks
// (their file and cloud checks go to the runtime's blocking pool when the
// application has a runtime, and the folder dialog is awaited on the main
// thread without holding a runtime thread); open runs on the main thread.
// Every failure is "settings.error.defaultFolderUnavailable", but for a
// folder that exists and the desktop would not open:
// "settings.error.defaultFolderOpenFailed".

#include "default_folder/default_folder.hpp"
#include "runtime/asio.hpp"
#include "shell/app.hpp"

namespace zadodad::default_folder {

using Reply = support::Result<support::OrderedJson, std::string>;

// The DefaultFolder description.
runtime::Awaitable<Reply> get_default_folder(shell::AppHandle app);
// The folder dialog, starting in dialog_directory; the description again,
// or null when the dialog was cancelled.
runtime::Awaitable<Reply> pick_default_folder(shell::AppHandle app);
// Forgets the custom folder; the description again.
runtime::Awaitable<Reply> reset_default_folder(shell::AppHandle app);
// Opens dialog_directory in the file manager (a file:// address to the
// desktop's opener); null.
Reply open_default_folder(const shell::AppHandle& app);

}  // namespace zadodad::default_folder
