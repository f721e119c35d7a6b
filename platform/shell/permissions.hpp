// The command permission table the shell checks before any invoke handler
// sees a call: which commands a window may call, from its own pages and from
// remote pages matched by a URL pattern.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zadodad::shell {

// The scheme the shell serves its compiled-in pages from; the internal origin
// is "<kAssetScheme>://localhost".
inline constexpr std::string_view kAssetScheme = "zadodad-app";

// The parts of an absolute URL the permission check needs. Only plain,
// already normalised URLs parse (as the web view reports them).
struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case
  bool has_userinfo = false;
  bool has_port = false;
  std::string port;  // as written, when has_port
  std::string path;  // begins with "/"
};
std::optional<UrlParts> parse_url_parts(std::string_view url);

// True for a page of the shell's own origin: the asset scheme, host
// "localhost", no port and no user information.
bool is_local_page(std::string_view url);

// "<scheme>://<host>[:<port>]" of a page without user information, as a
// document on it reports its origin; nullopt otherwise. Rights still come
// only from the table, whose patterns name any port they admit.
std::optional<std::string> page_origin(std::string_view url);

// A remote page pattern: "https://" + host (and ":" + port, for a loopback
// stand-in in tests) + path prefix ("/releases/" with "*" meaning anything
// after it). A page matches only with exactly that port, or none.
struct RemotePattern {
  std::string host;
  std::string path_prefix;
  std::string port;  // empty: the page must give no port
  bool matches(std::string_view url) const;
  // Reads "https://host[:port]/prefix*"; nullopt for any other form.
  static std::optional<RemotePattern> parse(std::string_view pattern);
};

struct Grant {
  std::set<std::string, std::less<>> commands;
  std::set<std::string, std::less<>> windows;
  bool local = false;                 // the shell's own pages
  std::vector<RemotePattern> remote;  // remote pages
};

struct PermissionTable {
  std::vector<Grant> grants;
  // Allowed when some grant names the command and the window, and the page is
  // local under a local grant or matches one of its remote patterns.
  bool allows(std::string_view command, std::string_view window_label, std::string_view page_url) const;
};

}  // namespace zadodad::shell
