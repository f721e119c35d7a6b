#include "oauth/redeem.hpp"

#include "support/unicode.hpp"
#include "support/url.hpp"

namespace zadodad::oauth {

using support::fail;
using support::JsonError;
using support::JsonErrorKind;
using support::OrderedJson;
using support::Result;

namespace {

Result<ProviderProfile, JsonError> read_profile(const OrderedJson& value) {
  ProviderProfile profile;
  support::ObjectReader reader(value);
  reader.required("id", profile.id)
      .required("username", profile.username)
      .optional("displayName", profile.display_name)
      .optional("avatarUrl", profile.avatar_url);
  if (auto done = reader.finish_lenient(); !done.ok()) return fail(done.error());
  return profile;
}

Result<std::vector<std::string>, JsonError> read_permissions(const OrderedJson& value) {
  if (!value.is_array()) return fail(JsonError{JsonErrorKind::wrong_type, {}});
  std::vector<std::string> names;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (!value[i].is_string()) return fail(JsonError{JsonErrorKind::wrong_type, std::to_string(i)});
    names.push_back(value[i].get<std::string>());
  }
  return names;
}

Result<void, OAuthError> invalid() { return fail(OAuthError::invalid_response()); }

bool is_https_avatar(std::string_view text) {
  auto url = support::Url::parse(text);
  return url && url->scheme() == "https" && !url->hostname().empty() && url->username().empty() &&
         url->password().empty();
}

std::string_view basic_permission(accounts::Platform platform) {
  return platform == accounts::Platform::Threads ? "threads_basic" : "instagram_business_basic";
}

support::Json nullable(const std::optional<std::string>& text) {
  return text ? support::Json(*text) : support::Json(nullptr);
}

}  // namespace

Result<ProviderHandoff, JsonError> read_provider_handoff(std::string_view text) {
  auto parsed = support::parse_json_strict(text);
  if (!parsed.ok()) return fail(std::move(parsed).error());
  ProviderHandoff handoff;
  std::optional<std::vector<std::string>> permissions;
  support::ObjectReader reader(parsed.value());
  reader
      .required("platform", handoff.platform,
                [](const OrderedJson& v) -> Result<accounts::Platform, JsonError> {
                  if (!v.is_string()) return fail(JsonError{JsonErrorKind::wrong_type, {}});
                  auto platform = accounts::parse_platform(v.get_ref<const std::string&>());
                  if (!platform) return fail(JsonError{JsonErrorKind::invalid_value, {}});
                  return *platform;
                })
      .required("profile", handoff.profile, read_profile)
      .required("tokens", handoff.tokens, [](const OrderedJson& v) { return accounts::read_provider_tokens(v); })
      .optional("permissions", permissions, read_permissions);
  if (auto done = reader.finish_lenient(); !done.ok()) return fail(done.error());
  if (permissions) handoff.permissions = std::move(*permissions);
  return handoff;
}

std::string redeem_request_body(std::string_view code, std::string_view verifier) {
  OrderedJson body = OrderedJson::object();
  body["code"] = std::string(code);
  body["codeVerifier"] = std::string(verifier);
  // The code passed the callback's checks (valid UTF-8) and the verifier is
  // base64url text: always writable.
  return support::write_json_compact(body).value_or(std::string("{}"));
}

Result<void, OAuthError> validate_handoff(const ProviderHandoff& handoff) {
  const auto id = support::trim_white_space(handoff.profile.id);
  if (id.empty() || id.size() > kMaxProviderAccountIdBytes) return invalid();
  if (support::trim_white_space(handoff.profile.username).empty()) return invalid();
  // Untrimmed: the id the tokens belong to must be the profile's, byte for byte.
  if (handoff.tokens.provider_account_id != handoff.profile.id) return invalid();
  const auto& access = handoff.tokens.access_token;
  if (support::trim_white_space(access).empty() || access.size() > kMaxAccessTokenBytes) return invalid();
  if (!support::parse_rfc3339(handoff.tokens.expires_at)) return invalid();
  return {};
}

Result<void, OAuthError> validate_handoff_metadata(const ProviderHandoff& handoff, support::UtcTime now) {
  const auto expires_at = support::parse_rfc3339(handoff.tokens.expires_at);
  const auto latest = support::add_seconds(now, kMaxTokenLifetimeSeconds);
  if (!expires_at || !latest || !(*expires_at > now) || *expires_at > *latest) return invalid();
  if (handoff.permissions.size() > kMaxPermissions) return invalid();
  for (const auto& name : handoff.permissions) {
    if (name.empty() || name.size() > kMaxPermissionBytes || support::contains_control(name)) return invalid();
  }
  if (handoff.profile.avatar_url && !is_https_avatar(*handoff.profile.avatar_url)) return invalid();
  return {};
}

accounts::AccountStatus status_for_permissions(const ProviderHandoff& handoff) {
  const auto basic = basic_permission(handoff.platform);
  for (const auto& name : handoff.permissions) {
    if (name == basic) return accounts::AccountStatus::Connected;
  }
  return accounts::AccountStatus::Limited;
}

support::Json registration_payload(const ProviderHandoff& handoff, accounts::Platform platform,
                                   std::string connected_at) {
  // support::Json keeps its keys in ascending byte order.
  support::Json account = support::Json::object();
  account["avatarUrl"] = nullable(handoff.profile.avatar_url);
  account["connectedAt"] = std::move(connected_at);
  account["displayName"] = nullable(handoff.profile.display_name);
  account["permissions"] = handoff.permissions;
  account["platform"] = std::string(accounts::to_string(platform));
  account["providerAccountId"] = handoff.profile.id;
  account["status"] = std::string(accounts::to_string(status_for_permissions(handoff)));
  account["tokenExpiresAt"] = handoff.tokens.expires_at;
  account["username"] = handoff.profile.username;
  return support::Json{{"account", std::move(account)}};
}

}  // namespace zadodad::oauth
