// Hooks for the shell's own GUI tests: running script in a page, loading a
// page at a chosen address, snapshots, window geometry, answering dialogs
// and pressing menu shortcuts. Main thread only. They live in the library
// zadodad_shell_testing, which only test binaries link.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/app.hpp"

namespace zadodad::shell::testing {

// Runs body as an async function in the page; the callback gets the JSON of
// its (awaited) result, or nullopt and the error text.
using EvalCallback = std::function<void(std::optional<std::string> json, std::string error)>;
void evaluate(const WebviewWindow& window, const std::string& body, EvalCallback done);

// Shows html as if it had been loaded from base_uri.
void load_html(const WebviewWindow& window, const std::string& html, const std::string& base_uri);

void snapshot_png(const WebviewWindow& window, const std::string& path, std::function<void(bool)> done);

std::pair<int, int> window_size(const WebviewWindow& window);
// The work area of the monitor the shell sizes new windows for.
std::pair<int, int> work_area(const WebviewWindow& window);
void request_size(const WebviewWindow& window, int width, int height);
bool window_position_is_default(const WebviewWindow& window);
bool developer_tools_enabled(const WebviewWindow& window);
bool storage_is_persistent(const WebviewWindow& window, std::string* data_directory);
std::string window_title(const WebviewWindow& window);

bool is_loading(const WebviewWindow& window);

// One blocking iteration of the default main context.
void iterate_main_loop();
// Turns the main loop until done() holds.
void spin_until(const std::function<bool()>& done);
// evaluate, waited for while the main loop turns: the result's JSON, or
// nullopt and the error text in *error.
std::optional<std::string> evaluate_and_wait(const WebviewWindow& window, const std::string& body,
                                             std::string* error = nullptr);

// Lets the window's web context accept this certificate (a PEM file) for
// the host, as a loopback HTTPS fake's own certificate.
bool allow_tls_certificate(const WebviewWindow& window, const std::string& pem_file, const std::string& host);

// Dialogs the shell shows right now.
std::size_t open_dialog_count(const AppHandle& app);
// The first open dialog's title (a message dialog's main text).
std::string dialog_title(const AppHandle& app);
// Answer every open dialog as the user would: cancel it, or press a message
// dialog's button. False when no dialog was open.
bool cancel_dialogs(const AppHandle& app);
bool press_button(const AppHandle& app, std::size_t index);

// The folder the first open file dialog shows (it settles a moment after
// the dialog opens or changes folder); nothing without a file dialog.
std::optional<std::filesystem::path> dialog_folder(const AppHandle& app);
// Answers the first open file dialog as the user would with `path`: a
// folder dialog is accepted in that folder, a save dialog gets the path's
// folder and its last component as the typed name, an open dialog selects
// it; then the accept button. When the file chooser asks whether to
// replace a file, `replace` answers it and its question's text goes to
// *question. False when no file dialog was open.
bool accept_file_dialog(const AppHandle& app, const std::filesystem::path& path, bool replace = false,
                        std::string* question = nullptr);
// Puts a stand-in in place of the desktop's file and message dialogs (a
// scripted host); returns the one it replaces.
std::unique_ptr<Dialogs> replace_dialogs(const AppHandle& app, std::unique_ptr<Dialogs> dialogs);
// Puts a stand-in in place of the desktop's opener (a recording one);
// returns the one it replaces.
std::unique_ptr<Opener> replace_opener(const AppHandle& app, std::unique_ptr<Opener> opener);

// Presses a shortcut ("Ctrl+,") in the window's shortcut group, as GTK does
// for a key press before the focused widget sees it; true when something
// acted on it.
bool activate_accelerator(const WebviewWindow& window, std::string_view accelerator);
// The window's menu bar as shown: per top-level entry its label, then its
// items' labels ("-" for a separator).
std::vector<std::vector<std::string>> menu_labels(const WebviewWindow& window);

}  // namespace zadodad::shell::testing
