#pragma once

// The application's identities, spelled once: the bundle identifier names the
// data and configuration folders and the keyring service; the former one
// names the folders and the keyring service that earlier releases used,
// which the application takes over and never changes.

#include <string_view>

namespace zadodad::app_identity {

inline constexpr std::string_view kBundleIdentifier = "com.dirozuvo.zadodad.app";
inline constexpr std::string_view kFormerBundleIdentifier = "com.dirozuvo.vaultnest";

}  // namespace zadodad::app_identity
