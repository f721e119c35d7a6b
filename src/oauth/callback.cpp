#include "oauth/callback.hpp"

#include "oauth/redeem.hpp"
#include "support/uuid.hpp"

#include <optional>
#include <utility>

namespace zadodad::oauth {

using support::fail;
using support::Result;

namespace {

constexpr std::string_view kProviderErrorLine = "oauth diagnostic stage=provider_error_callback";
constexpr std::string_view kStartedLine = "oauth diagnostic stage=redemption_started";
constexpr std::string_view kCompletedLine = "oauth diagnostic stage=redemption_completed";
constexpr std::string_view kFailedLine = "oauth diagnostic stage=redemption_failed attempt_ended=";
constexpr std::string_view kStaleLine = "oauth diagnostic stage=stale_callback_ignored";

// Runs a secret-store call on the blocking pool when there is one, so no
// runtime thread waits on the operating system's secret service.
template <class T, class F>
runtime::Awaitable<secure_store::StoreResult<T>> on_store(runtime::BlockingPool* pool, F call) {
  try {
    co_return co_await runtime::run_blocking(pool, std::move(call));
  } catch (const runtime::OffloadStopped&) {
  }
  co_return fail(secure_store::SecretStoreError::Unavailable);
}

void write(const CallbackPorts& ports, std::string_view line) {
  if (ports.diagnostic) ports.diagnostic(std::string(line));
}

void send(const CallbackPorts& ports, std::string_view event, const support::OrderedJson& payload) {
  // An event that cannot be sent is dropped; the task ends anyway.
  if (ports.emit) (void)ports.emit(event, payload);
}

void send_key(const CallbackPorts& ports, std::string_view event, std::string_view key) {
  send(ports, event, support::OrderedJson(std::string(key)));
}

}  // namespace

std::string_view key_for_provider_error(std::string_view error) {
  if (error == "authorization_expired") return kExpiredKey;
  if (error == "cancelled" || error == "authorization_failed") return kProviderKey;
  return kInvalidResponseKey;
}

runtime::Awaitable<BrokerAnswer> OAuthService::exchange_code(const PendingFlow& flow, std::string code) const {
  return post_to_broker("/oauth/redeem", redeem_request_body(code, flow.verifier));
}

runtime::Awaitable<Result<accounts::AccountSummary, OAuthError>> OAuthService::redeem_reserved(
    RedeemReservation& reservation, std::string code) const {
  const PendingFlow flow = reservation.flow();

  // 1. Not sent, no answer in time, or a refusal: the attempt goes on.
  BrokerAnswer answer = co_await exchange_code(flow, std::move(code));
  switch (answer.kind) {
    case BrokerAnswer::Kind::Unreachable:
      co_return fail(OAuthError::network());
    case BrokerAnswer::Kind::Refused:
      co_return fail(read_oauth_refusal(answer.body));
    case BrokerAnswer::Kind::SuccessUnreadable:
    case BrokerAnswer::Kind::Success:
      break;
  }
  // 2. The broker has spent the code: from here on every failure ends the
  // attempt.
  reservation.mark_attempt_ended();
  if (answer.kind == BrokerAnswer::Kind::SuccessUnreadable) co_return fail(OAuthError::invalid_response());

  // 3.-7. Every check before anything is stored.
  auto read = read_provider_handoff(answer.body);
  if (!read.ok()) co_return fail(OAuthError::invalid_response());
  const ProviderHandoff handoff = std::move(read).value();
  if (handoff.platform != flow.platform) co_return fail(OAuthError::invalid_response());
  if (auto valid = validate_handoff(handoff); !valid.ok()) co_return fail(valid.error());
  if (flow.expected_provider_account_id && *flow.expected_provider_account_id != handoff.tokens.provider_account_id)
    co_return fail(OAuthError::account_mismatch(flow.platform));
  const support::UtcTime now = clock().now();
  if (auto valid = validate_handoff_metadata(handoff, now); !valid.ok()) co_return fail(valid.error());

  // 8.-9.
  auto connected_at = support::format_rfc3339_millis(now);
  auto entry_value = accounts::write_provider_tokens(handoff.tokens);
  if (!connected_at || !entry_value.ok()) co_return fail(OAuthError::invalid_response());
  const std::string entry =
      secure_store::provider_token_name(accounts::to_string(handoff.platform), handoff.tokens.provider_account_id);
  // The worker request's id, made before anything is stored so that a
  // kernel without entropy leaves the store untouched.
  auto request_id = support::try_new_uuid_v4();
  if (!request_id) co_return fail(OAuthError::provider());

  // 10.-11. The previous value is kept to be put back if the worker refuses.
  // (The calls are named before they are awaited: g++ 12 destroys a
  // temporary inside a co_await expression twice.)
  auto store = secret_store();
  if (!store) co_return fail(OAuthError::secret_store(secure_store::SecretStoreError::Unavailable));
  auto read_previous = [store, entry] { return store->get(entry); };
  auto previous = co_await on_store<std::optional<std::string>>(blocking(), std::move(read_previous));
  if (!previous.ok()) co_return fail(OAuthError::secret_store(previous.error()));
  auto write_new = [store, entry, value = entry_value.value()] { return store->set(entry, value); };
  auto stored = co_await on_store<void>(blocking(), std::move(write_new));
  if (!stored.ok()) co_return fail(OAuthError::secret_store(stored.error()));

  // 12.-14.
  support::Json payload = registration_payload(handoff, flow.platform, std::move(*connected_at));
  auto registered =
      co_await sidecar().send_request(std::move(*request_id), "internal.account_register", std::move(payload));
  if (!registered.ok()) {
    // Put the store back as it was; a failure here is not reported.
    auto put_back = [store, entry, before = previous.value()] {
      return before ? store->set(entry, *before) : store->delete_entry(entry);
    };
    (void)co_await on_store<void>(blocking(), std::move(put_back));
    co_return fail(OAuthError::sidecar(registered.error()));
  }

  // 15.-16. The tokens stay: the account is registered, only its reply is off.
  auto account = accounts::read_account_summary(registered.value());
  if (!account.ok()) co_return fail(OAuthError::invalid_response());
  co_return std::move(account).value();
}

runtime::Awaitable<Result<accounts::AccountSummary, OAuthRedeemFailure>> OAuthService::redeem(std::string state,
                                                                                              std::string code) const {
  // 2.
  if (!is_valid_oauth_state(state) || !deep_link::is_valid_code(code))
    co_return fail(OAuthRedeemFailure{OAuthError::invalid_response(), false});

  // 3.
  auto reserved = RedeemReservation::reserve(slot(), state);
  if (!reserved.ok()) {
    OAuthRedeemFailure failure = reserved.error();
    if (failure.error.kind() == OAuthError::Kind::NoPendingAttempt && !is_finished(state))
      failure = OAuthRedeemFailure{OAuthError::flow_expired(), false};
    co_return fail(std::move(failure));
  }
  std::optional<RedeemReservation> reservation(std::move(reserved).value());

  // 4.
  auto outcome = co_await redeem_reserved(*reservation, std::move(code));

  // 5. Released before the state is remembered and before any event.
  const bool ended = reservation->attempt_ended();
  reservation.reset();
  if (ended) remember_finished(state);

  // 6.
  if (!outcome.ok()) co_return fail(OAuthRedeemFailure{std::move(outcome).error(), ended});
  co_return std::move(outcome).value();
}

runtime::Awaitable<void> run_callback_task(deep_link::OAuthCallback callback, CallbackPorts ports,
                                           OAuthService service) {
  if (const auto* error = std::get_if<deep_link::OAuthCallback::Error>(&callback.outcome)) {
    write(ports, kProviderErrorLine);
    auto cancelled = service.cancel_for_callback_state(callback.state);
    if (cancelled.ok()) {
      send_key(ports, kConnectErrorEvent, key_for_provider_error(error->value));
      co_return;
    }
    switch (cancelled.error().kind()) {
      case OAuthError::Kind::FlowInProgress:
        // Being redeemed right now: that redemption sends the event.
        co_return;
      case OAuthError::Kind::NoPendingAttempt:
        write(ports, kStaleLine);
        co_return;
      default:
        send_key(ports, kConnectRetryableErrorEvent, map_oauth_error(cancelled.error()));
        co_return;
    }
  }

  write(ports, kStartedLine);
  auto code = std::get<deep_link::OAuthCallback::Code>(std::move(callback.outcome)).value;
  auto redeemed = co_await service.redeem(std::move(callback.state), std::move(code));
  if (redeemed.ok()) {
    write(ports, kCompletedLine);
    send(ports, kConnectedEvent, accounts::to_json(redeemed.value()));
    co_return;
  }
  const OAuthRedeemFailure& failure = redeemed.error();
  switch (failure.error.kind()) {
    case OAuthError::Kind::FlowInProgress:
      co_return;
    case OAuthError::Kind::NoPendingAttempt:
      write(ports, kStaleLine);
      co_return;
    default:
      break;
  }
  write(ports, std::string(kFailedLine) + (failure.attempt_ended ? "true" : "false"));
  send_key(ports, failure.attempt_ended ? kConnectErrorEvent : kConnectRetryableErrorEvent,
           map_oauth_error(failure.error));
}

}  // namespace zadodad::oauth
