// Beginning a connect against the fake broker: the request, the checks of
// the answer, the slot on every way out, the browser and the secrets.
#include "fakes/fake_broker.hpp"
#include "http/curl_client.hpp"
#include "oauth/begin.hpp"
#include "secure_store/memory_secret_store.hpp"
#include "sidecar/harness.hpp"
#include "support/uuid.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

namespace zadodad::oauth {
namespace {

using support::Json;
using support::UtcTime;
using test_fakes::BrokerReply;
using test_fakes::FakeBroker;

// Stands in for the browser: it records every URL it is asked to open and answers with `succeed`,
// so tests can count opens and force the browser-failure path.
class RecordingOpener final : public agreement::LinkOpener {
 public:
  // The URL is recorded even when `succeed` is false, which is why the browser-failure test still
  // sees exactly one open. The lock is needed because a begin may call this from a runtime thread
  // while the test reads the list.
  bool open_in_browser(const std::string& url) override {
    std::lock_guard lock(mutex);
    opened.push_back(url);
    return succeed;
  }
  // Returns a copy taken under the lock, so callers can compare sizes without racing a begin that
  // is still running.
  std::vector<std::string> urls() {
    std::lock_guard lock(mutex);
    return opened;
  }

  std::mutex mutex;
  std::vector<std::string> opened;
  bool succeed = true;
};

// A fixed instant well inside the range of every date the broker writes.
constexpr std::int64_t kBeginNow = 1'900'000'000;  // 2030-03-17T17:46:40Z

// Formats an instant relative to kBeginNow as RFC 3339 text. Millis are turned into nanoseconds by
// multiplying by 1'000'000. A nonzero millis keeps the fraction, so at(900, 500) is 900.5 s ahead.
// Zero millis uses the seconds-only form, so at(0, 1) lies one millisecond after at(0).
std::string at(std::int64_t seconds_from_now, std::uint32_t millis = 0) {
  UtcTime t{kBeginNow + seconds_from_now, millis * 1'000'000};
  return millis ? support::format_rfc3339_millis(t).value() : support::format_rfc3339_seconds(t).value();
}

class BeginTest : public ::testing::Test {
 protected:
  // Builds one OAuthService per test over a fresh sidecar bridge, an in-memory secret store and a
  // curl client aimed at the fake broker. The manual clock is injected so every expiry check is
  // measured against kBeginNow rather than the wall clock. The broker's default start expiry is
  // set last, ten minutes ahead, which lies inside the 900-second window the expiry test probes.
  void SetUp() override {
    auto bridge = sidecar::SidecarManager::create(runtime_, resources_.root(), resources_.database(), nullptr);
    ASSERT_TRUE(bridge.ok());
    OAuthServiceOptions options;
    // Bounds how long the stalled-broker case can hold a begin before it gives up.
    options.timeout = std::chrono::milliseconds(1500);
    options.clock = clock_;
    auto made =
        OAuthService::create(std::make_shared<secure_store::testing::MemorySecretStore>(), std::move(bridge).value(),
                             std::make_shared<http::CurlHttpClient>(runtime_.blocking()), broker_->base_url(), options);
    ASSERT_TRUE(made.ok());
    // service_ is optional because OAuthService comes out of a fallible factory; emplace keeps it
    // for the whole test.
    service_.emplace(std::move(made).value());
    broker_->set_start_expires_at(at(600));
  }

  // Wires the service, the recording opener and a fake account-context lookup together. The lookup
  // stands in for the worker: it logs each (request id, account id) pair and replies with
  // context_reply_. Tests therefore control the worker's answer and can tell whether the worker
  // was asked at all.
  BeginServices services() {
    AccountContextLookup lookup = [this](std::string request_id,
                                         std::string account_id) -> runtime::Awaitable<sidecar::SidecarReply> {
      // The lookup may run on a runtime thread while the test body reads context_requests_, hence
      // the lock. context_reply_ is read at call time, so a test's assignment before begin takes
      // effect.
      std::lock_guard lock(mutex_);
      context_requests_.emplace_back(std::move(request_id), std::move(account_id));
      co_return context_reply_;
    };
    return BeginServices(*service_, std::move(lookup), opener_);
  }

