#pragma once

// The reply of `check_for_updates` and the message keys of the update
// commands.

#include "support/json.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zadodad::updater {

inline constexpr std::string_view kNotConfigured = "updates.error.notConfigured";
inline constexpr std::string_view kUnavailable = "updates.error.unavailable";
inline constexpr std::string_view kNoUpdate = "updates.error.noUpdate";
inline constexpr std::string_view kInstallFailed = "updates.error.installFailed";
inline constexpr std::string_view kOpenDownloadPageFailed = "updates.error.openDownloadPageFailed";

struct UpdateAvailable {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> published_at;  // RFC 3339 UTC, whole seconds, "Z"
};

// {"version", "notes", "publishedAt"} in that order; absent values are null.
support::OrderedJson to_json(const UpdateAvailable& update);

}  // namespace zadodad::updater
