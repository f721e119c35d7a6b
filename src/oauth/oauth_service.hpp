#pragma once

// The account connection service kept in the shared runtime: the account
// broker's address, the shared secret store, the worker bridge, its own HTTP
// client, the single pending connect attempt and the last finished OAuth
// states. Copies share all of it.

#include "accounts/records.hpp"
#include "http/client.hpp"
#include "oauth/attempt.hpp"
#include "oauth/oauth_error.hpp"
#include "runtime/asio.hpp"
#include "runtime/blocking_pool.hpp"
#include "secure_store/secret_store.hpp"
#include "sidecar/manager.hpp"
#include "support/result.hpp"
#include "support/time.hpp"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zadodad::oauth {

// Every request to the broker: one whole-request limit, no redirects.
inline constexpr std::chrono::seconds kBrokerTimeout{15};
// A broker answer is a small JSON object; a longer body is not read.
inline constexpr std::size_t kBrokerBodyLimit = 64 * 1024;
inline constexpr std::string_view kClientUnavailable =
    "The account connection could not reach Dirozuvo. Check the internet connection and try again.";

enum class OAuthCapability { Discovery, Insights, Replies };
std::string_view to_string(OAuthCapability capability);
std::optional<OAuthCapability> parse_oauth_capability(std::string_view text);

// The broker's answer to a successful start; unknown keys are skipped.
struct OAuthStartResponse {
  std::string authorization_url;
  std::string expires_at;  // RFC 3339, any offset
};

support::Result<OAuthStartResponse, support::JsonError> read_oauth_start_response(std::string_view text);
// The start request's body: keys in ascending order, the capabilities in the
// order given, duplicates kept.
std::string start_request_body(accounts::Platform platform, const std::vector<OAuthCapability>& capabilities,
                               std::string_view code_challenge);

// How a broker request ended, as the connect flow tells its cases apart.
struct BrokerAnswer {
  enum class Kind {
    Unreachable,        // not sent, or no answer in time (Network)
    Refused,            // a status outside 200 to 299, redirects included
    Success,            // 200 to 299 with the whole body
    SuccessUnreadable,  // 200 to 299 whose body did not arrive whole or passed the cap
  };
  Kind kind = Kind::Unreachable;
  long status = 0;
  std::string body;  // Refused and Success
};

// What a test or a test build may change; the application takes the defaults.
struct OAuthServiceOptions {
  std::chrono::milliseconds timeout = kBrokerTimeout;
  // None: the system clock.
  std::shared_ptr<const support::Clock> clock;
  // Where the secret store's blocking calls run; none: on the calling task
  // (an in-memory store).
  runtime::BlockingPool* blocking = nullptr;
};

class OAuthService {
 public:
  // Fails with kClientUnavailable when there is no HTTP client.
  static support::Result<OAuthService, std::string> create(std::shared_ptr<secure_store::SecretStore> secret_store,
                                                           sidecar::SidecarManager sidecar,
                                                           std::shared_ptr<http::HttpClient> client,
                                                           std::string broker_api_base,
                                                           OAuthServiceOptions options = {});

  const std::string& broker_api_base() const;
  const std::shared_ptr<secure_store::SecretStore>& secret_store() const;
  const sidecar::SidecarManager& sidecar() const;
  const std::shared_ptr<http::HttpClient>& client() const;
  std::chrono::milliseconds timeout() const;
  const support::Clock& clock() const;
  runtime::BlockingPool* blocking() const;

  // The shared slot and finished list, for the reservations.
  const std::shared_ptr<AttemptSlot>& slot() const;
  FinishedList& finished() const;

  support::Result<void, OAuthError> cancel_pending() const;
  support::Result<void, OAuthError> cancel_for_callback_state(std::string_view state) const;
  bool is_finished(std::string_view state) const;
  void remember_finished(std::string_view state) const;

  // POST <base><path> with a JSON body through the service's client: its
  // time-out, no redirects, the body cap.
  runtime::Awaitable<BrokerAnswer> post_to_broker(std::string path, std::string json_body) const;

  // POST <base>/oauth/start. Network when the request cannot be sent or no
  // answer arrives in time; Provider for any status outside 200 to 299
  // (redirects are not followed); InvalidResponse for a success whose body
  // cannot be read, is too long or is not a start answer.
  runtime::Awaitable<support::Result<OAuthStartResponse, OAuthError>> start(accounts::Platform platform,
                                                                            std::vector<OAuthCapability> capabilities,
                                                                            std::string code_challenge) const;

  // The redemption of a callback's code: checks the state and the code,
  // reserves the waiting flow with that state, redeems it and releases the
  // slot (empty when the broker answered with a success status, Waiting
  // again otherwise), remembering the state of an ended attempt.
  runtime::Awaitable<support::Result<accounts::AccountSummary, OAuthRedeemFailure>> redeem(std::string state,
                                                                                           std::string code) const;
  // The steps under the reservation: the broker's answer, the handoff's
  // checks, the tokens into the secret store, the account to the worker.
  // Sets the reservation's attempt-ended flag as soon as a success status
  // arrives.
  runtime::Awaitable<support::Result<accounts::AccountSummary, OAuthError>> redeem_reserved(
      RedeemReservation& reservation, std::string code) const;
  // POST <base>/oauth/redeem with the code and the flow's verifier.
  runtime::Awaitable<BrokerAnswer> exchange_code(const PendingFlow& flow, std::string code) const;

 private:
  struct Inner;
  explicit OAuthService(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<Inner> inner_;
};

// The broker base the application uses: the compiled-in one, or, in a build
// with the test doors only, a loopback base named by ZADODAD_TEST_BROKER_BASE
// (http or https on 127.0.0.1 or [::1], no user, query or fragment).
std::string broker_api_base_for_this_build(std::string_view compiled);
// The rule above, on its own.
bool is_loopback_test_broker_base(std::string_view text);

}  // namespace zadodad::oauth
