#include "provider_token_refresh/provider_token_refresher.hpp"

namespace zadodad::provider_token_refresh {

struct ProviderTokenRefresher::Inner {
  explicit Inner(std::shared_ptr<http::HttpClient> http) : client(std::move(http)) {}
  std::shared_ptr<http::HttpClient> client;
};

support::Result<ProviderTokenRefresher, std::string> ProviderTokenRefresher::create(
    std::shared_ptr<http::HttpClient> client) {
  if (!client) return support::fail(std::string(kClientUnavailable));
  return ProviderTokenRefresher(std::make_shared<Inner>(std::move(client)));
}

const std::shared_ptr<http::HttpClient>& ProviderTokenRefresher::client() const { return inner_->client; }

}  // namespace zadodad::provider_token_refresh
