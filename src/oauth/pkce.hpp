#pragma once

// PKCE pairs (RFC 7636, method S256) and the checks of the provider's
// authorization address.

#include "oauth/oauth_error.hpp"
#include "support/result.hpp"

#include <array>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace zadodad::oauth {

struct PkceChallenge {
  std::string verifier;   // base64url of 32 random bytes: 43 characters
  std::string challenge;  // base64url of SHA-256 of the verifier: 43 characters
};

// Fills the buffer from an entropy source; false when it fails.
using EntropySource = std::function<bool(std::span<unsigned char>)>;

// The kernel's entropy source.
bool system_entropy(std::span<unsigned char> out);

// Provider when the entropy source (or the digest) fails.
support::Result<PkceChallenge, OAuthError> create_pkce_challenge(const EntropySource& entropy = system_entropy);
// The pair for a given verifier; the challenge only depends on it.
support::Result<std::string, OAuthError> pkce_challenge_for(std::string_view verifier);

// The provider web hosts an authorization page may be on: the Threads,
// Instagram and Facebook web domains, each bare and with "www.".
inline constexpr std::array<std::string_view, 6> kAuthorizationHosts = {
    "threads.com", "www.threads.com", "instagram.com", "www.instagram.com", "facebook.com", "www.facebook.com",
};

// The OAuth state an authorization address carries, or InvalidResponse: an
// absolute https URL on port 443 (given or implied) on one of the hosts
// above, with no user name, password or fragment (also an empty one), and
// exactly one "state" pair (after form decoding) whose value is a valid
// state.
support::Result<std::string, OAuthError> validate_authorization_url(std::string_view url);

}  // namespace zadodad::oauth
