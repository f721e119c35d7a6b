#pragma once

// A URL parser and serializer that follows the WHATWG URL Standard, so that
// every address the core checks is read the same way a browser reads it.
//
// Input is UTF-8; invalid UTF-8 sequences are read as U+FFFD, the way a
// browser turns a byte string into text. Setters are not provided: a URL is
// built by parsing text, optionally against a base.
//
// Limitation: domain names are only accepted in ASCII. A host that needs the
// IDNA mapping (a non-ASCII character, also after percent-decoding) or that
// has a label starting with "xn--" (which would need Punycode validation) is
// refused as a parse failure. Refusing is the safe side for every caller here:
// none of the addresses the application trusts uses such a host.
//
// Two revisions of the URL Standard that Node 20 (the test oracle) predates
// are followed: "^" in a path is written "%5E", and in an opaque path a space
// directly before the query or fragment is written "%20" ("data:a ?b" is
// "data:a%20?b"); other spaces of an opaque path stay spaces.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zadodad::support {

enum class HostKind {
  Domain,  // an ASCII domain, lower-cased
  Ipv4,    // an IPv4 address in any of its number forms, kept as one number
  Ipv6,    // an IPv6 address written in brackets
  Opaque,  // the host of a non-special scheme, percent-encoded but otherwise as written
  Empty,   // the empty host ("file:///x", "foo://")
};

struct Host {
  HostKind kind = HostKind::Empty;
  std::string text;                     // Domain or Opaque: the host as serialized
  std::uint32_t ipv4 = 0;               // Ipv4: the address, most significant byte first
  std::array<std::uint16_t, 8> ipv6{};  // Ipv6: the eight pieces

  // "example.com", "127.0.0.1", "[::1]", "" for the empty host.
  std::string serialize() const;
  bool operator==(const Host&) const = default;
};

// The origin of a URL: a (scheme, host, port) tuple for http, https, ws, wss
// and ftp (and for blob: URLs that wrap an http or https URL); opaque for the
// rest, including file: and every non-special scheme.
struct Origin {
  bool opaque = true;
  std::string scheme;                 // tuple origins only
  std::string host;                   // serialized host, tuple origins only
  std::optional<std::uint16_t> port;  // absent when it is the scheme's default

  // "https://example.com:8443", or "null" for an opaque origin.
  std::string serialize() const;
};

// Two tuple origins with the same scheme, host and port. An opaque origin is
// never the same as another origin.
bool is_same_origin(const Origin& a, const Origin& b);

class Url {
 public:
  // Parses `input` as an absolute URL, or as a reference relative to `base`.
  // nullopt when the text is not a URL.
  static std::optional<Url> parse(std::string_view input, const Url* base = nullptr);
  // As above, with the base given as text; a base that does not parse is a failure.
  static std::optional<Url> parse(std::string_view input, std::string_view base);

  // Lower-cased scheme without the ":".
  const std::string& scheme() const { return scheme_; }
  // http, https, ws, wss, ftp or file.
  bool is_special() const;
  // Percent-encoded user name and password; empty when absent.
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  // nullopt for URLs without an authority ("zadodad:x", "mailto:a@b").
  const std::optional<Host>& host() const { return host_; }
  // The serialized host, or "" when there is none.
  std::string hostname() const;
  // The explicit port; a port equal to the scheme's default is dropped while parsing.
  std::optional<std::uint16_t> port() const { return port_; }
  // The explicit port, else the scheme's default port, else nullopt.
  std::optional<std::uint16_t> port_or_default() const;
  // True for URLs like "mailto:a@b" or "zadodad:x" whose path is a single string.
  bool has_opaque_path() const { return opaque_path_; }
  // The path segments (empty for an opaque path).
  const std::vector<std::string>& path_segments() const { return path_; }
  // The serialized path: "/a/b", "" or the opaque path text.
  std::string path() const;
  // Without the leading "?" / "#". nullopt when absent; "" when the URL ends in "?" / "#".
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  // The query read as application/x-www-form-urlencoded name/value pairs.
  std::vector<std::pair<std::string, std::string>> query_pairs() const;

  // The serialized URL.
  std::string href(bool exclude_fragment = false) const;
  Origin origin() const;

  bool operator==(const Url&) const = default;

 private:
  Url() = default;
  friend class UrlParser;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<Host> host_;
  std::optional<std::uint16_t> port_;
  bool opaque_path_ = false;
  std::string opaque_path_text_;
  std::vector<std::string> path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// The default port of a special scheme (80 for http, ...), nullopt otherwise.
std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

// The percent-encode sets, named as the URL Standard names them; each
// contains the one before it except Fragment.
enum class PercentEncodeSet {
  C0Control,       // C0 controls and every byte above 0x7E
  Fragment,        // C0Control + space " < > `
  Query,           // C0Control + space " # < >
  SpecialQuery,    // Query + '
  Path,            // Query + ? ^ ` { }
  Userinfo,        // Path + / : ; = @ [ \ ] |
  Component,       // Userinfo + $ % & + ,
  FormUrlencoded,  // Component + ! ' ( ) ~
};

// UTF-8 percent-encodes `input` with the given set (hex digits upper-case).
// Invalid UTF-8 is encoded as U+FFFD. With `space_as_plus`, a space becomes
// "+" (the application/x-www-form-urlencoded form).
std::string percent_encode(std::string_view input, PercentEncodeSet set, bool space_as_plus = false);
// Decodes "%XX" sequences to bytes; a "%" not followed by two hex digits stays.
std::string percent_decode(std::string_view input);
// Replaces every invalid UTF-8 sequence by U+FFFD, as a WHATWG UTF-8 decoder does.
std::string utf8_with_replacement(std::string_view input);

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded: "+" is a space, "%XX" a byte, and byte
// sequences that are not UTF-8 decode to U+FFFD.
FormPairs parse_form_urlencoded(std::string_view input);
// The inverse: letters, digits and * - . _ stay, space is "+", every other
// byte is "%XX" with upper-case hex digits; pairs are joined with "&".
std::string serialize_form_urlencoded(const FormPairs& pairs);

}  // namespace zadodad::support
