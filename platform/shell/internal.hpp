// The shell's shared inner state; seen only by the shell's own sources.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.hpp"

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
};

// Checks what the shell needs of a configuration; empty when it is usable.
std::string validate_config(const AppConfig& config);

// $XDG_CACHE_HOME, or ~/.cache.
std::filesystem::path user_cache_dir();

}  // namespace zadodad::shell::detail
