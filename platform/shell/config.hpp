// The application's build-time configuration as the shell reads it: package
// information, window records, the content-security policy, plug-in settings,
// command permissions and the compiled-in assets. Free of GTK so the core can
// build and test it without a display.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/assets.hpp"
#include "shell/permissions.hpp"

namespace zadodad::shell {

// One window the application may open. Only the settings this shell acts on
// are modelled; everything else keeps the desktop's own behaviour.
struct WindowConfig {
  std::string label;
  bool create = true;  // built by the shell before the set-up hook runs
  std::string url;     // an application path, served from the asset table
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<int> min_width;
  std::optional<int> min_height;
  std::optional<int> max_width;
  std::optional<int> max_height;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  bool center = false;
  bool fullscreen = false;
  bool maximized = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool zoom_hotkeys_enabled = false;
  bool incognito = false;  // false: web storage persists across restarts
  bool javascript_disabled = false;
  // Unset: developer tools follow the build type (debug builds only).
  std::optional<bool> devtools;
};

struct PackageInfo {
  std::string name;
  std::string version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct SecurityConfig {
  std::string csp;  // sent as a response header on every HTML asset
  bool freeze_prototype = false;
};

struct PluginSetting {
  std::string name;
  nlohmann::ordered_json settings;
};

// The 32x32 RGBA window icon (row-major, 4 bytes a pixel).
struct WindowIcon {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  PackageInfo package;
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  std::vector<PluginSetting> plugins;
  PermissionTable permissions;
  const AssetTable* assets = nullptr;
  WindowIcon default_window_icon;
};

// The first window record with the label, or nullptr.
const WindowConfig* find_window(const AppConfig& config, std::string_view label);

}  // namespace zadodad::shell
