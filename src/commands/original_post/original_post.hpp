#pragma once

// Opening a post's original page on Instagram or Threads in the user's
// browser. Only an address that passes every check is handed to the opener,
// in its normalised form; a refused address is never logged.

#include "shell/opener.hpp"
#include "support/result.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zadodad::commands::original_post {

inline constexpr std::string_view kInvalidOriginal = "archive.error.invalidOriginal";
inline constexpr std::string_view kOpenOriginalFailed = "archive.error.openOriginalFailed";
// Longest address accepted, in UTF-8 bytes.
inline constexpr std::size_t kMaxOriginalUrlBytes = 2048;

// The normalised address to open, or nothing when it is refused: longer
// than 2,048 bytes, a control character anywhere (checked before parsing,
// so a tab the parser would drop is refused too), not an absolute URL, a
// host other than one of `hosts` exactly, a query parameter named "code",
// "token" or "access_token" (after percent-decoding, in any ASCII case), or
// a scheme other than https, a port other than 443, a user name or password.
std::optional<std::string> accepted_original_url(std::string_view url, std::span<const std::string_view> hosts);

// Checks `url` as above and hands the accepted address to the opener.
// Fails with kInvalidOriginal or kOpenOriginalFailed.
support::Result<void, std::string> open_original(std::string_view url, std::span<const std::string_view> hosts,
                                                 shell::Opener& opener);

}  // namespace zadodad::commands::original_post
