// The shell's shared inner state; seen only by the shell's own sources.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/dialogs.hpp"
#include "shell/menu.hpp"
#include "shell/opener.hpp"

typedef struct _GMainLoop GMainLoop;
typedef struct _WebKitWebContext WebKitWebContext;

namespace zadodad::shell::detail {

struct AppCore {
  AppConfig config;
  std::string html_policy;
  std::string channel_token;              // known to the top frame's client only; never logged
  std::vector<std::uint8_t> icon_pixels;  // kept alive for the window icons
  std::shared_ptr<StateStore> state;
  std::vector<std::unique_ptr<Plugin>> plugins;
  SetupHook setup;
  InvokeHandler invoke;
  MainThread main;                                    // constructed on the building thread
  std::vector<std::shared_ptr<WindowState>> windows;  // main thread only
  WebKitWebContext* context = nullptr;
  WebKitWebContext* ephemeral_context = nullptr;
  GMainLoop* loop = nullptr;
  bool running = false;
  int exit_code = 0;
  std::weak_ptr<AppCore> self;
  std::unique_ptr<Dialogs> dialogs;
  std::unique_ptr<Opener> opener;
  std::vector<void*> open_dialogs;  // GtkDialog*, main thread
  std::optional<Menu> menu;         // the application's menu bar
  std::vector<MenuEventHandler> menu_handlers;
  std::vector<std::string> arguments;                    // as the process was started
  std::optional<std::filesystem::path> start_directory;  // the working directory at start
  bool automation = false;  // WebKit automation allowed (test builds started with --automation)
};

// Checks what the shell needs of a configuration; empty when it is usable.
std::string validate_config(const AppConfig& config);

// $XDG_CACHE_HOME when absolute, else ~/.cache; nothing (and `error` says
// why) when the home folder is unknown.
std::optional<std::filesystem::path> user_cache_home(std::string* error);

// user_cache_home, or /tmp when the home folder is unknown.
std::filesystem::path user_cache_dir();

}  // namespace zadodad::shell::detail
