/*
 * Keeps the connect service's state in one Inner held through a shared pointer, so every copy of
 * OAuthService shares the slot, the finished list, the HTTP client and the clock. post_to_broker
 * builds each broker request and sorts how it ended into a BrokerAnswer kind. start maps those
 * kinds onto OAuthErrors and reads the start answer. The cancel and finished calls forward to the
 * attempt helpers on the shared slot and list. Also here: capability names, the start body, and
 * the check on a loopback broker base that test-door builds accept from the environment.
 */
#include "oauth/oauth_service.hpp"

#include "support/json.hpp"
#include "support/url.hpp"

#include <cstdlib>

namespace zadodad::oauth {

using support::fail;
using support::Result;

// The exact inverse of parse_oauth_capability for the three names.
std::string_view to_string(OAuthCapability capability) {
  switch (capability) {
    case OAuthCapability::Discovery:
      return "discovery";
    case OAuthCapability::Insights:
      return "insights";
    case OAuthCapability::Replies:
      return "replies";
  }
  // Reached only for a value outside the enumerators.
  return "discovery";
}

std::optional<OAuthCapability> parse_oauth_capability(std::string_view text) {
  if (text == "discovery") return OAuthCapability::Discovery;
  if (text == "insights") return OAuthCapability::Insights;
  if (text == "replies") return OAuthCapability::Replies;
  return std::nullopt;
}

Result<OAuthStartResponse, support::JsonError> read_oauth_start_response(std::string_view text) {
  auto parsed = support::parse_json_strict(text);
  if (!parsed.ok()) return fail(std::move(parsed).error());
  OAuthStartResponse response;
  support::ObjectReader r(parsed.value());
  // A missing authorizationUrl or expiresAt makes the answer unreadable. expiresAt is kept as text
  // and is not checked against any time here.
  r.required("authorizationUrl", response.authorization_url).required("expiresAt", response.expires_at);
  if (auto done = r.finish_lenient(); !done.ok()) return fail(std::move(done).error());
  return response;
}

std::string start_request_body(accounts::Platform platform, const std::vector<OAuthCapability>& capabilities,
                               std::string_view code_challenge) {
  // For {Replies, Discovery, Replies} the body is
  // {"capabilities":["replies","discovery","replies"],"codeChallenge":…,"platform":…}. The three
  // keys are assigned in ascending order.
  support::OrderedJson names = support::OrderedJson::array();
  for (auto capability : capabilities) names.push_back(std::string(to_string(capability)));
  support::OrderedJson body = support::OrderedJson::object();
  body["capabilities"] = std::move(names);
  body["codeChallenge"] = std::string(code_challenge);
  body["platform"] = std::string(accounts::to_string(platform));
  // Only ASCII names and base64url text: always writable.
  return support::write_json_compact(body).value_or(std::string("{}"));
}

struct OAuthService::Inner {
  // Members initialize in declaration order, and clock is declared before slot, so the slot gets
  // the chosen clock. The system clock singleton is wrapped with a deleter that does nothing, so
  // it is never freed.
  Inner(std::shared_ptr<secure_store::SecretStore> store, sidecar::SidecarManager bridge,
        std::shared_ptr<http::HttpClient> http, std::string base, OAuthServiceOptions options)
      : secret_store(std::move(store)),
        sidecar(std::move(bridge)),
        client(std::move(http)),
        broker_api_base(std::move(base)),
        timeout(options.timeout),
        clock(options.clock ? std::move(options.clock)
                            : std::shared_ptr<const support::Clock>(&support::SystemClock::instance(),
                                                                    [](const support::Clock*) {})),
        slot(std::make_shared<AttemptSlot>(clock)),
        blocking(options.blocking) {}

