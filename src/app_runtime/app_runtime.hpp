#pragma once

// The shared services every command reaches, built once by the set-up hook
// and registered as managed state. Every member is a shared handle, so a
// copy (the deep-link path and task bodies take one) shares every service
// with the registered value.

#include "ads/ad_service.hpp"
#include "oauth/oauth_service.hpp"
#include "provider_token_refresh/provider_token_refresher.hpp"
#include "secure_store/secret_store.hpp"
#include "sidecar/manager.hpp"

#include <memory>

namespace zadodad::app_runtime {

struct AppRuntime {
  std::shared_ptr<secure_store::SecretStore> secret_store;
  ads::AdService ads;
  oauth::OAuthService oauth;
  sidecar::SidecarManager sidecar;
  provider_token_refresh::ProviderTokenRefresher token_refresher;
};

}  // namespace zadodad::app_runtime