  // An engaged `expected` makes this a reconnect, and begin then asks the account lookup before it
  // contacts the broker.
  static BeginConnectRequest threads(std::optional<std::string> expected = std::nullopt,
                                     std::vector<OAuthCapability> capabilities = {}) {
    BeginConnectRequest request;
    request.platform = accounts::Platform::Threads;
    request.capabilities = std::move(capabilities);
    request.expected_account_id = std::move(expected);
    return request;
  }

  // Starts a begin without waiting for it, so two begins can overlap or a cancel can arrive while
  // the broker is still being asked.
  std::future<support::Result<void, std::string>> start_begin(BeginConnectRequest request) {
    return sidecar::testing::start(runtime_, begin_provider_connect(services(), std::move(request)));
  }

  // "ok" or the failure's key.
  std::string begin(BeginConnectRequest request) {
    // Runs the begin to completion on the runtime and flattens it to one string, so table-driven
    // cases compare a single value.
    auto result = sidecar::testing::run(runtime_, begin_provider_connect(services(), std::move(request)));
    return result.ok() ? "ok" : result.error();
  }

  // "empty", "Starting", "Waiting <state>", "Redeeming <state>".
  std::string slot() {
    // snapshot gives the slot's current content. The last branch uses std::get and throws if the
    // content is in neither of the earlier alternatives nor Redeeming.
    auto content = service_->slot()->snapshot();
    if (!content) return "empty";
    if (std::holds_alternative<Starting>(*content)) return "Starting";
    if (const auto* w = std::get_if<Waiting>(&*content)) return "Waiting " + w->flow.oauth_state;
    return "Redeeming " + std::get<Redeeming>(*content).flow.oauth_state;
  }
  // Yields a flow only while the slot is Waiting; Starting and Redeeming both give nullopt.
  std::optional<PendingFlow> waiting_flow() {
    auto content = service_->slot()->snapshot();
    if (!content || !std::holds_alternative<Waiting>(*content)) return std::nullopt;
    return std::get<Waiting>(*content).flow;
  }

  runtime::Runtime runtime_;
  sidecar::testing::FakeResources resources_;
  // issued() is taken as ground truth: for each start it answered it holds the state, the code
  // challenge and the capabilities.
  std::unique_ptr<FakeBroker> broker_ = FakeBroker::start();
  std::shared_ptr<support::ManualClock> clock_ =
      std::make_shared<support::ManualClock>(UtcTime::from_seconds(kBeginNow));
  std::optional<OAuthService> service_;
  std::shared_ptr<RecordingOpener> opener_ = std::make_shared<RecordingOpener>();
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> context_requests_;
  // Default worker reply for reconnect begins; its providerAccountId is what a successful
  // reconnect stores as the expected id.
  sidecar::SidecarReply context_reply_ =
      Json{{"platform", "threads"}, {"providerAccountId", "17841400000000001"}, {"status", "connected"}};
};

// A plain begin, with no expected account, must leave one Waiting flow under the broker's state
// and open one URL carrying that state. It must never consult the account lookup.
TEST_F(BeginTest, ASuccessfulBeginKeepsTheWaitingFlowAndOpensTheBrowser) {
  EXPECT_EQ(begin(threads()), "ok");
  ASSERT_EQ(broker_->issued().size(), 1u);
  const auto issued = broker_->issued().front();
  EXPECT_EQ(slot(), "Waiting " + issued.state);
  ASSERT_EQ(opener_->urls().size(), 1u);
  // validate_authorization_url gives back the state found in the address, which ties the opened
  // URL to the broker's flow.
  EXPECT_EQ(validate_authorization_url(opener_->urls().front()).value(), issued.state);

  auto flow = waiting_flow();
  ASSERT_TRUE(flow);
  EXPECT_TRUE(support::is_uuid_v4(flow->attempt_id));
  EXPECT_EQ(flow->platform, accounts::Platform::Threads);
  // The expiry comes from the broker's expiresAt, set in SetUp to at(600).
  EXPECT_EQ(flow->expires_at, UtcTime::from_seconds(kBeginNow + 600));
  EXPECT_FALSE(flow->expected_provider_account_id);
  // The verifier kept is the one whose challenge the broker was sent.
  EXPECT_EQ(flow->verifier.size(), 43u);
  EXPECT_EQ(pkce_challenge_for(flow->verifier).value(), issued.code_challenge);
  EXPECT_TRUE(context_requests_.empty());
}

// Pins the exact bytes of the start POST. The body's keys come in alphabetical order. Capabilities
// are sent in request order with duplicates kept, as the second and third cases show.
TEST_F(BeginTest, TheStartRequest) {
  struct Case {
    std::vector<OAuthCapability> capabilities;
    const char* sent;
  };
  using enum OAuthCapability;
  const Case cases[] = {
      {{}, "[]"},
      {{Insights, Insights}, R"(["insights","insights"])"},
      {{Replies, Discovery, Insights}, R"(["replies","discovery","insights"])"},
  };
  for (const auto& c : cases) {
    // Without clearing, the previous case's Waiting flow would make this begin fail with
    // connectionInProgress.
    ASSERT_EQ(service_->cancel_pending().ok(), true);
    EXPECT_EQ(begin(threads(std::nullopt, c.capabilities)), "ok");
    const auto request = broker_->requests().back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/quendal/oauth/start");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    const auto challenge = broker_->issued().back().code_challenge;
    // The challenge is read from the broker's record because it is random per begin. Comparing the
    // whole body also shows that no other key is sent.
    EXPECT_EQ(request.body, std::string(R"({"capabilities":)") + c.sent + R"(,"codeChallenge":")" + challenge +
                                R"(","platform":"threads"})");
  }
}

