#pragma once

// The provider token refresher kept in the shared runtime: its own HTTP
// client. Copies share it. Refreshing itself is built on top of this.

#include "http/client.hpp"
#include "support/result.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace zadodad::provider_token_refresh {

// Every refresh request: one whole-request limit, no redirects.
inline constexpr std::chrono::seconds kRefreshTimeout{15};
inline constexpr std::string_view kClientUnavailable = "The token refresh client could not be created";

class ProviderTokenRefresher {
 public:
  // Fails with kClientUnavailable when there is no HTTP client.
  static support::Result<ProviderTokenRefresher, std::string> create(std::shared_ptr<http::HttpClient> client);

  const std::shared_ptr<http::HttpClient>& client() const;

 private:
  struct Inner;
  explicit ProviderTokenRefresher(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<Inner> inner_;
};

}  // namespace zadodad::provider_token_refresh
