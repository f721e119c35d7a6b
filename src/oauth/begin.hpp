#pragma once

// Beginning a connect: check the request, reserve the single attempt, make a
// PKCE pair, ask the broker to start, check its answer, keep the flow as the
// waiting attempt and hand the authorization page to the browser. The answer
// of the user's decision comes back later as a deep link.

#include "accounts/records.hpp"
#include "agreement/agreement.hpp"
#include "oauth/oauth_service.hpp"
#include "oauth/pkce.hpp"
#include "runtime/asio.hpp"
#include "sidecar/manager.hpp"
#include "support/result.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zadodad::oauth {

// The longest a broker's start may stay valid.
inline constexpr std::chrono::seconds kMaxStartLifetime{900};

struct BeginConnectRequest {
  BeginConnectRequest() = default;  // not an aggregate (g++ 12 and co_await)

  accounts::Platform platform = accounts::Platform::Threads;
  std::vector<OAuthCapability> capabilities;
  // The archive's id of an account being reconnected.
  std::optional<std::string> expected_account_id;
};

// The command's arguments as the router has read them by their types
// ({"platform", "capabilities", "expectedAccountId"}): absent or null
// capabilities are none. Nothing when a value is not one the table allows.
std::optional<BeginConnectRequest> read_begin_connect_request(const support::Json& args);

// Asks the worker for an account's context (SidecarManager::account_context).
using AccountContextLookup =
    std::function<runtime::Awaitable<sidecar::SidecarReply>(std::string request_id, std::string account_id)>;

struct BeginServices {
  BeginServices(OAuthService connect, AccountContextLookup lookup, std::shared_ptr<agreement::LinkOpener> browser,
                EntropySource random = system_entropy)
      : service(std::move(connect)),
        account_context(std::move(lookup)),
        opener(std::move(browser)),
        entropy(std::move(random)) {}

  OAuthService service;
  AccountContextLookup account_context;
  std::shared_ptr<agreement::LinkOpener> opener;
  EntropySource entropy;
};

// Null on success (the browser was asked to open the page); otherwise a
// message key, and no attempt is left pending.
runtime::Awaitable<support::Result<void, std::string>> begin_provider_connect(BeginServices services,
                                                                              BeginConnectRequest request);

// Abandons the pending attempt unless a callback is being redeemed.
support::Result<void, std::string> cancel_provider_connect(const OAuthService& service);

}  // namespace zadodad::oauth