// read_begin_connect_request accepts absent, null or empty capabilities as an empty list and keeps
// duplicates; a null expectedAccountId counts as absent. A differently cased value, a bare string,
// an unknown platform or a numeric expectedAccountId yield no request.
TEST_F(BeginTest, CapabilitiesAbsentNullOrEmptyAreNoneAndUnknownValuesAreRefused) {
  struct Case {
    const char* args;
    std::optional<std::size_t> count;  // none: refused
  };
  const Case cases[] = {
      {R"({"platform":"threads"})", 0},
      {R"({"platform":"threads","capabilities":null})", 0},
      {R"({"platform":"threads","capabilities":[]})", 0},
      {R"({"platform":"threads","capabilities":["insights","insights"],"expectedAccountId":null})", 2},
      {R"({"platform":"threads","capabilities":["Insights"]})", std::nullopt},
      {R"({"platform":"threads","capabilities":"insights"})", std::nullopt},
      {R"({"platform":"mastodon"})", std::nullopt},
      {R"({"platform":"threads","expectedAccountId":5})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto request = read_begin_connect_request(Json::parse(c.args));
    ASSERT_EQ(request.has_value(), c.count.has_value());
    if (request) {
      EXPECT_EQ(request->capabilities.size(), *c.count);
    }
  }
}

// The provider key comes back before the worker, broker or browser is touched, even with a
// matching worker reply prepared, and the slot stays empty.
TEST_F(BeginTest, InstagramIsRefusedBeforeAnythingElse) {
  BeginConnectRequest request = threads("account-1");
  request.platform = accounts::Platform::Instagram;
  context_reply_ = Json{{"platform", "instagram"}, {"providerAccountId", "9"}};
  EXPECT_EQ(begin(request), "account.error.provider");
  EXPECT_TRUE(context_requests_.empty());
  EXPECT_TRUE(broker_->requests().empty());
  EXPECT_TRUE(opener_->urls().empty());
  EXPECT_EQ(slot(), "empty");
}

// The account id is checked locally first: 80 bytes passes, while 81 bytes or empty fail without
// asking the worker. The worker's reply must then be an object with a non-empty string platform
// that matches the request and a providerAccountId. A 257-byte platform or provider id is refused,
// and a worker failure passes its own key through. Only a valid reply leads to a broker start.
TEST_F(BeginTest, TheReconnectCheck) {
  struct Case {
    const char* name;
    std::string account_id;
    sidecar::SidecarReply reply;
    const char* result;
    bool asks_worker;
  };
  const std::string id80(80, 'a');
  const Json threads_context{{"platform", "threads"}, {"providerAccountId", "178414"}};
  const Case cases[] = {
      {"80 bytes", id80, threads_context, "ok", true},
      {"81 bytes", std::string(81, 'a'), threads_context, "account.error.invalidResponse", false},
      {"empty", "", threads_context, "account.error.invalidResponse", false},
      {"an account of another platform", "acc", Json{{"platform", "instagram"}, {"providerAccountId", "1"}},
       "account.error.provider", true},
      {"platform missing", "acc", Json{{"providerAccountId", "1"}}, "account.error.invalidResponse", true},
      {"platform not a string", "acc", Json{{"platform", 1}, {"providerAccountId", "1"}},
       "account.error.invalidResponse", true},
      {"platform empty", "acc", Json{{"platform", ""}, {"providerAccountId", "1"}}, "account.error.invalidResponse",
       true},
      {"platform of 257 bytes", "acc", Json{{"platform", std::string(257, 't')}, {"providerAccountId", "1"}},
       "account.error.invalidResponse", true},
      {"provider account missing", "acc", Json{{"platform", "threads"}}, "account.error.invalidResponse", true},
      {"provider account of 257 bytes", "acc",
       Json{{"platform", "threads"}, {"providerAccountId", std::string(257, '1')}}, "account.error.invalidResponse",
       true},
      {"a reply that is no object", "acc", Json::array(), "account.error.invalidResponse", true},
      {"the bridge times out", "acc", support::fail(sidecar::SidecarError::timeout()), "native.error.sidecarTimeout",
       true},
      {"the worker's own key", "acc", support::fail(sidecar::SidecarError::operation("archive.error.accountNotFound")),
       "archive.error.accountNotFound", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(service_->cancel_pending().ok());
    context_requests_.clear();
    // Counting starts before the case lets each row assert that only an ok result started a broker
    // flow.
    const auto starts = broker_->issued().size();
    context_reply_ = c.reply;
    EXPECT_EQ(begin(threads(c.account_id)), c.result);
    ASSERT_EQ(context_requests_.size(), c.asks_worker ? 1u : 0u);
    if (c.asks_worker) {
      EXPECT_EQ(context_requests_.front().second, c.account_id);
      // Each lookup gets a fresh UUIDv4 request id, and the account id is passed on unchanged.
      EXPECT_TRUE(support::is_uuid_v4(context_requests_.front().first));
    }
    const bool ok = std::string(c.result) == "ok";
    EXPECT_EQ(broker_->issued().size(), starts + (ok ? 1 : 0));
    if (ok) {
      ASSERT_TRUE(waiting_flow());
      // The expected id is the worker's providerAccountId, not the account id the request carried.
      EXPECT_EQ(waiting_flow()->expected_provider_account_id, "178414");
    } else {
      EXPECT_EQ(slot(), "empty");
    }
  }
}

// The expiry must be strictly after the clock's now and at most 900 s ahead, at sub-second
// precision, so at(0, 1) passes and at(900, 500) fails. Offsets are honoured: the +09:00 rows are
// the same instants as at(900), at(901) and at(0). A space instead of 'T', or free text, is
// refused.
TEST_F(BeginTest, TheExpiryMustLieAfterNowAndAtMost900SecondsAhead) {
  struct Case {
    std::string expires_at;
    const char* result;
  };
  const Case cases[] = {
      {at(900), "ok"},
      {at(1), "ok"},
      {at(900, 500), "account.error.invalidResponse"},
      {at(0), "account.error.invalidResponse"},
      {at(-60), "account.error.invalidResponse"},
      {at(0, 1), "ok"},
      // 2030-03-17T17:46:40Z is 2030-03-18T02:46:40+09:00.
      {"2030-03-18T03:01:40+09:00", "ok"},
      {"2030-03-18T03:01:41+09:00", "account.error.invalidResponse"},
      {"2030-03-18T02:46:40+09:00", "account.error.invalidResponse"},
      {"2030-03-17 17:50:00Z", "account.error.invalidResponse"},
      {"soon", "account.error.invalidResponse"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expires_at);
    ASSERT_TRUE(service_->cancel_pending().ok());
    broker_->set_start_expires_at(c.expires_at);
    const auto opened = opener_->urls().size();
    EXPECT_EQ(begin(threads()), c.result);
    const bool ok = std::string(c.result) == "ok";
    EXPECT_EQ(opener_->urls().size(), opened + (ok ? 1 : 0));
    if (!ok) {
      EXPECT_EQ(slot(), "empty");
    }
  }
}

// Failures are keyed by kind. Non-2xx answers, including a redirect that is not followed, give the
// provider key, and a stall gives the network key. Any body problem gives invalidResponse: not
// JSON, a duplicated key, a missing or non-string field, one byte over kBrokerBodyLimit, or a
// non-https or wrong-host address. Unknown keys are ignored.
TEST_F(BeginTest, BrokerAnswersThatFail) {
  // This is the only address a passing case uses, so success leaves the slot as Waiting abc.
  const std::string valid_url = "https://www.threads.com/oauth/authorize?state=abc";
  auto body = [](const std::string& url, const std::string& expires) {
    return Json{{"authorizationUrl", url}, {"expiresAt", expires}}.dump();
  };
  struct Case {
    const char* name;
    BrokerReply reply;
    const char* result;
  };
  const Case cases[] = {
      {"a redirect is not followed", BrokerReply::redirect(broker_->base_url() + "/elsewhere"),
       "account.error.provider"},
      {"a refusal with a broker body", BrokerReply::json(400, R"({"code":"invalid_request"})"),
       "account.error.provider"},
      {"a server error without a body", BrokerReply::json(503, ""), "account.error.provider"},
      {"a stalled broker", BrokerReply::stalled(), "account.error.network"},
      {"a body that is no JSON", BrokerReply::json(200, "<html>"), "account.error.invalidResponse"},
      {"a key given twice",
       BrokerReply::json(200, R"({"authorizationUrl":"x","authorizationUrl":"y","expiresAt":"z"})"),
       "account.error.invalidResponse"},
      {"no expiry", BrokerReply::json(200, Json{{"authorizationUrl", valid_url}}.dump()),
       "account.error.invalidResponse"},
      {"a number for the address", BrokerReply::json(200, Json{{"authorizationUrl", 1}, {"expiresAt", at(60)}}.dump()),
       "account.error.invalidResponse"},
      {"a body over the cap", BrokerReply::json(200, std::string(kBrokerBodyLimit + 1, ' ') + body(valid_url, at(60))),
       "account.error.invalidResponse"},
      {"an http authorization address", BrokerReply::json(200, body("http://www.threads.com/?state=abc", at(60))),
       "account.error.invalidResponse"},
      {"an authorization address on another host",
       BrokerReply::json(200, body("https://accounts.example.com/?state=abc", at(60))),
       "account.error.invalidResponse"},
      {"unknown keys are skipped",
       BrokerReply::json(200, Json{{"authorizationUrl", valid_url}, {"expiresAt", at(60)}, {"flowId", 7}}.dump()),
       "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(service_->cancel_pending().ok());
    broker_->script_start(c.reply);
    const auto opened = opener_->urls().size();
    EXPECT_EQ(begin(threads()), c.result);
    const bool ok = std::string(c.result) == "ok";
    EXPECT_EQ(opener_->urls().size(), opened + (ok ? 1 : 0));
    EXPECT_EQ(slot(), ok ? "Waiting abc" : "empty");
  }
  // The redirect target must never be fetched.
  EXPECT_EQ(broker_->hits("/elsewhere"), 0u);
}

// With nothing listening, the connection failure maps to the same network key as a stall.
TEST_F(BeginTest, ABrokerThatIsNotThereIsANetworkFailure) {
  broker_->stop();
  EXPECT_EQ(begin(threads()), "account.error.network");
  EXPECT_EQ(slot(), "empty");
}

// A browser that will not open fails the begin, empties the slot and marks the issued state
// finished, so a later callback for it finds no pending attempt.
TEST_F(BeginTest, TheBrowserFailingLeavesTheSlotEmptyAndTheStateFinished) {
  opener_->succeed = false;
  EXPECT_EQ(begin(threads()), "account.error.provider");
  ASSERT_EQ(opener_->urls().size(), 1u);
  const auto state = broker_->issued().front().state;
  EXPECT_EQ(slot(), "empty");
  EXPECT_TRUE(service_->is_finished(state));
  // A late callback with that state is stale: the slot is empty and the
  // state finished.
  auto late = service_->cancel_for_callback_state(state);
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().kind(), OAuthError::Kind::NoPendingAttempt);
}

// A 300 ms broker delay makes the two begins overlap. Only one passes, and the loser causes no
// second start and no second open.
TEST_F(BeginTest, TwoBeginsAtOnceOneIsInProgress) {
  broker_->set_start_delay(std::chrono::milliseconds(300));
  auto first = start_begin(threads());
  auto second = start_begin(threads());
  std::vector<std::string> results;
  for (auto* f : {&first, &second}) {
    auto result = f->get();
    results.push_back(result.ok() ? "ok" : result.error());
  }
  std::sort(results.begin(), results.end());
  EXPECT_EQ(results, (std::vector<std::string>{"account.error.connectionInProgress", "ok"}));
  EXPECT_EQ(broker_->issued().size(), 1u);
  EXPECT_EQ(opener_->urls().size(), 1u);
  // While the flow waits, a third begin is refused too.
  EXPECT_EQ(begin(threads()), "account.error.connectionInProgress");
  // Once it has expired, a begin replaces it.
  clock_->advance(std::chrono::seconds(600));
  // After the clock moves 600 s, now equals the old flow's expiry, and that already counts as
  // expired. The new expiry, 1200 s past kBeginNow, is 600 s ahead of the moved clock and so
  // inside the window.
  broker_->set_start_expires_at(at(1200));
  EXPECT_EQ(begin(threads()), "ok");
  EXPECT_EQ(broker_->issued().size(), 2u);
}

// A cancel while the slot is Starting ends the in-flight begin with the expired key before any
// browser open. `eventually` waits until the delayed begin has claimed the slot.
TEST_F(BeginTest, CancelWhileTheBrokerIsAskedEndsTheBeginAsExpired) {
  broker_->set_start_delay(std::chrono::milliseconds(300));
  auto begun = start_begin(threads());
  ASSERT_TRUE(sidecar::testing::eventually([&] { return slot() == "Starting"; }));
  EXPECT_TRUE(cancel_provider_connect(*service_).ok());
  auto result = begun.get();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "account.error.expired");
  EXPECT_EQ(slot(), "empty");
  EXPECT_TRUE(opener_->urls().empty());
}

// While the reservation guard lives, to the end of the test, cancel is refused with
// connectionInProgress.
TEST_F(BeginTest, CancelIsRefusedWhileACallbackIsRedeemed) {
  EXPECT_EQ(begin(threads()), "ok");
  const auto state = broker_->issued().front().state;
  auto guard = RedeemReservation::reserve(service_->slot(), state);
  ASSERT_TRUE(guard.ok());
  auto refused = cancel_provider_connect(*service_);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "account.error.connectionInProgress");
}

