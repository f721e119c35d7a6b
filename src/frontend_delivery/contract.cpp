#include "frontend_delivery/contract.hpp"

#include "shell/permissions.hpp"

#include <cstdlib>
#include <unordered_set>

namespace zadodad::frontend_delivery {

using support::fail;
using support::JsonError;
using support::JsonErrorKind;
using support::OrderedJson;
using support::Result;
using support::Url;

namespace {

constexpr std::string_view kHttpsPrefix = "https://";
constexpr std::size_t kReleaseIdLength = 40;
constexpr std::size_t kMaxFragmentBytes = 2048;
constexpr std::size_t kMaxPolicyKeyBytes = 256;

Result<std::vector<std::string>, JsonError> read_string_list(const OrderedJson& value) {
  if (!value.is_array()) return fail(JsonError{JsonErrorKind::wrong_type, {}});
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    if (!item.is_string()) return fail(JsonError{JsonErrorKind::wrong_type, {}});
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<PresentationKeyPolicy, JsonError> read_policy(const OrderedJson& value) {
  PresentationKeyPolicy policy;
  support::ObjectReader r(value);
  r.required("exact", policy.exact, read_string_list).required("prefixes", policy.prefixes, read_string_list);
  if (auto done = r.finish_strict(); !done.ok()) return fail(done.error());
  return policy;
}

bool keys_in_bounds(const std::vector<std::string>& keys) {
  if (keys.empty()) return false;
  for (const auto& key : keys) {
    if (key.empty() || key.size() > kMaxPolicyKeyBytes) return false;
  }
  return true;
}

bool is_lower_hex(std::string_view text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Host and, when given, ":" and the port: what follows "https://" in an origin.
std::string authority_of(const Url& url) {
  std::string out = url.hostname();
  // Appended, not `":" + ...`: GCC 12 warns falsely (-Wrestrict) there once optimised.
  if (url.port()) {
    out += ':';
    out += std::to_string(*url.port());
  }
  return out;
}

#ifdef ZADODAD_TEST_DOORS
// Only a loopback HTTPS origin may stand in for the remote one.
bool is_loopback_test_origin(std::string_view text) {
  auto url = Url::parse(text);
  if (!url || url->scheme() != "https" || !url->username().empty() || !url->password().empty()) return false;
  if (url->hostname() != "127.0.0.1" && url->hostname() != "localhost") return false;
  if (url->query() || url->fragment() || url->path() != "/") return false;
  return text == std::string(kHttpsPrefix) + authority_of(*url);
}
#endif

}  // namespace

std::string remote_origin() {
#ifdef ZADODAD_TEST_DOORS
  if (const char* override_origin = std::getenv("ZADODAD_TEST_REMOTE_ORIGIN");
      override_origin != nullptr && is_loopback_test_origin(override_origin)) {
    return override_origin;
  }
#endif
  return std::string(kHttpsPrefix) + std::string(kRemoteInterfaceHost);
}

std::optional<std::string> test_remote_authority_file() {
#ifdef ZADODAD_TEST_DOORS
  const char* origin = std::getenv("ZADODAD_TEST_REMOTE_ORIGIN");
  const char* file = std::getenv("ZADODAD_TEST_REMOTE_CA");
  if (origin != nullptr && is_loopback_test_origin(origin) && file != nullptr && *file != '\0') {
    return std::string(file);
  }
#endif
  return std::nullopt;
}

Result<FrontendDeliveryContract, std::string> read_delivery_contract(std::string_view text,
                                                                     std::string_view expected_origin) {
  const auto unavailable = [] { return fail(std::string(kDeliveryUnavailable)); };
  auto parsed = support::parse_json_strict(text);
  if (!parsed.ok()) return unavailable();
  FrontendDeliveryContract contract;
  support::ObjectReader r(parsed.value());
  r.required("schemaVersion", contract.schema_version)
      .required("bridgeVersion", contract.bridge_version)
      .required("origin", contract.origin)
      .required("manifestPath", contract.manifest_path)
      .required("releasePrefix", contract.release_prefix)
      .required("presentationKeys", contract.presentation_keys, read_policy);
  if (!r.finish_strict().ok()) return unavailable();
  if (contract.origin != expected_origin || contract.schema_version != 1 || contract.bridge_version != 1 ||
      contract.manifest_path != "/channels/stable.json" || contract.release_prefix != "/releases/") {
    return unavailable();
  }
  const auto& keys = contract.presentation_keys;
  if (!keys_in_bounds(keys.exact) || !keys_in_bounds(keys.prefixes)) return unavailable();
  if (has_duplicates(keys.exact) || has_duplicates(keys.prefixes)) return unavailable();
  return contract;
}

Result<FrontendDeliveryContract, std::string> delivery_contract() {
  const std::string compiled = std::string(kHttpsPrefix) + std::string(kRemoteInterfaceHost);
  auto contract = read_delivery_contract(compiled_contract_text(), compiled);
  if (!contract.ok()) return contract;
  // A test origin takes the place of the checked compiled-in one.
  contract.value().origin = remote_origin();
  return contract;
}

bool has_duplicates(const std::vector<std::string>& strings) {
  std::unordered_set<std::string_view> seen;
  for (const auto& s : strings) {
    if (!seen.insert(s).second) return true;
  }
  return false;
}

bool is_internal_frontend_url(const Url& url) {
  if (!url.username().empty() || !url.password().empty()) return false;
  return url.scheme() == shell::kAssetScheme && url.host() && url.hostname() == "localhost" && !url.port();
}

bool is_internal_frontend_url(std::string_view text) {
  auto url = Url::parse(text);
  return url && is_internal_frontend_url(*url);
}

bool has_valid_remote_resource(const Url& url) {
  auto contract = delivery_contract();
  if (!contract.ok()) return false;
  const std::string& origin = contract->origin;
  if (url.scheme() != "https" || !url.host()) return false;
  if (authority_of(url) != std::string_view(origin).substr(kHttpsPrefix.size())) return false;
  if (!url.username().empty() || !url.password().empty() || url.query()) return false;
  const std::string path = url.path();
  const std::string& prefix = contract->release_prefix;
  if (path.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string_view rest = std::string_view(path).substr(prefix.size());
  const std::size_t slash = rest.find('/');
  if (slash != kReleaseIdLength || !is_lower_hex(rest.substr(0, slash))) return false;
  return rest.substr(slash + 1) == "index.html";
}

bool fragment_rule_holds(const std::optional<std::string>& fragment) {
  if (!fragment) return true;
  const std::string& f = *fragment;
  if (f.empty() || f.front() != '/' || f.size() > kMaxFragmentBytes) return false;
  for (std::size_t i = 0; i < f.size(); ++i) {
    const auto c = static_cast<unsigned char>(f[i]);
    if (c <= 0x1F || c == '\\' || c == 0x7F) return false;
    // U+0080-U+009F are C2 80 - C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < f.size()) {
      const auto next = static_cast<unsigned char>(f[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return false;
    }
  }
  return true;
}

bool is_remote_app_url(const Url& url) { return fragment_rule_holds(url.fragment()) && has_valid_remote_resource(url); }

bool is_remote_app_url(std::string_view text) {
  auto url = Url::parse(text);
  return url && is_remote_app_url(*url);
}

bool same_origin(const Url& a, const Url& b) {
  if (a.scheme() != b.scheme()) return false;
  if (a.host().has_value() != b.host().has_value()) return false;
  if (a.host() && a.hostname() != b.hostname()) return false;
  return a.port_or_default() == b.port_or_default();
}

std::optional<std::string> remote_release_id(const Url& url) {
  if (!is_remote_app_url(url)) return std::nullopt;
  auto contract = delivery_contract();
  if (!contract.ok()) return std::nullopt;
  return url.path().substr(contract->release_prefix.size(), kReleaseIdLength);
}

bool is_allowed_presentation_key(std::string_view key) {
  auto contract = delivery_contract();
  if (!contract.ok()) return false;
  for (const auto& exact : contract->presentation_keys.exact) {
    if (key == exact) return true;
  }
  for (const auto& prefix : contract->presentation_keys.prefixes) {
    if (key.size() > prefix.size() && key.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

std::string internal_frontend_address() { return std::string(shell::kAssetScheme) + "://localhost/index.html"; }

std::string_view to_string(FrontendMode mode) { return mode == FrontendMode::remote ? "remote" : "bundled"; }

Result<FrontendContext, std::string> make_frontend_context(FrontendMode mode) {
  auto contract = delivery_contract();
  if (!contract.ok()) return fail(std::move(contract).error());
  FrontendContext context;
  context.mode = mode;
  context.bridge_version = contract->bridge_version;
  context.app_version = std::string(kNativeAppVersion);
  return context;
}

OrderedJson to_json(const FrontendContext& context) {
  OrderedJson features = OrderedJson::object();
  features["instagram"] = context.features.instagram;
  features["discovery"] = context.features.discovery;
  features["insights"] = context.features.insights;
  features["replies"] = context.features.replies;
  OrderedJson out = OrderedJson::object();
  out["mode"] = to_string(context.mode);
  out["bridgeVersion"] = context.bridge_version;
  out["appVersion"] = context.app_version;
  out["features"] = std::move(features);
  return out;
}

}  // namespace zadodad::frontend_delivery
