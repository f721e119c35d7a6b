#include "provider_token_refresh/provider_token_refresher.hpp"

#include "runtime/semaphore.hpp"
#include "support/json.hpp"
#include "support/unicode.hpp"
#include "support/url.hpp"

#include <cstdio>
#include <map>
#include <mutex>

namespace zadodad::provider_token_refresh {

using support::fail;
using support::UtcTime;

std::string_view reason(ProviderTokenRefreshError error) {
  switch (error) {
    case ProviderTokenRefreshError::Client:
      return "client";
    case ProviderTokenRefreshError::Network:
      return "network";
    case ProviderTokenRefreshError::Rejected:
      return "rejected";
    case ProviderTokenRefreshError::InvalidResponse:
      return "invalid_response";
    case ProviderTokenRefreshError::SecureStore:
      return "secure_store";
  }
  return "client";
}

std::string_view to_text(ProviderTokenRefreshError error) {
  switch (error) {
    case ProviderTokenRefreshError::Client:
      return kClientUnavailable;
    case ProviderTokenRefreshError::Network:
      return "The provider could not be reached";
    case ProviderTokenRefreshError::Rejected:
      return "The provider rejected the token refresh";
    case ProviderTokenRefreshError::InvalidResponse:
      return "The provider returned a token this build cannot read";
    case ProviderTokenRefreshError::SecureStore:
      return "The refreshed token could not be stored";
  }
  return kClientUnavailable;
}

namespace {

void diagnostic(std::string_view line) {
  std::string text = "provider token refresh stage=";
  text.append(line);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stderr);
}

std::string_view grant_type(Platform platform) {
  return platform == Platform::Instagram ? "ig_refresh_token" : "th_refresh_token";
}

bool has_white_space(std::string_view utf8) {
  std::optional<std::u32string> code_points = support::decode_utf8(utf8);
  if (!code_points) return true;  // not text at all: refused as well
  for (char32_t cp : *code_points) {
    if (support::is_white_space(cp)) return true;
  }
  return false;
}

}  // namespace

bool is_stored_token_refresh_due(const ProviderTokens& tokens, UtcTime now) {
  std::optional<UtcTime> expires = support::parse_rfc3339(tokens.expires_at);
  if (!expires) return false;
  if (!(now < *expires)) return false;
  std::optional<UtcTime> window_end = support::add_seconds(now, kRefreshWindowSeconds);
  // Past the last writable instant every later expiry is within the window.
  return !window_end || *expires <= *window_end;
}

std::optional<StoredTokens> read_stored_tokens(secure_store::SecretStore& store, std::string_view name,
                                               std::string_view provider_account_id) {
  auto value = store.get(name);
  if (!value.ok() || !value.value()) return std::nullopt;
  std::string text = std::move(*value.value());
  auto tokens = accounts::read_provider_tokens_text(text);
  if (!tokens.ok() || tokens.value().provider_account_id != provider_account_id) return std::nullopt;
  return StoredTokens{std::move(text), std::move(tokens).value()};
}

RefreshResult<std::string> build_refresh_url(const RefreshEndpoints& endpoints, Platform platform,
                                             std::string_view access_token) {
  const std::string& host = platform == Platform::Instagram ? endpoints.instagram_host : endpoints.threads_host;
  const std::string query = support::serialize_form_urlencoded(
      {{"grant_type", std::string(grant_type(platform))}, {"access_token", std::string(access_token)}});
  std::string relative(kRefreshPath);
  relative.push_back('?');
  relative.append(query);
  std::optional<support::Url> url = support::Url::parse(relative, host);
  // The token travels in the query: never over anything but TLS.
  if (!url || url->scheme() != "https") return fail(ProviderTokenRefreshError::InvalidResponse);
  return url->href();
}

RefreshResult<ProviderRefreshResponse> read_refresh_response(std::string_view body) {
  auto parsed = support::parse_json_strict_sorted(body);
  if (!parsed.ok()) return fail(ProviderTokenRefreshError::InvalidResponse);
  ProviderRefreshResponse reply;
  support::BasicObjectReader<support::Json> reader(parsed.value());
  reader.required("access_token", reply.access_token).required("expires_in", reply.expires_in);
  if (!reader.finish_lenient().ok()) return fail(ProviderTokenRefreshError::InvalidResponse);
  return reply;
}

