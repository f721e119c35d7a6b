#pragma once

// The application's identities, spelled once: the bundle identifier names the
// data and configuration folders and the keyring service; the former one
// names the folders and the keyring service that earlier releases used,
// which the application takes over and never changes. The version is the
// running program's own, which the configuration reports and the update check
// compares against.

#include <string_view>

namespace zadodad::app_identity {

inline constexpr std::string_view kBundleIdentifier = "com.dirozuvo.zadodad.app";
inline constexpr std::string_view kFormerBundleIdentifier = "com.dirozuvo.vaultnest";
inline constexpr std::string_view kVersion = "1.3.0";

}  // namespace zadodad::app_identity
