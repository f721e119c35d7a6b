#pragma once

// Redeeming a callback's authorization code: the broker's handoff and its
// checks, and the account registration sent to the archive worker. The
// redemption itself (OAuthService::redeem, redeem_reserved, exchange_code)
// is declared with the service.

#include "accounts/records.hpp"
#include "oauth/oauth_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"
#include "support/time.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zadodad::oauth {

inline constexpr std::size_t kMaxProviderAccountIdBytes = 128;
inline constexpr std::size_t kMaxAccessTokenBytes = 8192;
// 90 days: the longest a redeemed token may be valid.
inline constexpr std::int64_t kMaxTokenLifetimeSeconds = 7'776'000;
inline constexpr std::size_t kMaxPermissions = 30;
inline constexpr std::size_t kMaxPermissionBytes = 120;

struct ProviderProfile {
  std::string id;
  std::string username;
  std::optional<std::string> display_name;
  std::optional<std::string> avatar_url;

  bool operator==(const ProviderProfile&) const = default;
};

// The broker's answer to a successful redeem.
struct ProviderHandoff {
  accounts::Platform platform = accounts::Platform::Threads;
  ProviderProfile profile;
  accounts::ProviderTokens tokens;
  std::vector<std::string> permissions;  // absent: none

  bool operator==(const ProviderHandoff&) const = default;
};

// Unknown keys are skipped; a repeated key, a value of the wrong type, an
// unknown platform or a missing required key makes the answer unreadable.
support::Result<ProviderHandoff, support::JsonError> read_provider_handoff(std::string_view text);

// {"code", "codeVerifier"}, keys ascending.
std::string redeem_request_body(std::string_view code, std::string_view verifier);

// The profile id (trimmed) is 1 to 128 bytes, the username (trimmed) is not
// empty, the tokens name the profile's id exactly, the access token
// (trimmed) is not empty and at most 8,192 bytes untrimmed, and the expiry
// is an RFC 3339 time. InvalidResponse otherwise.
support::Result<void, OAuthError> validate_handoff(const ProviderHandoff& handoff);
// The expiry lies after `now` and at most 90 days ahead; at most 30
// permissions of 1 to 120 bytes without control characters; an avatar is an
// https address with a host and no user information. InvalidResponse
// otherwise.
support::Result<void, OAuthError> validate_handoff_metadata(const ProviderHandoff& handoff, support::UtcTime now);
// Connected with the platform's basic permission, limited without it.
accounts::AccountStatus status_for_permissions(const ProviderHandoff& handoff);

// The "internal.account_register" payload: {"account": {...}} with the
// account's keys ascending, the profile's texts and the expiry exactly as
// received.
support::Json registration_payload(const ProviderHandoff& handoff, accounts::Platform platform,
                                   std::string connected_at);

}  // namespace zadodad::oauth