runtime::Awaitable<RefreshResult<ProviderRefreshResponse>> request_provider_refresh(http::HttpClient& client,
                                                                                    const RefreshEndpoints& endpoints,
                                                                                    Platform platform,
                                                                                    std::string access_token) {
  auto url = build_refresh_url(endpoints, platform, access_token);
  if (!url.ok()) co_return fail(url.error());
  http::Request request;
  request.method = "GET";
  request.url = std::move(url).value();
  request.timeout = endpoints.timeout;
  http::Outcome response = co_await client.send(std::move(request));
  if (!response.ok()) {
    const http::Error& error = response.error();
    if (!error.head_received || !error.status) co_return fail(ProviderTokenRefreshError::Network);
    // The head arrived: a refusal stays a refusal; after a success the
    // body could not be read whole.
    if (*error.status < 200 || *error.status > 299) co_return fail(ProviderTokenRefreshError::Rejected);
    co_return fail(ProviderTokenRefreshError::InvalidResponse);
  }
  if (response.value().status < 200 || response.value().status > 299) {
    co_return fail(ProviderTokenRefreshError::Rejected);
  }
  co_return read_refresh_response(response.value().body);
}

RefreshResult<ProviderTokens> to_refreshed_tokens(const ProviderTokens& stored, const ProviderRefreshResponse& reply,
                                                  UtcTime now) {
  const std::string& token = reply.access_token;
  if (token.empty() || token.size() > kMaxAccessTokenBytes || has_white_space(token)) {
    return fail(ProviderTokenRefreshError::InvalidResponse);
  }
  if (reply.expires_in < 1 || reply.expires_in > kMaxLifetimeSeconds) {
    return fail(ProviderTokenRefreshError::InvalidResponse);
  }
  std::optional<UtcTime> expires = support::add_seconds(now, reply.expires_in);
  std::optional<std::string> expires_text = expires ? support::format_rfc3339_seconds(*expires) : std::nullopt;
  if (!expires_text) return fail(ProviderTokenRefreshError::InvalidResponse);
  return ProviderTokens{token, stored.refresh_token, std::move(*expires_text), stored.provider_account_id};
}

RefreshResult<ReplaceOutcome> replace_stored_tokens(secure_store::SecretStore& store, std::string_view name,
                                                    std::string_view expected, const ProviderTokens& tokens) {
  auto text = accounts::write_provider_tokens(tokens);
  if (!text.ok()) return fail(ProviderTokenRefreshError::SecureStore);
  auto replaced = store.replace_if_unchanged(name, expected, text.value());
  if (!replaced.ok()) return fail(ProviderTokenRefreshError::SecureStore);
  return replaced.value() == secure_store::ReplaceOutcome::Replaced ? ReplaceOutcome::Replaced
                                                                    : ReplaceOutcome::NotReplaced;
}

struct ProviderTokenRefresher::Inner {
  Inner(std::shared_ptr<http::HttpClient> http, RefreshEndpoints where, std::shared_ptr<const support::Clock> time)
      : client(std::move(http)), endpoints(std::move(where)), clock(std::move(time)) {}

  std::shared_ptr<http::HttpClient> client;
  RefreshEndpoints endpoints;
  std::shared_ptr<const support::Clock> clock;
  // Admits one refresh at a time, for all accounts together; guards no data.
  runtime::AsyncMutex refresh_lock;
  // Never held across an await. A holder cannot leave the map half-changed,
  // so an exception while it was held does not stop its later use.
  mutable std::mutex attempts_lock;
  std::map<std::string, RecordedAttempt, std::less<>> attempts;
};

support::Result<ProviderTokenRefresher, std::string> ProviderTokenRefresher::create(
    std::shared_ptr<http::HttpClient> client, RefreshEndpoints endpoints, std::shared_ptr<const support::Clock> clock) {
  if (!client) return fail(std::string(kClientUnavailable));
  if (!clock) clock = std::shared_ptr<const support::Clock>(&support::SystemClock::instance(), [](const auto*) {});
  return ProviderTokenRefresher(std::make_shared<Inner>(std::move(client), std::move(endpoints), std::move(clock)));
}

const std::shared_ptr<http::HttpClient>& ProviderTokenRefresher::client() const { return inner_->client; }
const RefreshEndpoints& ProviderTokenRefresher::endpoints() const { return inner_->endpoints; }
const support::Clock& ProviderTokenRefresher::clock() const { return *inner_->clock; }

