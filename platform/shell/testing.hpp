// Hooks for the shell's own GUI tests: running script in a page, loading a
// page at a chosen address, snapshots and window geometry. Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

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
void request_size(const WebviewWindow& window, int width, int height);
bool window_position_is_default(const WebviewWindow& window);
bool developer_tools_enabled(const WebviewWindow& window);
bool storage_is_persistent(const WebviewWindow& window, std::string* data_directory);
std::string window_title(const WebviewWindow& window);

bool is_loading(const WebviewWindow& window);

// One blocking iteration of the default main context.
void iterate_main_loop();

// Lets the window's web context accept this certificate (a PEM file) for
// the host, as a loopback HTTPS fake's own certificate.
bool allow_tls_certificate(const WebviewWindow& window, const std::string& pem_file, const std::string& host);

}  // namespace zadodad::shell::testing