  std::shared_ptr<secure_store::SecretStore> secret_store;
  sidecar::SidecarManager sidecar;
  std::shared_ptr<http::HttpClient> client;
  std::string broker_api_base;
  std::chrono::milliseconds timeout;
  std::shared_ptr<const support::Clock> clock;
  // Shared so that reservations can hold the slot on their own.
  std::shared_ptr<AttemptSlot> slot;
  // Held by value inside Inner, so all copies of the service see one list.
  FinishedList finished;
  // May be null; store calls then run on the calling task.
  runtime::BlockingPool* blocking;
};

Result<OAuthService, std::string> OAuthService::create(std::shared_ptr<secure_store::SecretStore> secret_store,
                                                       sidecar::SidecarManager sidecar,
                                                       std::shared_ptr<http::HttpClient> client,
                                                       std::string broker_api_base, OAuthServiceOptions options) {
  // Only the client is required. A null secret store is accepted here and later makes redemption
  // fail with Unavailable.
  if (!client) return fail(std::string(kClientUnavailable));
  return OAuthService(std::make_shared<Inner>(std::move(secret_store), std::move(sidecar), std::move(client),
                                              std::move(broker_api_base), std::move(options)));
}

const std::string& OAuthService::broker_api_base() const { return inner_->broker_api_base; }
const std::shared_ptr<secure_store::SecretStore>& OAuthService::secret_store() const { return inner_->secret_store; }
const sidecar::SidecarManager& OAuthService::sidecar() const { return inner_->sidecar; }
const std::shared_ptr<http::HttpClient>& OAuthService::client() const { return inner_->client; }
std::chrono::milliseconds OAuthService::timeout() const { return inner_->timeout; }
const support::Clock& OAuthService::clock() const { return *inner_->clock; }
runtime::BlockingPool* OAuthService::blocking() const { return inner_->blocking; }
const std::shared_ptr<AttemptSlot>& OAuthService::slot() const { return inner_->slot; }
// A mutable reference from a const method: the list lives behind the shared pointer, not in the
// service object.
FinishedList& OAuthService::finished() const { return inner_->finished; }

Result<void, OAuthError> OAuthService::cancel_pending() const { return oauth::cancel_pending(*inner_->slot); }

Result<void, OAuthError> OAuthService::cancel_for_callback_state(std::string_view state) const {
  return oauth::cancel_for_callback_state(*inner_->slot, inner_->finished, state);
}

bool OAuthService::is_finished(std::string_view state) const { return oauth::is_finished(inner_->finished, state); }

void OAuthService::remember_finished(std::string_view state) const {
  oauth::remember_finished(inner_->finished, state);
}

runtime::Awaitable<BrokerAnswer> OAuthService::post_to_broker(std::string path, std::string json_body) const {
  http::Request request;
  request.method = "POST";
  request.url = inner_->broker_api_base + path;
  request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  request.body = std::move(json_body);
  request.timeout = inner_->timeout;
  request.max_body_bytes = kBrokerBodyLimit;
  // Keep the service alive for as long as the request runs.
  auto inner = inner_;
  auto outcome = co_await inner->client->send(std::move(request));
  BrokerAnswer answer;
  if (!outcome.ok()) {
    const auto& error = outcome.error();
    // A failure before any head (refused connection, time-out) leaves the default kind Unreachable
    // with status 0, which start reports as Network.
    if (error.head_received && error.status) {
      // The head arrived: a success whose body did not is unreadable; any
      // other status is a refusal whatever its body.
      answer.status = *error.status;
      answer.kind = *error.status >= 200 && *error.status <= 299 ? BrokerAnswer::Kind::SuccessUnreadable
                                                                 : BrokerAnswer::Kind::Refused;
    }
    // A failed outcome never keeps a body, even for a refusal.
    co_return answer;
  }
  answer.status = outcome->status;
  answer.body = std::move(outcome->body);
  // A 204 becomes Success with an empty body, which read_oauth_start_response then rejects, so
  // start reports InvalidResponse.
  answer.kind =
      answer.status >= 200 && answer.status <= 299 ? BrokerAnswer::Kind::Success : BrokerAnswer::Kind::Refused;
  co_return answer;
}

runtime::Awaitable<Result<OAuthStartResponse, OAuthError>> OAuthService::start(
    accounts::Platform platform, std::vector<OAuthCapability> capabilities, std::string code_challenge) const {
  auto answer = co_await post_to_broker("/oauth/start", start_request_body(platform, capabilities, code_challenge));
  switch (answer.kind) {
    case BrokerAnswer::Kind::Unreachable:
      co_return fail(OAuthError::network());
    case BrokerAnswer::Kind::Refused:
      co_return fail(read_oauth_refusal(answer.body));
    case BrokerAnswer::Kind::SuccessUnreadable:
      co_return fail(OAuthError::invalid_response());
    case BrokerAnswer::Kind::Success:
      break;
  }
  // The body is read only for a whole success. Any shape error becomes InvalidResponse, and the
  // JSON error itself is dropped.
  auto read = read_oauth_start_response(answer.body);
  if (!read.ok()) co_return fail(OAuthError::invalid_response());
  co_return std::move(read).value();
}

bool is_loopback_test_broker_base(std::string_view text) {
  auto url = support::Url::parse(text);
  if (!url || (url->scheme() != "http" && url->scheme() != "https")) return false;
  if (!url->username().empty() || !url->password().empty() || url->query() || url->fragment()) return false;
  const std::string host = url->hostname();
  // The IPv6 loopback is compared in its bracketed form, as hostname() returns it. Names such as
  // localhost are not accepted.
  if (host != "127.0.0.1" && host != "[::1]") return false;
  // The base is joined with "/oauth/..." as text: it must be written as the
  // parser reads it, without a trailing "/".
  const std::string written = url->href();
  if (url->path() == "/") return written == std::string(text) + "/";  // an origin alone
  return written == text && written.back() != '/';
}

std::string broker_api_base_for_this_build(std::string_view compiled) {
#ifdef ZADODAD_TEST_DOORS
  // Read on each call. A value that fails the loopback rule falls back to the compiled base
  // without any report.
  if (const char* base = std::getenv("ZADODAD_TEST_BROKER_BASE");
      base != nullptr && is_loopback_test_broker_base(base)) {
    return base;
  }
#endif
  // Without ZADODAD_TEST_DOORS this is the only path, so the environment is never consulted.
  return std::string(compiled);
}

}  // namespace zadodad::oauth