std::optional<RecordedAttempt> ProviderTokenRefresher::recorded_attempt(std::string_view name) const {
  std::lock_guard lock(inner_->attempts_lock);
  auto it = inner_->attempts.find(name);
  if (it == inner_->attempts.end()) return std::nullopt;
  return it->second;
}

void ProviderTokenRefresher::record_attempt(std::string_view name, TokenRefreshOutcome outcome, UtcTime at) const {
  std::lock_guard lock(inner_->attempts_lock);
  inner_->attempts.insert_or_assign(std::string(name), RecordedAttempt{at, outcome});
}

runtime::Awaitable<ProviderTokens> ProviderTokenRefresher::refresh_if_due(StoreAccess store, std::string name,
                                                                          ProviderTokens tokens, Platform platform,
                                                                          UtcTime now) const {
  std::shared_ptr<Inner> inner = inner_;
  ProviderRequest ask = [inner](Platform which, std::string token) {
    return request_provider_refresh(*inner->client, inner->endpoints, which, std::move(token));
  };
  co_return co_await refresh_with(std::move(store), std::move(name), std::move(tokens), platform, now, std::move(ask));
}

runtime::Awaitable<ProviderTokens> ProviderTokenRefresher::refresh_with(StoreAccess store, std::string name,
                                                                        ProviderTokens tokens, Platform platform,
                                                                        UtcTime now, ProviderRequest request) const {
  // 1. Not due: nothing is locked, asked or recorded.
  if (!is_stored_token_refresh_due(tokens, now)) co_return tokens;

  // 2. One refresh at a time; released on every way out.
  std::shared_ptr<Inner> inner = inner_;
  runtime::AsyncMutex::Guard held = co_await inner->refresh_lock.lock();

  // 3. A recent failure: leave the provider alone for a while.
  if (auto last = recorded_attempt(name); last && last->outcome == TokenRefreshOutcome::Failed) {
    std::optional<UtcTime> retry_at = support::add_seconds(last->attempted_at, kFailureBackoffSeconds);
    if (!retry_at || now < *retry_at) co_return tokens;
  }

  // 4. Renew what is stored now: another request may have renewed it while
  // this one waited for the lock.
  if (!store.store || !store.blocking) co_return tokens;
  std::optional<StoredTokens> stored;
  try {
    auto read = [target = store.store, name, id = tokens.provider_account_id] {
      return read_stored_tokens(*target, name, id);
    };
    stored = co_await store.blocking->run(std::move(read));
  } catch (const runtime::OffloadStopped&) {
    co_return tokens;
  }
  if (!stored) co_return tokens;
  ProviderTokens current = stored->tokens;

  // 5.
  if (!is_stored_token_refresh_due(current, now)) co_return current;

  // 6.-9.
  ProviderTokenRefreshError error = ProviderTokenRefreshError::InvalidResponse;
  RefreshResult<ProviderRefreshResponse> reply = co_await request(platform, current.access_token);
  if (reply.ok()) {
    auto renewed = to_refreshed_tokens(current, reply.value(), now);
    if (renewed.ok()) {
      RefreshResult<ReplaceOutcome> written = fail(ProviderTokenRefreshError::SecureStore);
      try {
        auto replace = [target = store.store, name, expected = stored->text, fresh = renewed.value()] {
          return replace_stored_tokens(*target, name, expected, fresh);
        };
        written = co_await store.blocking->run(std::move(replace));
      } catch (const runtime::OffloadStopped&) {
      }
      if (written.ok() && written.value() == ReplaceOutcome::Replaced) {
        record_attempt(name, TokenRefreshOutcome::Refreshed, now);
        diagnostic("refreshed");
        co_return std::move(renewed).value();
      }
      if (written.ok()) {
        // Reconnected or removed meanwhile: that newer entry is left alone.
        diagnostic("superseded");
        co_return current;
      }
      error = written.error();
    } else {
      error = renewed.error();
    }
  } else {
    error = reply.error();
  }

  // 10.
  record_attempt(name, TokenRefreshOutcome::Failed, now);
  diagnostic(std::string("failed reason=") + std::string(reason(error)));
  co_return current;
}

}  // namespace zadodad::provider_token_refresh
