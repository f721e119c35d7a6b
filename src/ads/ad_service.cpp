#include "ads/ad_service.hpp"

namespace zadodad::ads {

struct AdService::Inner {
  Inner(std::shared_ptr<http::HttpClient> http, std::string base)
      : client(std::move(http)), api_base(std::move(base)) {}
  std::shared_ptr<http::HttpClient> client;
  std::string api_base;
};

support::Result<AdService, std::string> AdService::create(std::shared_ptr<http::HttpClient> client,
                                                          std::string api_base) {
  if (!client) return support::fail(std::string(kClientUnavailable));
  return AdService(std::make_shared<Inner>(std::move(client), std::move(api_base)));
}

const std::string& AdService::api_base() const { return inner_->api_base; }
const std::shared_ptr<http::HttpClient>& AdService::client() const { return inner_->client; }

}  // namespace zadodad::ads
