#include "oauth/begin.hpp"

#include "support/uuid.hpp"

namespace zadodad::oauth {

using support::fail;
using support::Result;

namespace {

Result<void, std::string> key_of(const OAuthError& error) { return fail(map_oauth_error(error)); }

// A string member of 1 to 256 bytes, or nothing.
std::optional<std::string> bounded_text(const support::Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  const auto& text = it->get_ref<const std::string&>();
  if (text.empty() || text.size() > 256) return std::nullopt;
  return text;
}

}  // namespace

std::optional<BeginConnectRequest> read_begin_connect_request(const support::Json& args) {
  if (!args.is_object()) return std::nullopt;
  BeginConnectRequest request;
  auto platform = args.find("platform");
  if (platform == args.end() || !platform->is_string()) return std::nullopt;
  auto parsed = accounts::parse_platform(platform->get_ref<const std::string&>());
  if (!parsed) return std::nullopt;
  request.platform = *parsed;
  if (auto capabilities = args.find("capabilities"); capabilities != args.end() && !capabilities->is_null()) {
    if (!capabilities->is_array()) return std::nullopt;
    for (const auto& name : *capabilities) {
      auto capability = name.is_string() ? parse_oauth_capability(name.get_ref<const std::string&>()) : std::nullopt;
      if (!capability) return std::nullopt;
      request.capabilities.push_back(*capability);
    }
  }
  if (auto expected = args.find("expectedAccountId"); expected != args.end() && !expected->is_null()) {
    if (!expected->is_string()) return std::nullopt;
    request.expected_account_id = expected->get<std::string>();
  }
  return request;
}

runtime::Awaitable<Result<void, std::string>> begin_provider_connect(BeginServices services,
                                                                     BeginConnectRequest request) {
  // 1. Only Threads accounts connect here; nothing else is touched.
  if (request.platform == accounts::Platform::Instagram) co_return fail(std::string(kProviderKey));

  // 2. A reconnect: the account must be of this platform, and the tokens
  // redeemed later must belong to its provider account.
  std::optional<std::string> expected_provider_account;
  if (request.expected_account_id) {
    const auto& account_id = *request.expected_account_id;
    if (account_id.empty() || account_id.size() > 80) co_return fail(std::string(kInvalidResponseKey));
    auto request_id = support::try_new_uuid_v4();
    if (!request_id) co_return fail(std::string(kProviderKey));
    auto reply = co_await services.account_context(std::move(*request_id), account_id);
    if (!reply.ok()) co_return fail(sidecar::map_sidecar_error(reply.error()));
    auto platform = bounded_text(reply.value(), "platform");
    if (!platform) co_return fail(std::string(kInvalidResponseKey));
    if (*platform != accounts::to_string(request.platform)) co_return fail(std::string(kProviderKey));
    expected_provider_account = bounded_text(reply.value(), "providerAccountId");
    if (!expected_provider_account) co_return fail(std::string(kInvalidResponseKey));
  }

  // 3. From here on every way out releases the reservation, which empties
  // the slot unless the flow was promoted.
  auto reserved = StartReservation::reserve(services.service.slot());
  if (!reserved.ok()) co_return key_of(reserved.error());
  StartReservation reservation = std::move(reserved).value();

  // 4.
  auto pkce = create_pkce_challenge(services.entropy);
  if (!pkce.ok()) co_return key_of(pkce.error());

  // 5.
  auto started =
      co_await services.service.start(request.platform, std::move(request.capabilities), pkce.value().challenge);
  if (!started.ok()) co_return key_of(started.error());
  const OAuthStartResponse& answer = started.value();

  // 6. The flow must expire after now and at most 900 s from now.
  auto expires_at = support::parse_rfc3339(answer.expires_at);
  if (!expires_at) co_return fail(std::string(kInvalidResponseKey));
  const auto now = services.service.clock().now();
  auto latest = support::add_seconds(now, kMaxStartLifetime.count());
  if (!(*expires_at > now) || !latest || *expires_at > *latest) co_return fail(std::string(kInvalidResponseKey));

  // 7.
  auto state = validate_authorization_url(answer.authorization_url);
  if (!state.ok()) co_return key_of(state.error());

  // 8.
  PendingFlow flow;
  flow.attempt_id = reservation.id();
  flow.oauth_state = state.value();
  flow.platform = request.platform;
  flow.verifier = std::move(pkce.value().verifier);
  flow.expected_provider_account_id = std::move(expected_provider_account);
  flow.expires_at = *expires_at;
  if (auto promoted = reservation.promote(std::move(flow)); !promoted.ok()) co_return key_of(promoted.error());

  // 9. The default https handler, the user's browser.
  if (services.opener && services.opener->open_in_browser(answer.authorization_url))
    co_return Result<void, std::string>();

  // 10. Without the browser the flow can never finish: end it, and let a
  // late callback with its state be ignored as stale.
  (void)services.service.cancel_for_callback_state(state.value());
  co_return fail(std::string(kProviderKey));
}

Result<void, std::string> cancel_provider_connect(const OAuthService& service) {
  auto cancelled = service.cancel_pending();
  if (!cancelled.ok()) return fail(map_oauth_error(cancelled.error()));
  return {};
}

}  // namespace zadodad::oauth
