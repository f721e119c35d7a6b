// The token records read back from the keyring and the provider's reply to
// a token refresh.

#include "accounts/records.hpp"
#include "fuzz/fuzz_target.hpp"
#include "provider_token_refresh/provider_token_refresher.hpp"
#include "support/json.hpp"
#include "support/time.hpp"
#include "support/unicode.hpp"

#include <string>

// An entry's text that reads gives tokens whose written record reads as the
// same tokens, and that record is a fixed point of writing.
ZADODAD_FUZZ_TARGET(accounts, token_records) {
  using namespace zadodad::accounts;
  const auto tokens = read_provider_tokens_text(input);
  if (!tokens.ok()) return;
  const auto parsed = zadodad::support::parse_json_strict(input);
  ZADODAD_FUZZ_CHECK(parsed.ok() && parsed.value().is_object());
  ZADODAD_FUZZ_CHECK(parsed.value().at("accessToken") == tokens.value().access_token);
  ZADODAD_FUZZ_CHECK(parsed.value().at("providerAccountId") == tokens.value().provider_account_id);
  const auto written = write_provider_tokens(tokens.value());
  ZADODAD_FUZZ_CHECK(written.ok());
  const auto again = read_provider_tokens_text(written.value());
  ZADODAD_FUZZ_CHECK(again.ok() && again.value() == tokens.value());
  ZADODAD_FUZZ_CHECK(write_provider_tokens(again.value()).value() == written.value());
}

// A reply reads exactly when it is one object with a text "access_token"
// and an integer "expires_in"; renewed tokens from it keep the stored
// refresh token and account, and expire within the promised lifetime.
ZADODAD_FUZZ_TARGET(accounts, token_refresh_reply) {
  using namespace zadodad::provider_token_refresh;
  const auto reply = read_refresh_response(input);
  const auto parsed = zadodad::support::parse_json_strict_sorted(input);
  const bool shaped = parsed.ok() && parsed.value().is_object() && parsed.value().contains("access_token") &&
                      parsed.value().at("access_token").is_string() && parsed.value().contains("expires_in") &&
                      parsed.value().at("expires_in").is_number_integer();
  if (!reply.ok()) {
    ZADODAD_FUZZ_CHECK(reply.error() == ProviderTokenRefreshError::InvalidResponse);
    // An integer beyond the 64-bit range is the one shape the record refuses.
    if (shaped) {
      const auto& expires = parsed.value().at("expires_in");
      ZADODAD_FUZZ_CHECK(expires.is_number_unsigned() &&
                         expires.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX));
    }
    return;
  }
  ZADODAD_FUZZ_CHECK(shaped);
  ZADODAD_FUZZ_CHECK(parsed.value().at("access_token") == reply.value().access_token);
  ZADODAD_FUZZ_CHECK(parsed.value().at("expires_in").dump() == std::to_string(reply.value().expires_in));

  ProviderTokens stored;
  stored.access_token = "old";
  stored.refresh_token = "refresh";
  stored.expires_at = "2027-01-01T00:00:00Z";
  stored.provider_account_id = "178";
  const auto now = zadodad::support::parse_rfc3339("2026-12-14T12:00:00.5Z");
  ZADODAD_FUZZ_CHECK(now.has_value());
  const auto renewed = to_refreshed_tokens(stored, reply.value(), *now);
  const auto& token = reply.value().access_token;
  const bool token_ok =
      !token.empty() && token.size() <= kMaxAccessTokenBytes && zadodad::support::trim_white_space(token) == token;
  const bool lifetime_ok = reply.value().expires_in >= 1 && reply.value().expires_in <= kMaxLifetimeSeconds;
  if (!renewed.ok()) {
    ZADODAD_FUZZ_CHECK(renewed.error() == ProviderTokenRefreshError::InvalidResponse);
    return;
  }
  ZADODAD_FUZZ_CHECK(token_ok && lifetime_ok && token.find_first_of(" \t\n\r\f\v") == std::string::npos);
  ZADODAD_FUZZ_CHECK(renewed.value().access_token == token);
  ZADODAD_FUZZ_CHECK(renewed.value().refresh_token == stored.refresh_token);
  ZADODAD_FUZZ_CHECK(renewed.value().provider_account_id == stored.provider_account_id);
  const auto expires = zadodad::support::parse_rfc3339(renewed.value().expires_at);
  ZADODAD_FUZZ_CHECK(expires.has_value() && renewed.value().expires_at.ends_with("Z"));
  // Whole seconds: the fraction of now is dropped.
  ZADODAD_FUZZ_CHECK(expires->seconds - now->seconds == reply.value().expires_in && expires->nanos == 0);
  // The renewed record survives the keyring.
  const auto written = zadodad::accounts::write_provider_tokens(renewed.value());
  ZADODAD_FUZZ_CHECK(written.ok());
  const auto back = zadodad::accounts::read_provider_tokens_text(written.value());
  ZADODAD_FUZZ_CHECK(back.ok() && back.value() == renewed.value());
}
