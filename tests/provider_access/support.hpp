#pragma once

// Shared pieces of the provider access tests: instants and their RFC 3339
// text, token records, and a loopback HTTPS provider with a client that
// trusts it.

#include "accounts/records.hpp"
#include "fakes/fake_http_server.hpp"
#include "fakes/test_certificate.hpp"
#include "http/curl_client.hpp"
#include "provider_token_refresh/provider_token_refresher.hpp"
#include "runtime/runtime.hpp"
#include "secure_store/memory_secret_store.hpp"
#include "sidecar/harness.hpp"
#include "support/time.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace zadodad::provider_access_testing {

using accounts::ProviderTokens;
using support::UtcTime;

// 2027-01-15T08:00:00Z and a bit: a fraction, so that whole-second writing shows.
inline constexpr UtcTime kNow{1'800'000'000, 250'000'000};
inline constexpr std::int64_t kDay = 86'400;

inline UtcTime plus(UtcTime t, std::int64_t seconds, std::uint32_t extra_nanos = 0) {
  UtcTime moved = *support::add_seconds(t, seconds);
  moved.nanos += extra_nanos;
  if (moved.nanos >= 1'000'000'000) {
    moved.nanos -= 1'000'000'000;
    moved.seconds += 1;
  }
  return moved;
}

// The instant with all nine digits of its fraction and "Z".
inline std::string rfc3339(UtcTime t) {
  std::string text = *support::format_rfc3339_seconds(UtcTime{t.seconds, 0});
  text.pop_back();
  std::string nanos = std::to_string(t.nanos);
  text += "." + std::string(9 - nanos.size(), '0') + nanos + "Z";
  return text;
}

inline ProviderTokens tokens(std::string expires_at, std::string access = "stored-access-token",
                             std::string provider_account_id = "123") {
  return ProviderTokens{std::move(access), "stored-refresh-token", std::move(expires_at),
                        std::move(provider_account_id)};
}

inline std::string text_of(const ProviderTokens& t) { return *accounts::write_provider_tokens(t); }

inline const std::string kEntry = "provider-token:threads:123";

// A loopback HTTPS provider and a client that trusts only it.
struct FakeProvider {
  explicit FakeProvider(runtime::Runtime& runtime)
      : client(std::make_shared<http::CurlHttpClient>(runtime.blocking(), http::CurlClientOptions{tls.ca_file()})) {}

  provider_token_refresh::RefreshEndpoints endpoints(
      std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    provider_token_refresh::RefreshEndpoints where;
    where.threads_host = server->url("/");
    where.instagram_host = server->url("/");
    where.timeout = timeout;
    return where;
  }

  provider_token_refresh::ProviderTokenRefresher refresher(
      std::chrono::milliseconds timeout = std::chrono::seconds(10),
      std::shared_ptr<const support::Clock> clock = nullptr) const {
    return provider_token_refresh::ProviderTokenRefresher::create(client, endpoints(timeout), std::move(clock)).value();
  }

  std::size_t calls() const { return server->hits("GET", "/refresh_access_token"); }

  test_fakes::TestCertificate tls = test_fakes::TestCertificate::generate();
  std::unique_ptr<test_fakes::FakeHttpServer> server = test_fakes::FakeHttpServer::start_https(tls);
  std::shared_ptr<http::CurlHttpClient> client;
};

inline std::string refresh_reply(const std::string& token, std::int64_t expires_in) {
  return R"({"access_token":")" + token + R"(","token_type":"bearer","expires_in":)" + std::to_string(expires_in) + "}";
}

}  // namespace zadodad::provider_access_testing
