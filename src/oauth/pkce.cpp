#include "oauth/pkce.hpp"

#include "oauth/attempt.hpp"
#include "support/digest.hpp"
#include "support/url.hpp"
#include "support/uuid.hpp"

#include <algorithm>

namespace zadodad::oauth {

using support::fail;
using support::Result;

bool system_entropy(std::span<unsigned char> out) { return support::fill_random(out); }

Result<std::string, OAuthError> pkce_challenge_for(std::string_view verifier) {
  auto digest = support::sha256_digest(verifier);
  if (!digest) return fail(OAuthError::provider());
  return support::base64url_encode(*digest);
}

Result<PkceChallenge, OAuthError> create_pkce_challenge(const EntropySource& entropy) {
  std::array<unsigned char, 32> bytes{};
  if (!entropy || !entropy(bytes)) return fail(OAuthError::provider());
  PkceChallenge pair;
  pair.verifier = support::base64url_encode(bytes);
  std::fill(bytes.begin(), bytes.end(), 0);
  auto challenge = pkce_challenge_for(pair.verifier);
  if (!challenge.ok()) return fail(std::move(challenge).error());
  pair.challenge = std::move(challenge).value();
  return pair;
}

Result<std::string, OAuthError> validate_authorization_url(std::string_view text) {
  const auto refused = [] { return fail(OAuthError::invalid_response()); };
  auto url = support::Url::parse(text);
  if (!url || url->scheme() != "https") return refused();
  // The parser drops a port equal to the scheme's default, so 443 is gone.
  if (url->port() && *url->port() != 443) return refused();
  if (!url->host() || url->host()->kind != support::HostKind::Domain) return refused();
  const std::string host = url->hostname();
  if (std::find(kAuthorizationHosts.begin(), kAuthorizationHosts.end(), host) == kAuthorizationHosts.end()) {
    return refused();
  }
  if (!url->username().empty() || !url->password().empty() || url->fragment()) return refused();
  std::optional<std::string> state;
  for (auto& [name, value] : url->query_pairs()) {
    if (name != "state") continue;
    if (state) return refused();
    state = std::move(value);
  }
  if (!state || !is_valid_oauth_state(*state)) return refused();
  return std::move(*state);
}

}  // namespace zadodad::oauth
