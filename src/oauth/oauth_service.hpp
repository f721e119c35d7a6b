#pragma once

// The account connection service kept in the shared runtime: the account
// broker's address, the shared secret store, the worker bridge and its own
// HTTP client. Copies share all of it. The connect flow itself is built on
// top of this.

#include "http/client.hpp"
#include "secure_store/secret_store.hpp"
#include "sidecar/manager.hpp"
#include "support/result.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace zadodad::oauth {

// Every request to the broker: one whole-request limit, no redirects.
inline constexpr std::chrono::seconds kBrokerTimeout{15};
inline constexpr std::string_view kClientUnavailable =
    "The account connection could not reach Dirozuvo. Check the internet connection and try again.";

class OAuthService {
 public:
  // Fails with kClientUnavailable when there is no HTTP client.
  static support::Result<OAuthService, std::string> create(std::shared_ptr<secure_store::SecretStore> secret_store,
                                                           sidecar::SidecarManager sidecar,
                                                           std::shared_ptr<http::HttpClient> client,
                                                           std::string broker_api_base);

  const std::string& broker_api_base() const;
  const std::shared_ptr<secure_store::SecretStore>& secret_store() const;
  const sidecar::SidecarManager& sidecar() const;
  const std::shared_ptr<http::HttpClient>& client() const;

 private:
  struct Inner;
  explicit OAuthService(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<Inner> inner_;
};

}  // namespace zadodad::oauth
