/*
 * Builds the shell's application configuration: product identity and package details, the main
 * window, the content security policy, plugin settings, the command permission table, the asset
 * table and the window icon. build_app_config assembles these from the smaller builders here, and
 * each builder can also be called alone. The command lists are computed once into function-local
 * statics and returned by reference. command_permissions grants every listed command to both a
 * local grant and a remote grant for the main window.
 */
#include "lib/app_config.hpp"

#include "commands/table.hpp"
#include "updater/service.hpp"

#include <cstdint>

namespace zadodad::lib {

// Forwards to the updater. build_app_config does not call this; it takes its key as an argument.
std::string_view compiled_update_public_key() { return updater::compiled_update_public_key(); }

std::string content_security_policy() {
  std::string media =
      "media-src https://*." + std::string(kInstagramMediaDomain) + " https://*." + std::string(kFacebookMediaDomain);
  // Directives are joined by "; ". The adjacent literals join at compile time, and the + operators
  // splice in the media directive just before connect-src.
  return "default-src 'self'; "
         "script-src 'self' 'wasm-unsafe-eval'; "
         "style-src 'self' 'unsafe-inline'; "
         "img-src 'self' asset: http://asset.localhost https: data:; " +
         media +
         "; "
         "connect-src 'self' ipc: http://ipc.localhost";
}

shell::WindowConfig main_window_record() {
  shell::WindowConfig window;
  // The label "main" is the window name command_permissions grants to, so renaming it here means
  // changing both grants too.
  window.label = "main";
  window.create = false;
  window.url = "index.html";
  window.title = std::string(kProductName);
  window.width = 1440;
  window.height = 900;
  window.min_width = 390;
  window.min_height = 640;
  window.center = false;
  window.zoom_hotkeys_enabled = false;
  window.incognito = false;
  return window;
}

shell::PackageInfo package_info() {
  // The five strings are passed by position and must follow shell::PackageInfo's member order.
  return {std::string(kProductName), std::string(kVersion), "Dirozuvo",
          "Private local archive for Instagram and Threads posts", "zadodad"};
}

const std::vector<std::string>& application_commands() {
  // Computed on the first call and then shared, so every caller sees the same list.
  static const std::vector<std::string> commands = commands::command_names();
  return commands;
}

const std::vector<std::string>& core_default_commands() {
  // The lambda runs once. Each name becomes "plugin:<group>|<name>", so group "event" with "emit"
  // gives "plugin:event|emit".
  static const std::vector<std::string> commands = [] {
    const std::vector<std::pair<std::string, std::vector<std::string>>> groups = {
        {"app",
         {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
          "version", "shell_version"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"menu",
         {"append",
          "create_default",
          "get",
          "insert",
          "is_checked",
          "is_enabled",
          "items",
          "new",
          "popup",
          "prepend",
          "remove",
          "remove_at",
          "set_accelerator",
          "set_as_app_menu",
          "set_as_help_menu_for_nsapp",
          "set_as_window_menu",
          "set_as_windows_menu_for_nsapp",
          "set_checked",
          "set_enabled",
          "set_icon",
          "set_text",
          "text"}},
        {"path",
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
        {"resources", {"close"}},
        {"tray",
         {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
          "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
        {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
        {"window", {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
                    "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
                    "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
                    "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
                    "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
                    "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
                    "scale_factor",       "scene_identifier",   "theme",           "title"}},
    };
    std::vector<std::string> out;
    for (const auto& [group, names] : groups) {
      for (const auto& name : names) out.push_back("plugin:" + group + "|" + name);
    }
    return out;
  }();
  return commands;
}

shell::PermissionTable command_permissions() {
  // There are two grants for the same window: local covers bundled content, and remote covers the
  // release origin.
  shell::Grant local;
  local.windows = {"main"};
  local.local = true;
  shell::Grant remote;
  remote.windows = {"main"};
  // The delivery contract's origin (a loopback stand-in in test builds).
  if (auto pattern =
          shell::RemotePattern::parse(frontend_delivery::remote_origin() + std::string(kReleasePrefix) + "*")) {
    // If the pattern fails to parse, the remote grant still carries every command but has no
    // origin.
    remote.remote.push_back(std::move(*pattern));
  }
  // Both grants receive the same commands, application commands first and then the plugin
  // defaults.
  for (const auto* list : {&application_commands(), &core_default_commands()}) {
    for (const std::string& command : *list) {
      local.commands.insert(command);
      remote.commands.insert(command);
    }
  }
  shell::PermissionTable table;
  table.grants.push_back(std::move(local));
  table.grants.push_back(std::move(remote));
  return table;
}

shell::WindowIcon default_window_icon() {
  static constexpr std::uint8_t pixels[] = {
#include "icons/window_icon_rgba.inc"
  };
  // The icon is declared 32 by 32, and the bytes are copied into a vector the returned icon owns.
  return {32, 32, std::vector<std::uint8_t>(std::begin(pixels), std::end(pixels))};
}

// The update key comes from the caller rather than from compiled_update_public_key.
shell::AppConfig build_app_config(std::string_view update_public_key) {
  shell::AppConfig config;
  config.product_name = std::string(kProductName);
  config.version = std::string(kVersion);
  config.identifier = std::string(kBundleIdentifier);
  config.package = package_info();
  config.windows = {main_window_record()};
  config.security.csp = content_security_policy();
  config.security.freeze_prototype = false;
  // Deep links use the "zadodad" scheme on desktop. The updater gets an empty endpoints array, the
  // given public key, and requireSignedVersion set to true.
  config.plugins = {
      {"deep-link", {{"desktop", {{"schemes", {"zadodad"}}}}}},
      {"updater",
       {{"endpoints", nlohmann::ordered_json::array()},
        {"pubkey", std::string(update_public_key)},
        {"requireSignedVersion", true}}},
  };
  config.permissions = command_permissions();
  // Only a pointer is stored, so the object compiled_assets returns must outlive the config.
  config.assets = &compiled_assets();
  config.default_window_icon = default_window_icon();
  return config;
}

}  // namespace zadodad::lib
