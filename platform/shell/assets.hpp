// The compiled-in interface: a constant table of Brotli-compressed files and
// the rules by which the shell's own scheme serves them.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zadodad::shell {

struct EmbeddedAsset {
  std::string_view key;       // "/index.html", "/assets/<file>"
  const unsigned char* data;  // one Brotli stream
  std::size_t size;
};

struct AssetTable {
  std::span<const EmbeddedAsset> assets;  // sorted by key
  // SHA-256 sources ("'sha256-…'") the shell adds to the scripts of every page.
  std::span<const std::string_view> script_hashes;
};

struct AssetResponse {
  std::string key;  // the table key that answered
  std::string content_type;
  std::vector<unsigned char> body;
  bool is_html = false;
};

// Percent-decodes a request path. Invalid escapes are kept as they are.
std::string percent_decode(std::string_view path);

// The content type for a key by its extension.
std::string content_type_for(std::string_view key);

// Decodes one Brotli stream; nullopt when it is not a complete valid stream.
std::optional<std::vector<unsigned char>> brotli_decode(const unsigned char* data, std::size_t size);

const EmbeddedAsset* find_asset(const AssetTable& table, std::string_view key);

// Resolves a request path to an asset: percent-decoded, one leading and one
// trailing "/" dropped, empty meaning "index.html"; then the path itself, the
// path + ".html", the path + "/index.html" and finally "index.html".
// nullopt when nothing (not even index.html) answers or the asset is corrupt.
std::optional<AssetResponse> serve_asset(const AssetTable& table, std::string_view request_path);

// The policy header sent with HTML: the configured policy with the table's
// script hashes added to "script-src" (nothing is added when there are none).
std::string policy_with_additions(std::string_view csp, const AssetTable& table);

}  // namespace zadodad::shell
