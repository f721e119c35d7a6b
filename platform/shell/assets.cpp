#include "shell/assets.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include <brotli/decode.h>

namespace zadodad::shell {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::string percent_decode(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size()) {
      int hi = hex_value(path[i + 1]);
      int lo = hex_value(path[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(path[i]);
  }
  return out;
}

std::string content_type_for(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> types{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".png", "image/png"},
      {".wasm", "application/wasm"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain"},
      {".webp", "image/webp"},
  }};
  for (const auto& [ext, type] : types) {
    if (ends_with(key, ext)) return std::string(type);
  }
  return "application/octet-stream";
}

std::optional<std::vector<unsigned char>> brotli_decode(const unsigned char* data, std::size_t size) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::vector<unsigned char> out;
  std::array<unsigned char, 64 * 1024> buffer{};
  const std::uint8_t* next_in = data;
  std::size_t avail_in = size;
  for (;;) {
    std::uint8_t* next_out = buffer.data();
    std::size_t avail_out = buffer.size();
    BrotliDecoderResult result =
        BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.insert(out.end(), buffer.data(), next_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      // Trailing bytes after the stream mean the table is not what was built.
      if (avail_in != 0) return std::nullopt;
      return out;
    }
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return std::nullopt;  // error, or the stream ended early
  }
}

const EmbeddedAsset* find_asset(const AssetTable& table, std::string_view key) {
  auto it = std::lower_bound(table.assets.begin(), table.assets.end(), key,
                             [](const EmbeddedAsset& a, std::string_view k) { return a.key < k; });
  if (it == table.assets.end() || it->key != key) return nullptr;
  return &*it;
}

std::optional<AssetResponse> serve_asset(const AssetTable& table, std::string_view request_path) {
  std::string path = percent_decode(request_path);
  if (!path.empty() && path.back() == '/') path.pop_back();
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) path = "index.html";

  const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html", "/index.html"};
  for (const std::string& key : candidates) {
    const EmbeddedAsset* asset = find_asset(table, key);
    if (asset == nullptr) continue;
    auto body = brotli_decode(asset->data, asset->size);
    if (!body) return std::nullopt;
    AssetResponse response;
    response.key = key;
    response.content_type = content_type_for(key);
    response.body = std::move(*body);
    response.is_html = ends_with(key, ".html");
    return response;
  }
  return std::nullopt;
}

std::string policy_with_additions(std::string_view csp, const AssetTable& table) {
  std::string policy(csp);
  if (table.script_hashes.empty()) return policy;
  std::string extra;
  for (std::string_view hash : table.script_hashes) {
    extra += ' ';
    extra += hash;
  }
  // Append to the script-src directive; add one when the policy has none.
  std::size_t pos = policy.find("script-src");
  if (pos == std::string::npos) {
    if (!policy.empty()) policy += "; ";
    policy += "script-src 'self'" + extra;
    return policy;
  }
  std::size_t end = policy.find(';', pos);
  if (end == std::string::npos) end = policy.size();
  policy.insert(end, extra);
  return policy;
}

}  // namespace zadodad::shell
