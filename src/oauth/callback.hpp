#pragma once

// The task that takes over a validated OAuth callback from the deep-link
// intake: an error from the provider ends the waiting attempt; a code is
// redeemed at the broker, its tokens stored and the account registered with
// the archive worker. The interface hears the outcome through one event (or
// none, for a repeated or concurrent callback); each step writes one
// "oauth diagnostic stage=…" line. No state, code, verifier or token is
// ever written.

#include "deep_link/deep_link.hpp"
#include "oauth/oauth_service.hpp"
#include "runtime/asio.hpp"
#include "support/json.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace zadodad::oauth {

inline constexpr std::string_view kConnectedEvent = "provider-connected";
inline constexpr std::string_view kConnectErrorEvent = "provider-connect-error";
inline constexpr std::string_view kConnectRetryableErrorEvent = "provider-connect-retryable-error";

// What the task needs of the application.
struct CallbackPorts {
  // Sends an event to every listener of the application; false when it
  // could not be sent, which the task ignores.
  std::function<bool(std::string_view event, const support::OrderedJson& payload)> emit;
  // Writes one line (without its line feed) to standard error.
  std::function<void(const std::string& line)> diagnostic;
};

// The key an Error callback's value gives once its waiting flow is ended.
std::string_view key_for_provider_error(std::string_view error);

// Runs the whole callback: nobody waits for it and it reports nothing but
// its lines and event.
runtime::Awaitable<void> run_callback_task(deep_link::OAuthCallback callback, CallbackPorts ports,
                                           OAuthService service);

}  // namespace zadodad::oauth
