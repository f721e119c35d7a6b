#include "shell/permissions.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include "support/url.hpp"

namespace zadodad::shell {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// 1 to 5 digits without a leading zero: a port as a normalised URL writes it.
bool is_port(std::string_view text) {
  if (text.empty() || text.size() > 5 || text.front() == '0') return false;
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

std::optional<UrlParts> parse_url_parts(std::string_view url) {
  // The web view reports addresses in the form the URL Standard writes them.
  // Anything the parser would have to repair (a backslash, a tab, "0443" for
  // a port, a default port written out) is refused rather than judged by the
  // repaired form: rights are never granted on a guess.
  auto parsed = support::Url::parse(url);
  if (!parsed || parsed->href() != url || !parsed->host() || parsed->has_opaque_path()) return std::nullopt;
  UrlParts parts;
  parts.scheme = parsed->scheme();
  // As parsed: a special scheme's host is lower-cased by the parser (and the
  // href check above holds the page to that form); the host of the asset
  // scheme is opaque and compared exactly, as its page reports its origin.
  parts.host = parsed->hostname();
  if (parts.host.empty()) return std::nullopt;
  parts.has_userinfo = !parsed->username().empty() || !parsed->password().empty();
  if (parsed->port()) {
    parts.has_port = true;
    parts.port = std::to_string(*parsed->port());
  }
  std::string path = parsed->path();
  parts.path = path.empty() ? std::string(1, '/') : std::move(path);
  return parts;
}

bool is_local_page(std::string_view url) {
  auto parts = parse_url_parts(url);
  return parts && parts->scheme == kAssetScheme && parts->host == "localhost" && !parts->has_port &&
         !parts->has_userinfo;
}

std::optional<std::string> page_origin(std::string_view url) {
  auto parts = parse_url_parts(url);
  if (!parts || parts->has_userinfo) return std::nullopt;
  if (parts->has_port) {
    if (!is_port(parts->port)) return std::nullopt;
    return parts->scheme + "://" + parts->host + ":" + parts->port;
  }
  return parts->scheme + "://" + parts->host;
}

std::optional<RemotePattern> RemotePattern::parse(std::string_view pattern) {
  constexpr std::string_view prefix = "https://";
  if (pattern.substr(0, prefix.size()) != prefix || pattern.empty() || pattern.back() != '*') {
    return std::nullopt;
  }
  std::string_view rest = pattern.substr(prefix.size(), pattern.size() - prefix.size() - 1);
  std::size_t slash = rest.find('/');
  if (slash == 0 || slash == std::string_view::npos) return std::nullopt;
  std::string_view host = rest.substr(0, slash);
  std::string_view port;
  if (std::size_t colon = host.find(':'); colon != std::string_view::npos) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
    if (!is_port(port)) return std::nullopt;
  }
  if (host.empty() || host.find_first_of(":@*") != std::string_view::npos) return std::nullopt;
  std::string_view path = rest.substr(slash);
  if (path.find('*') != std::string_view::npos) return std::nullopt;
  return RemotePattern{lower(host), std::string(path), std::string(port)};
}

bool RemotePattern::matches(std::string_view url) const {
  auto parts = parse_url_parts(url);
  if (!parts || parts->scheme != "https" || parts->has_userinfo) return false;
  if (parts->host != host || parts->port != port) return false;
  return parts->path.compare(0, path_prefix.size(), path_prefix) == 0;
}

bool PermissionTable::allows(std::string_view command, std::string_view window_label, std::string_view page_url) const {
  const bool local = is_local_page(page_url);
  for (const Grant& grant : grants) {
    if (grant.commands.find(command) == grant.commands.end()) continue;
    if (grant.windows.find(window_label) == grant.windows.end()) continue;
    if (local && grant.local) return true;
    for (const RemotePattern& pattern : grant.remote) {
      if (pattern.matches(page_url)) return true;
    }
  }
  return false;
}

}  // namespace zadodad::shell
