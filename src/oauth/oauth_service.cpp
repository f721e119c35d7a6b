#include "oauth/oauth_service.hpp"

namespace zadodad::oauth {

struct OAuthService::Inner {
  Inner(std::shared_ptr<secure_store::SecretStore> store, sidecar::SidecarManager bridge,
        std::shared_ptr<http::HttpClient> http, std::string base)
      : secret_store(std::move(store)),
        sidecar(std::move(bridge)),
        client(std::move(http)),
        broker_api_base(std::move(base)) {}

  std::shared_ptr<secure_store::SecretStore> secret_store;
  sidecar::SidecarManager sidecar;
  std::shared_ptr<http::HttpClient> client;
  std::string broker_api_base;
};

support::Result<OAuthService, std::string> OAuthService::create(std::shared_ptr<secure_store::SecretStore> secret_store,
                                                                sidecar::SidecarManager sidecar,
                                                                std::shared_ptr<http::HttpClient> client,
                                                                std::string broker_api_base) {
  if (!client) return support::fail(std::string(kClientUnavailable));
  return OAuthService(std::make_shared<Inner>(std::move(secret_store), std::move(sidecar), std::move(client),
                                              std::move(broker_api_base)));
}

const std::string& OAuthService::broker_api_base() const { return inner_->broker_api_base; }
const std::shared_ptr<secure_store::SecretStore>& OAuthService::secret_store() const { return inner_->secret_store; }
const sidecar::SidecarManager& OAuthService::sidecar() const { return inner_->sidecar; }
const std::shared_ptr<http::HttpClient>& OAuthService::client() const { return inner_->client; }

}  // namespace zadodad::oauth