// Checks the fake broker itself. A redeem succeeds only with the verifier behind the flow's
// challenge, and each flow redeems once.
TEST_F(BeginTest, TheFakeBrokerRedeemsOnlyAProvenVerifier) {
  EXPECT_EQ(begin(threads()), "ok");
  const auto verifier = waiting_flow()->verifier;
  auto redeem = [&](const std::string& code_verifier) {
    http::Request request;
    request.method = "POST";
    request.url = broker_->base_url() + "/oauth/redeem";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = Json{{"code", "provider-code"}, {"codeVerifier", code_verifier}}.dump();
    http::CurlHttpClient client(runtime_.blocking());
    auto outcome = client.perform(request);
    // A transport failure is reported as status 0, which none of the expectations accept.
    return outcome.ok() ? outcome->status : 0L;
  };
  auto other = create_pkce_challenge().value();
  EXPECT_EQ(redeem(other.verifier), 400);
  EXPECT_EQ(redeem(pkce_challenge_for(verifier).value()), 400);  // the challenge is no verifier
  EXPECT_EQ(redeem(verifier), 200);
  EXPECT_EQ(redeem(verifier), 400);  // a flow is redeemed once
}

// Captures stderr across a successful begin and a failed one. Neither flow's state or challenge
// may appear, nor the first flow's verifier, the only one still readable after the slot is
// cleared.
TEST_F(BeginTest, StandardErrorNeverHoldsTheVerifierTheChallengeOrTheState) {
  testing::internal::CaptureStderr();
  const std::string first = begin(threads());
  const auto flow = waiting_flow();
  ASSERT_TRUE(service_->cancel_pending().ok());
  opener_->succeed = false;
  const std::string second = begin(threads());
  const std::string written = testing::internal::GetCapturedStderr();
  EXPECT_EQ(first, "ok");
  EXPECT_EQ(second, "account.error.provider");
  ASSERT_TRUE(flow);
  EXPECT_EQ(written.find(flow->verifier), std::string::npos);
  ASSERT_EQ(broker_->issued().size(), 2u);
  for (const auto& issued : broker_->issued()) {
    EXPECT_EQ(written.find(issued.state), std::string::npos);
    EXPECT_EQ(written.find(issued.code_challenge), std::string::npos);
  }
}

}  // namespace
}  // namespace zadodad::oauth
