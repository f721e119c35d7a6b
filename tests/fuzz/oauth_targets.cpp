// The account broker's answers (start, hand-off, refusal) and the check of
// the provider's authorization address.

#include "accounts/records.hpp"
#include "fuzz/fuzz_target.hpp"
#include "oauth/attempt.hpp"
#include "oauth/oauth_error.hpp"
#include "oauth/oauth_service.hpp"
#include "oauth/pkce.hpp"
#include "oauth/redeem.hpp"
#include "support/json.hpp"
#include "support/time.hpp"
#include "support/unicode.hpp"
#include "support/url.hpp"

#include <algorithm>
#include <optional>
#include <string>

namespace {

using zadodad::support::OrderedJson;
using zadodad::support::Url;

// The value the strict reader gives, when it is an object.
std::optional<OrderedJson> strict_object(std::string_view text) {
  auto parsed = zadodad::support::parse_json_strict(text);
  if (!parsed.ok() || !parsed.value().is_object()) return std::nullopt;
  return std::move(parsed).value();
}

std::optional<std::string> member_text(const OrderedJson& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

// A start answer reads exactly when it is one object whose two members are
// texts, which it then holds as sent; written again, it reads the same.
ZADODAD_FUZZ_TARGET(oauth, oauth_start) {
  const auto read = zadodad::oauth::read_oauth_start_response(input);
  const auto object = strict_object(input);
  const bool shaped = object && member_text(*object, "authorizationUrl") && member_text(*object, "expiresAt");
  ZADODAD_FUZZ_CHECK(read.ok() == shaped);
  if (!read.ok()) return;
  ZADODAD_FUZZ_CHECK(read.value().authorization_url == *member_text(*object, "authorizationUrl"));
  ZADODAD_FUZZ_CHECK(read.value().expires_at == *member_text(*object, "expiresAt"));
  const OrderedJson written = {{"authorizationUrl", read.value().authorization_url},
                               {"expiresAt", read.value().expires_at}};
  const auto again = zadodad::oauth::read_oauth_start_response(zadodad::support::write_json_compact(written).value());
  ZADODAD_FUZZ_CHECK(again.ok() && again.value().authorization_url == read.value().authorization_url &&
                     again.value().expires_at == read.value().expires_at);
}

// A hand-off holds what the broker sent: its platform, its profile's texts,
// its tokens (which survive their own record) and its permissions; the
// checks after it hold what they promise.
ZADODAD_FUZZ_TARGET(oauth, oauth_handoff) {
  using namespace zadodad::oauth;
  const auto read = read_provider_handoff(input);
  if (!read.ok()) return;
  const auto& handoff = read.value();
  const auto object = strict_object(input);
  ZADODAD_FUZZ_CHECK(object.has_value());
  ZADODAD_FUZZ_CHECK(member_text(*object, "platform") == std::string(zadodad::accounts::to_string(handoff.platform)));
  const auto& profile = object->at("profile");
  ZADODAD_FUZZ_CHECK(member_text(profile, "id") == handoff.profile.id);
  ZADODAD_FUZZ_CHECK(member_text(profile, "username") == handoff.profile.username);
  ZADODAD_FUZZ_CHECK(member_text(profile, "displayName") == handoff.profile.display_name);
  ZADODAD_FUZZ_CHECK(member_text(profile, "avatarUrl") == handoff.profile.avatar_url);
  const auto tokens = zadodad::accounts::read_provider_tokens(object->at("tokens"));
  ZADODAD_FUZZ_CHECK(tokens.ok() && tokens.value() == handoff.tokens);
  const auto record = zadodad::accounts::write_provider_tokens(handoff.tokens);
  if (record.ok()) {
    const auto back = zadodad::accounts::read_provider_tokens_text(record.value());
    ZADODAD_FUZZ_CHECK(back.ok() && back.value() == handoff.tokens);
  }
  const auto permissions = object->find("permissions");
  if (permissions == object->end() || permissions->is_null()) {
    ZADODAD_FUZZ_CHECK(handoff.permissions.empty());
  } else {
    ZADODAD_FUZZ_CHECK(permissions->size() == handoff.permissions.size());
  }
  if (validate_handoff(handoff).ok()) {
    const auto id = zadodad::support::trim_white_space(handoff.profile.id);
    ZADODAD_FUZZ_CHECK(!id.empty() && id.size() <= kMaxProviderAccountIdBytes);
    ZADODAD_FUZZ_CHECK(handoff.tokens.provider_account_id == handoff.profile.id);
    ZADODAD_FUZZ_CHECK(handoff.tokens.access_token.size() <= kMaxAccessTokenBytes);
    ZADODAD_FUZZ_CHECK(zadodad::support::parse_rfc3339(handoff.tokens.expires_at).has_value());
  }
}

// Every refusal means Provider, whatever its body; a body that reads holds
// its code as sent.
ZADODAD_FUZZ_TARGET(oauth, oauth_refusal) {
  using namespace zadodad::oauth;
  ZADODAD_FUZZ_CHECK(read_oauth_refusal(input).kind() == OAuthError::Kind::Provider);
  const auto body = read_quendal_error_body(input);
  if (!body.ok()) return;
  const auto object = strict_object(input);
  ZADODAD_FUZZ_CHECK(object.has_value());
  ZADODAD_FUZZ_CHECK(body.value().code == member_text(*object, "code"));
}

// What passes is exactly what the rule admits, judged on the URL parser's
// reading: https on port 443 on a listed host, no user, password or
// fragment, and exactly one "state" pair holding a valid state, which is
// what comes back.
ZADODAD_FUZZ_TARGET(oauth, authorization_url) {
  using namespace zadodad::oauth;
  const auto checked = validate_authorization_url(input);
  const auto url = Url::parse(input);
  bool admitted =
      url && url->scheme() == "https" && (!url->port() || *url->port() == 443) && url->host() &&
      url->host()->kind == zadodad::support::HostKind::Domain &&
      std::find(kAuthorizationHosts.begin(), kAuthorizationHosts.end(), url->hostname()) != kAuthorizationHosts.end() &&
      url->username().empty() && url->password().empty() && !url->fragment();
  std::optional<std::string> state;
  if (admitted) {
    std::size_t states = 0;
    for (const auto& [name, value] : url->query_pairs()) {
      if (name == "state") {
        ++states;
        state = value;
      }
    }
    admitted = states == 1 && is_valid_oauth_state(*state);
  }
  ZADODAD_FUZZ_CHECK(checked.ok() == admitted);
  if (!checked.ok()) {
    ZADODAD_FUZZ_CHECK(checked.error().kind() == OAuthError::Kind::InvalidResponse);
    return;
  }
  ZADODAD_FUZZ_CHECK(checked.value() == *state);
  // The parser's own serialisation of an admitted address is admitted too,
  // with the same state.
  const auto again = validate_authorization_url(url->href());
  ZADODAD_FUZZ_CHECK(again.ok() && again.value() == checked.value());
  ZADODAD_FUZZ_CHECK(url->href().starts_with("https://" + url->hostname() + "/"));
}
