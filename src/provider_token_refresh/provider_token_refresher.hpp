#pragma once

// Renewal of provider access tokens before they expire.
//
// There is no timer: a credentialed worker request asks `refresh_if_due`
// just before it hands a token to the worker. A token with 30 days or less
// to run is renewed at the provider's refresh endpoint and written back into
// the secure store only when the entry still holds what was read (so a
// reconnection made meanwhile wins). A failed refresh never fails the
// request: it goes on with the stored token, and the provider is not asked
// again for that entry for six hours.
//
// Lock order: the refresh lock (one for all accounts), then the secure
// store's own lock (inside each store call), then briefly the attempt map.
// Diagnostics are single "provider token refresh stage=…" lines on standard
// error and never carry a token, an account id or a provider message.

#include "accounts/records.hpp"
#include "http/client.hpp"
#include "provider_token_refresh/data_provider_hosts.hpp"
#include "runtime/blocking_pool.hpp"
#include "secure_store/secret_store.hpp"
#include "support/result.hpp"
#include "support/time.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zadodad::provider_token_refresh {

using accounts::Platform;
using accounts::ProviderTokens;
using accounts::RecordedAttempt;
using accounts::TokenRefreshOutcome;

// Every refresh request: one whole-request limit, no redirects.
inline constexpr std::chrono::seconds kRefreshTimeout{15};
inline constexpr std::string_view kClientUnavailable = "The token refresh client could not be created";

// The providers' Graph API hosts, kThreadsGraphHost and kInstagramGraphHost
// (data/provider-hosts.json, which the worker reads too); the refresh path
// sits directly under them.
inline constexpr std::string_view kRefreshPath = "/refresh_access_token";

// A token is due when it expires within this window (30 days).
inline constexpr std::int64_t kRefreshWindowSeconds = 2'592'000;
// No new attempt for an entry within this time after a failed one (6 hours).
inline constexpr std::int64_t kFailureBackoffSeconds = 21'600;
// What a provider's reply may carry.
inline constexpr std::size_t kMaxAccessTokenBytes = 8'192;
inline constexpr std::int64_t kMaxLifetimeSeconds = 7'776'000;  // 90 days

enum class ProviderTokenRefreshError { Client, Network, Rejected, InvalidResponse, SecureStore };

// The word of the failure line: client, network, rejected, invalid_response,
// secure_store.
std::string_view reason(ProviderTokenRefreshError error);
// The display text (set-up shows the construction failure's).
std::string_view to_text(ProviderTokenRefreshError error);

template <class T>
using RefreshResult = support::Result<T, ProviderTokenRefreshError>;

// The provider's reply: both keys required, other keys skipped.
struct ProviderRefreshResponse {
  std::string access_token;
  std::int64_t expires_in = 0;
};

// The refresh endpoints and the request's limit. Tests point the hosts at a
// loopback server; the application uses the defaults.
struct RefreshEndpoints {
  std::string threads_host = std::string(kThreadsGraphHost);
  std::string instagram_host = std::string(kInstagramGraphHost);
  std::chrono::milliseconds timeout = kRefreshTimeout;
};

// The secure store and the pool its blocking calls run on.
struct StoreAccess {
  std::shared_ptr<secure_store::SecretStore> store;
  runtime::BlockingPool* blocking = nullptr;
};

// The entry's text as read, and the tokens it holds.
struct StoredTokens {
  std::string text;
  ProviderTokens tokens;
};

enum class ReplaceOutcome { Replaced, NotReplaced };

// --- The steps of a refresh, each on its own. ---

// Due exactly when now < expiresAt and expiresAt - now <= 30 days. An expiry
// that does not parse as RFC 3339 is not due.
bool is_stored_token_refresh_due(const ProviderTokens& tokens, support::UtcTime now);

// The entry's text and tokens, or none: a store error, no entry, text that
// is not a token record, or a record of another provider account. Blocks on
// the store.
std::optional<StoredTokens> read_stored_tokens(secure_store::SecretStore& store, std::string_view name,
                                               std::string_view provider_account_id);

// The https address of the platform's refresh endpoint with the query
// "grant_type" then "access_token", form-encoded. InvalidResponse when the
// address cannot be formed.
RefreshResult<std::string> build_refresh_url(const RefreshEndpoints& endpoints, Platform platform,
                                             std::string_view access_token);

// GETs the refresh address. Network: no response head (connection, TLS,
// time-out). Rejected: a status outside 200..299. InvalidResponse: a body
// that is cut short or is not one {"access_token", "expires_in"} value.
runtime::Awaitable<RefreshResult<ProviderRefreshResponse>> request_provider_refresh(http::HttpClient& client,
                                                                                    const RefreshEndpoints& endpoints,
                                                                                    Platform platform,
                                                                                    std::string access_token);

// The provider reply's body read as a ProviderRefreshResponse.
RefreshResult<ProviderRefreshResponse> read_refresh_response(std::string_view body);

// The renewed record: the new token (1..8192 bytes, no Unicode White_Space),
// expiring now + expires_in (1..7,776,000 s) written in UTC whole seconds
// with "Z"; the refresh token and provider account id kept.
RefreshResult<ProviderTokens> to_refreshed_tokens(const ProviderTokens& stored, const ProviderRefreshResponse& reply,
                                                  support::UtcTime now);

// Writes the new tokens only if the entry still holds `expected`. Blocks on
// the store.
RefreshResult<ReplaceOutcome> replace_stored_tokens(secure_store::SecretStore& store, std::string_view name,
                                                    std::string_view expected, const ProviderTokens& tokens);

// --- The refresher kept in the shared runtime. Copies share everything. ---

class ProviderTokenRefresher {
 public:
  // How the provider is asked; tests replace it through refresh_with.
  using ProviderRequest =
      std::function<runtime::Awaitable<RefreshResult<ProviderRefreshResponse>>(Platform, std::string access_token)>;

  // Fails with kClientUnavailable when there is no HTTP client. The clock
  // gives the time of every credential check (none: the system clock).
  static support::Result<ProviderTokenRefresher, std::string> create(
      std::shared_ptr<http::HttpClient> client, RefreshEndpoints endpoints = {},
      std::shared_ptr<const support::Clock> clock = nullptr);

  const std::shared_ptr<http::HttpClient>& client() const;
  const RefreshEndpoints& endpoints() const;
  const support::Clock& clock() const;

  // The tokens the caller is to use from now on: `tokens` when they are not
  // due or cannot be renewed, else the renewed ones. `tokens` were just read
  // from entry `name`; `now` is the caller's time, used for every comparison
  // and record of this call. Never fails.
  runtime::Awaitable<ProviderTokens> refresh_if_due(StoreAccess store, std::string name, ProviderTokens tokens,
                                                    Platform platform, support::UtcTime now) const;
  // The same with another way of asking the provider.
  runtime::Awaitable<ProviderTokens> refresh_with(StoreAccess store, std::string name, ProviderTokens tokens,
                                                  Platform platform, support::UtcTime now,
                                                  ProviderRequest request) const;

  // The last attempt recorded for the entry in this run, if any.
  std::optional<RecordedAttempt> recorded_attempt(std::string_view name) const;
  void record_attempt(std::string_view name, TokenRefreshOutcome outcome, support::UtcTime at) const;

 private:
  struct Inner;
  explicit ProviderTokenRefresher(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<Inner> inner_;
};

}  // namespace zadodad::provider_token_refresh
