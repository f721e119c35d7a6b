// The application's compiled-in configuration: package information, the
// window record, the content-security policy, plug-in settings, command
// permissions and the interface assets. Every value lives here once.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "app_identity/app_identity.hpp"
#include "frontend_delivery/contract.hpp"
#include "shell/config.hpp"

namespace zadodad::lib {

// The bundle identifier: names the data and configuration directories, and
// set-up checks the configuration against it.
inline constexpr std::string_view kBundleIdentifier = app_identity::kBundleIdentifier;
// The identifier the application had before; set-up takes over its folders.
inline constexpr std::string_view kFormerBundleIdentifier = app_identity::kFormerBundleIdentifier;

inline constexpr std::string_view kProductName = "Zadodad";
inline constexpr std::string_view kVersion = app_identity::kVersion;

// The host of remote interface releases (the delivery contract's origin),
// kept with the contract.
inline constexpr std::string_view kRemoteInterfaceHost = frontend_delivery::kRemoteInterfaceHost;
inline constexpr std::string_view kReleasePrefix = "/releases/";

// The maker's account broker and promotions service.
inline constexpr std::string_view kAccountBrokerApiBase = "https://accounts.zadodad.app/v1/quendal";
inline constexpr std::string_view kPromotionsApiBase = "https://promotions.zadodad.app";

// The providers' video delivery domains, allowed as media sources.
inline constexpr std::string_view kInstagramMediaDomain = "cdninstagram.com";
inline constexpr std::string_view kFacebookMediaDomain = "fbcdn.net";

// The updater's public key: base64 of a two-line minisign public key.
std::string_view compiled_update_public_key();

std::string content_security_policy();
shell::WindowConfig main_window_record();
shell::PackageInfo package_info();

// The 42 commands of the application, from the command table.
const std::vector<std::string>& application_commands();
// The shell's core default command sets ("plugin:<group>|<command>").
const std::vector<std::string>& core_default_commands();
shell::PermissionTable command_permissions();

// The compiled-in interface: web/dist when it was built, else the start-up
// page alone.
const shell::AssetTable& compiled_assets();

shell::WindowIcon default_window_icon();

// The whole configuration, with the given updater key in its settings.
shell::AppConfig build_app_config(std::string_view update_public_key);

}  // namespace zadodad::lib
