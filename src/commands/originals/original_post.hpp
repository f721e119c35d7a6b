#pragma once

// Opening a post's original page on Instagram or Threads in the user's
// browser. Only an address that passes every check is handed to the opener,
// in its normalised form; a refused address is never logged.

#include "shell/opener.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zadodad::commands::originals {

inline constexpr std::string_view kInvalidOriginal = "archive.error.invalidOriginal";
inline constexpr std::string_view kOpenOriginalFailed = "archive.error.openOriginalFailed";
// Longest address accepted, in UTF-8 bytes.
inline constexpr std::size_t kMaxOriginalUrlBytes = 2048;

// The public web hosts of Instagram and Threads, each with and without
// "www.": the only hosts whose original posts the app opens. They live in
// data/original-post-hosts.json, the one copy the core and the interface
// both read; the build compiles its bytes into the program.
std::string_view original_post_hosts_json();

// Reads a host list text: an object of platform names, each holding an array
// of host names. Every host of every platform, in file order; a value of any
// other shape, or an empty host, is an error.
support::Result<std::vector<std::string>, support::JsonError> read_original_post_hosts(std::string_view text);

// The compiled-in hosts, read on first use and kept. A list that does not
// read (a broken build) leaves no host, so nothing opens.
std::span<const std::string_view> original_post_hosts();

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

}  // namespace zadodad::commands::originals
