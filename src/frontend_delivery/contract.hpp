#pragma once

// What the core and the interface agree on for delivering the interface, and
// which pages count as trusted: the compiled-in interface on the shell's own
// scheme, and the start page of a release on the one remote origin.
//
// The contract is the data file data/delivery-contract.json, compiled in byte
// for byte (the interface imports the same file). It is read anew, strictly,
// at every use; a text that does not read or does not name the compiled-in
// origin makes every predicate false and every command fail with
// "frontend.delivery.unavailable".

#include "support/json.hpp"
#include "support/result.hpp"
#include "support/url.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zadodad::frontend_delivery {

inline constexpr std::string_view kDeliveryUnavailable = "frontend.delivery.unavailable";
// The invoke gate's refusal of a page that is not trusted.
inline constexpr std::string_view kUntrustedOrigin = "frontend.delivery.untrustedOrigin";

// The host of the remote interface releases. The permission table and the
// contract check both read it from here.
inline constexpr std::string_view kRemoteInterfaceHost = "zadodad.dirozuvo.com";
// The application's version as the interface context and the diagnostic
// line report it (the package version of the configuration; a test keeps
// the two equal).
inline constexpr std::string_view kNativeAppVersion = "1.3.0";

// The contract data file's exact bytes.
std::string_view compiled_contract_text();

// The origin the contract must name: "https://" and the remote host. In a
// build with the test option, ZADODAD_TEST_REMOTE_ORIGIN may name a loopback
// HTTPS origin ("https://127.0.0.1:<port>" or "https://localhost:<port>")
// instead, so tests can serve releases from a local fake; a release build
// never reads it.
std::string remote_origin();

// A certificate authority file the delivery's own requests trust in place of
// the system's. Only builds with the test doors have one, and only beside a
// loopback stand-in for the remote origin (ZADODAD_TEST_REMOTE_CA); anything
// else answers none.
std::optional<std::string> test_remote_authority_file();

struct PresentationKeyPolicy {
  std::vector<std::string> exact;
  std::vector<std::string> prefixes;
};

struct FrontendDeliveryContract {
  std::uint8_t schema_version = 0;
  std::uint32_t bridge_version = 0;
  std::string origin;
  std::string manifest_path;
  std::string release_prefix;
  PresentationKeyPolicy presentation_keys;
};

// Reads and checks a contract text against the origin it must name.
support::Result<FrontendDeliveryContract, std::string> read_delivery_contract(std::string_view text,
                                                                              std::string_view expected_origin);
// The compiled-in contract, checked against remote_origin(); not cached.
support::Result<FrontendDeliveryContract, std::string> delivery_contract();

// True when some string occurs twice.
bool has_duplicates(const std::vector<std::string>& strings);

// The address of the compiled-in interface: the shell's scheme, host
// "localhost", no port and no user information. Path, query and fragment
// are not examined. The plain-http alias form is not served by this shell
// (it would reach a local port), so it is never internal.
bool is_internal_frontend_url(const support::Url& url);
bool is_internal_frontend_url(std::string_view url);

// The start page of a release on the contract origin: https, that host (and
// port, where a test origin has one), no user information, no query (an
// empty one counts), path = release prefix + 40 lower-case hex digits +
// "/index.html". The fragment is not examined.
bool has_valid_remote_resource(const support::Url& url);
// has_valid_remote_resource and the fragment rule.
bool is_remote_app_url(const support::Url& url);
bool is_remote_app_url(std::string_view url);

// An absent fragment, or one that is not empty, begins with "/", is at most
// 2,048 bytes and holds no U+0000-U+001F, "\" or U+007F-U+009F.
bool fragment_rule_holds(const std::optional<std::string>& fragment);

// Equal schemes, equal hosts (both absent or the same text), equal ports
// once an absent one is replaced by the scheme's default.
bool same_origin(const support::Url& a, const support::Url& b);

// The 40-character release identifier of a remote app URL, else nullopt.
std::optional<std::string> remote_release_id(const support::Url& url);

// A key the contract's presentation key policy allows: an exact key, or a
// prefix followed by at least one more byte.
bool is_allowed_presentation_key(std::string_view key);

// The compiled-in interface's start page: "<scheme>://localhost/index.html".
std::string internal_frontend_address();

enum class FrontendMode { bundled, remote };
std::string_view to_string(FrontendMode mode);

// Feature switches the interface applies; fixed in this build.
struct FrontendFeatures {
  bool instagram = false;
  bool discovery = true;
  bool insights = true;
  bool replies = true;
  bool operator==(const FrontendFeatures&) const = default;
};

struct FrontendContext {
  FrontendMode mode = FrontendMode::bundled;
  std::uint32_t bridge_version = 0;
  std::string app_version;
  FrontendFeatures features;
  bool operator==(const FrontendContext&) const = default;
};

// The context for a mode, with the contract's bridge version at this call.
support::Result<FrontendContext, std::string> make_frontend_context(FrontendMode mode);
// {"mode", "bridgeVersion", "appVersion", "features": {"instagram",
// "discovery", "insights", "replies"}} in this order.
support::OrderedJson to_json(const FrontendContext& context);

}  // namespace zadodad::frontend_delivery
