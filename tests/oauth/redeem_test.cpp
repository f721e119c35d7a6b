// The callback task end to end inside the core: the fake broker redeems
// only a proven verifier, a scripted worker answers the registration, an
// in-memory secret store keeps the tokens, and the task's events and lines
// are recorded.
#include "fakes/fake_broker.hpp"
#include "http/curl_client.hpp"
#include "oauth/callback.hpp"
#include "oauth/pkce.hpp"
#include "oauth/redeem.hpp"
#include "provider_access/scripted_worker.hpp"
#include "secure_store/memory_secret_store.hpp"
#include "sidecar/harness.hpp"
#include "support/uuid.hpp"

#include <gtest/gtest.h>

#include <any>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zadodad::oauth {
namespace {

using provider_access_testing::ScriptedWorker;
using secure_store::testing::MemorySecretStore;
using support::Json;
using support::UtcTime;
using test_fakes::BrokerReply;
using test_fakes::FakeBroker;
using Op = secure_store::testing::Operation;

// The manual clock is set to this second plus 250 ms in SetUp, and every expiry below is computed
// from it, so results never depend on the real time.
constexpr std::int64_t kRedeemNow = 1'900'000'000;  // 2030-03-17T17:46:40Z
constexpr std::int64_t kDay = 86'400;
const std::string kAccountId = "17841400000000001";
// The token entry's name joins the prefix, the platform and kAccountId with colons; the tests seed
// and read the store under it.
const std::string kEntry = "provider-token:threads:" + kAccountId;

// The callback task's exact diagnostic lines, compared as whole vectors, so any change of wording,
// count or order fails the tests.
const char* const kStarted = "oauth diagnostic stage=redemption_started";
const char* const kCompleted = "oauth diagnostic stage=redemption_completed";
// attempt_ended=true where the failure ended the waiting attempt; false where any waiting flow is
// left as it was and the same link may be used again.
const char* const kEndedLine = "oauth diagnostic stage=redemption_failed attempt_ended=true";
const char* const kNotEndedLine = "oauth diagnostic stage=redemption_failed attempt_ended=false";
const char* const kStale = "oauth diagnostic stage=stale_callback_ignored";
const char* const kProviderError = "oauth diagnostic stage=provider_error_callback";

// The fixed second plus an offset, as RFC 3339 text in whole seconds; redeem_at(600) is ten
// minutes later, the broker's start expiry.
std::string redeem_at(std::int64_t seconds_from_now) {
  return support::format_rfc3339_seconds(UtcTime::from_seconds(kRedeemNow + seconds_from_now)).value();
}

// The broker's successful redeem reply: a token expiring 60 days after the fixed second, no
// refresh token and the one basic permission; tests change copies of it.
Json handoff() {
  return {
      {"platform", "threads"},
      {"profile", {{"id", kAccountId}, {"username", "archive.owner"}, {"displayName", "Archive Owner"}}},
      {"tokens",
       {{"accessToken", "THAA-secret-access"},
        {"refreshToken", nullptr},
        {"expiresAt", redeem_at(60 * kDay)},
        {"providerAccountId", kAccountId}}},
      {"permissions", {"threads_basic"}},
  };
}

// The entry's value for handoff()'s tokens.
std::string stored_tokens() {
  // Keys in the order the record writes them, without spaces; only the tokens object is stored,
  // not the profile or the permissions.
  return R"({"accessToken":"THAA-secret-access","refreshToken":null,"expiresAt":")" + redeem_at(60 * kDay) +
         R"(","providerAccountId":")" + kAccountId + R"("})";
}

// The worker's reply to a registration, which the provider-connected event carries; its
// connectedAt matches the manual clock's time, including the 250 ms.
Json summary(const char* status = "connected") {
  return {{"id", "acct-1"},
          {"platform", "threads"},
          {"username", "archive.owner"},
          {"displayName", "Archive Owner"},
          {"avatarUrl", nullptr},
          {"connectedAt", "2030-03-17T17:46:40.250Z"},
          {"permissions", {"threads_basic"}},
          {"status", status}};
}

// What one callback task reported.
struct Report {
  std::vector<std::string> lines;
  std::vector<std::pair<std::string, std::string>> events;  // name, payload text
};

// The mutex lets a task started in the background keep reporting while the test takes what has
// arrived so far, as the concurrent-redemption test does.
class Recorder {
 public:
  // Each call returns fresh ports that capture this, so the recorder must outlive every task given
  // them; emit always reports delivery, and payloads are kept as dumped text so key order is
  // compared too.
  CallbackPorts ports() {
    CallbackPorts ports;
    ports.emit = [this](std::string_view event, const support::OrderedJson& payload) {
      std::lock_guard lock(mutex_);
      report_.events.emplace_back(std::string(event), payload.dump());
      return true;
    };
    ports.diagnostic = [this](const std::string& line) {
      std::lock_guard lock(mutex_);
      report_.lines.push_back(line);
    };
    return ports;
  }
  // Hands back everything since the last take and leaves the report empty, so each helper call
  // returns only its own task's output.
  Report take() {
    std::lock_guard lock(mutex_);
    return std::exchange(report_, {});
  }

 private:
  std::mutex mutex_;
  Report report_;
};

// The payload is the key dumped as a JSON string, quotes included:
// error_event("account.error.expired") is ("provider-connect-error", "\"account.error.expired\"").
std::pair<std::string, std::string> error_event(const char* key) {
  return {"provider-connect-error", std::string("\"") + key + "\""};
}
// The retryable form marks failures that ended no waiting attempt, as the tables below pair it.
std::pair<std::string, std::string> retryable_event(const char* key) {
  return {"provider-connect-retryable-error", std::string("\"") + key + "\""};
}

// Public: the cases' tables arrange the fixture through a reference to it.
class RedeemTest : public ::testing::Test {
 public:
  // The clock is set before the service is built, and the service is emplaced here rather than in
  // a member initializer because it needs the base URL of the broker that member initialization
  // starts.
  void SetUp() override {
    worker_.script(Json{{"internal.account_register", provider_access_testing::ok(summary())}});
    clock_->set(UtcTime{kRedeemNow, 250'000'000});
    service_.emplace(make_service(broker_->base_url()));
    broker_->set_start_expires_at(redeem_at(600));
    broker_->set_handoff(handoff());
  }

  // Builds a service on the fixture's store, worker, clock and runtime with its own broker address
  // and timeout, so a test can run a second service beside the default one; value() requires
  // creation to succeed.
  OAuthService make_service(std::string base, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    OAuthServiceOptions options;
    options.timeout = timeout;
    options.clock = clock_;
    options.blocking = &runtime_.blocking();
    return OAuthService::create(store_, worker_.bridge(), std::make_shared<http::CurlHttpClient>(runtime_.blocking()),
                                std::move(base), options)
        .value();
  }

  // Starts a flow at the broker (so it remembers the challenge) and keeps
  // it waiting in the slot; its state.
  std::string arm(std::optional<std::string> expected = std::nullopt, const OAuthService* service = nullptr,
                  std::vector<OAuthCapability> capabilities = {}) {
    if (service == nullptr) service = &*service_;
    // A real pair, so the broker records this challenge at start and can later check the verifier
    // against it.
    auto pkce = create_pkce_challenge().value();
    auto started = sidecar::testing::run(
        runtime_, service->start(accounts::Platform::Threads, std::move(capabilities), pkce.challenge));
    EXPECT_TRUE(started.ok());
    // The state is read back through validate_authorization_url, and value() fails unless the
    // broker's address passes it.
    const std::string state = validate_authorization_url(started.value().authorization_url).value();
    // The flow then waits in the slot with the matching verifier and a 600 s expiry from the fixed
    // second; expected is the account id a reconnect must match.
    wait_flow(state, pkce.verifier, std::move(expected), 600, service);
    return state;
  }

  // A waiting flow the broker never started.
  void wait_flow(const std::string& state, std::string verifier = std::string(43, 'v'),
                 std::optional<std::string> expected = std::nullopt, std::int64_t expires_in = 600,
                 const OAuthService* service = nullptr) {
    // The default verifier has a real verifier's 43 characters but no challenge the broker knows,
    // so it serves only where no redemption is meant to succeed.
    if (service == nullptr) service = &*service_;
    // Reserving then promoting moves the slot through Starting to Waiting with this flow; value()
    // fails the test when the reservation is refused.
    auto reservation = StartReservation::reserve(service->slot()).value();
    // expires_in counts from the fixed second, not from the clock's present value; -1 gives a flow
    // already past its expiry.
    PendingFlow flow{reservation.id(),
                     state,
                     accounts::Platform::Threads,
                     std::move(verifier),
                     std::move(expected),
                     UtcTime::from_seconds(kRedeemNow + expires_in)};
    ASSERT_TRUE(reservation.promote(std::move(flow)).ok());
  }

  // Runs one code callback to completion and returns only what that task reported.
  Report code(const std::string& state, const std::string& value = "auth-code-1",
              const OAuthService* service = nullptr) {
    deliver(deep_link::OAuthCallback{state, deep_link::OAuthCallback::Code{value}}, service);
    return recorder_.take();
  }
  Report error(const std::string& state, const std::string& value) {
    deliver(deep_link::OAuthCallback{state, deep_link::OAuthCallback::Error{value}});
    return recorder_.take();
  }
  void deliver(deep_link::OAuthCallback callback, const OAuthService* service = nullptr) {
    // run waits for the task to finish, so the slot, store and broker can be checked as soon as
    // deliver returns.
    sidecar::testing::run(runtime_,
                          run_callback_task(std::move(callback), recorder_.ports(), service ? *service : *service_));
  }

  // "empty", "Starting", "Waiting <state>", "Redeeming <state>".
  std::string slot(const OAuthService* service = nullptr) {
    // The last branch assumes Redeeming is the only alternative left after Starting and Waiting.
    auto content = (service ? *service : *service_).slot()->snapshot();
    if (!content) return "empty";
    if (std::holds_alternative<Starting>(*content)) return "Starting";
    if (const auto* w = std::get_if<Waiting>(&*content)) return "Waiting " + w->flow.oauth_state;
    return "Redeeming " + std::get<Redeeming>(*content).flow.oauth_state;
  }

  // Collects every registration payload sent to the worker since the fixture began, so tests
  // compare counts taken before and after a delivery.
  std::vector<Json> registrations() {
    std::vector<Json> payloads;
    for (const auto& frame : worker_.sent()) {
      if (frame.value("operation", "") == "internal.account_register") payloads.push_back(frame["payload"]);
    }
    return payloads;
  }

  // Declaration order is construction order: runtime_ comes before worker_, which is built with
  // it, and broker_ starts here, before SetUp reads its address.
  runtime::Runtime runtime_;
  ScriptedWorker worker_{runtime_};
  std::shared_ptr<MemorySecretStore> store_ = std::make_shared<MemorySecretStore>();
  std::unique_ptr<FakeBroker> broker_ = FakeBroker::start();
  std::shared_ptr<support::ManualClock> clock_ = std::make_shared<support::ManualClock>();
  std::optional<OAuthService> service_;
  Recorder recorder_;
};

TEST_F(RedeemTest, ACodeIsRedeemedStoredRegisteredAndReportedOnce) {
  const std::string state = arm();
  Report first = code(state);
  EXPECT_EQ(first.lines, (std::vector<std::string>{kStarted, kCompleted}));
  ASSERT_EQ(first.events.size(), 1u);
  EXPECT_EQ(first.events[0].first, "provider-connected");
  // The worker's AccountSummary, in its declared order.
  EXPECT_EQ(first.events[0].second, accounts::to_json(accounts::read_account_summary(summary()).value()).dump());

  // The broker got the code and the flow's verifier, keys ascending.
  const auto request = broker_->requests().back();
  EXPECT_EQ(request.path, "/v1/quendal/oauth/redeem");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  // The redeem body begins with the code and then codeVerifier, keys in ascending order.
  EXPECT_TRUE(request.body.starts_with(R"({"code":"auth-code-1","codeVerifier":")")) << request.body;
  // The fake broker marks its issued flow redeemed only after it accepts the verifier against the
  // challenge it recorded at start.
  EXPECT_TRUE(broker_->issued().back().redeemed);

  // The token entry holds the handoff's tokens as the record writes them.
  EXPECT_EQ(store_->peek(kEntry), stored_tokens());
  // The registration: a UUID v4 request id, the account's keys ascending,
  // "connectedAt" in UTC with milliseconds.
  auto frames = worker_.raw_sent();
  // One frame only: redemption sends the worker the registration and nothing else.
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(support::is_uuid_v4(Json::parse(frames[0])["id"].get<std::string>()));
  // The account's keys ascend, connectedAt is the manual clock's time with its 250 ms, and
  // tokenExpiresAt is the handoff's expiry.
  EXPECT_NE(frames[0].find(R"("payload":{"account":{"avatarUrl":null,"connectedAt":"2030-03-17T17:46:40.250Z",)"
                           R"("displayName":"Archive Owner","permissions":["threads_basic"],"platform":"threads",)"
                           R"("providerAccountId":"17841400000000001","status":"connected","tokenExpiresAt":")" +
                           redeem_at(60 * kDay) + R"(","username":"archive.owner"}})"),
            std::string::npos)
      << frames[0];
  // Success empties the slot and remembers the state as finished, which makes the second delivery
  // below stale.
  EXPECT_EQ(slot(), "empty");
  EXPECT_TRUE(service_->is_finished(state));

  // Delivered again: stale, no event, nothing sent anywhere.
  const auto redeems = broker_->hits("/oauth/redeem");
  Report second = code(state);
  EXPECT_EQ(second.lines, (std::vector<std::string>{kStarted, kStale}));
  EXPECT_TRUE(second.events.empty());
  EXPECT_EQ(broker_->hits("/oauth/redeem"), redeems);
  EXPECT_EQ(registrations().size(), 1u);
}

// The broker stands in for a provider that grants what its authorization
// page asked for: a reconnect for more access registers the account with it.
TEST_F(RedeemTest, TheAccountIsRegisteredWithThePermissionsOfTheCapabilitiesAskedFor) {
  struct Case {
    const char* name;
    std::vector<OAuthCapability> capabilities;
    std::vector<std::string> permissions;
  };
  // Each expected list starts with the basic permission and adds one per distinct capability, so
  // asking for insights twice grants it once.
  const std::vector<Case> cases = {
      {"none", {}, {"threads_basic"}},
      {"insights", {OAuthCapability::Insights}, {"threads_basic", "threads_manage_insights"}},
      {"all three",
       {OAuthCapability::Discovery, OAuthCapability::Insights, OAuthCapability::Replies},
       {"threads_basic", "threads_keyword_search", "threads_manage_insights", "threads_read_replies"}},
      {"insights twice",
       {OAuthCapability::Insights, OAuthCapability::Insights},
       {"threads_basic", "threads_manage_insights"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    worker_.script(Json{{"internal.account_register", provider_access_testing::ok(summary())}});
    const std::string state = arm(std::nullopt, nullptr, c.capabilities);
    Report report = code(state);
    ASSERT_EQ(report.lines, (std::vector<std::string>{kStarted, kCompleted}));
    const auto sent = registrations();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["account"]["permissions"], Json(c.permissions));
  }
}

TEST_F(RedeemTest, ErrorCallbacks) {
  struct Case {
    const char* name;
    // The arrange step may park reservations in keep, type-erased in std::any, so they last
    // through the delivery and are dropped at the end of the case.
    std::function<void(RedeemTest&, std::vector<std::any>&)> arrange;  // for state "S1"
    const char* error;
    std::vector<std::string> lines;
    std::vector<std::pair<std::string, std::string>> events;
    const char* slot_after;
    bool finished_after;
  };
  auto waiting = [](RedeemTest& t, std::vector<std::any>&) { t.wait_flow("S1"); };
  // A RedeemReservation taken on S1 turns the waiting flow into Redeeming, as a code's redemption
  // in progress would; the shared_ptr gives std::any the copyable type it requires.
  auto held = [](RedeemTest& t, std::vector<std::any>& keep) {
    t.wait_flow("S1");
    keep.emplace_back(
        std::make_shared<RedeemReservation>(RedeemReservation::reserve(t.service_->slot(), "S1").value()));
  };
  auto nothing = [](RedeemTest&, std::vector<std::any>&) {};
  // When the waiting flow is ended, the value picks the key: cancelled and authorization_failed
  // give provider, authorization_expired gives expired, anything else invalidResponse. Other cases
  // end nothing: a flow being redeemed stays silent, another state or a starting begin gets a
  // retryable invalidResponse, no flow a retryable expired, and a finished state only the stale
  // line.
  const Case cases[] = {
      {"cancelled while waiting",
       waiting,
       "cancelled",
       {kProviderError},
       {error_event("account.error.provider")},
       "empty",
       true},
      {"failed while waiting",
       waiting,
       "authorization_failed",
       {kProviderError},
       {error_event("account.error.provider")},
       "empty",
       true},
      {"expired at the provider",
       waiting,
       "authorization_expired",
       {kProviderError},
       {error_event("account.error.expired")},
       "empty",
       true},
      {"an unknown value",
       waiting,
       "access_denied",
       {kProviderError},
       {error_event("account.error.invalidResponse")},
       "empty",
       true},
      {"a flow past its expiry is still ended",
       [](RedeemTest& t, std::vector<std::any>&) { t.wait_flow("S1", std::string(43, 'v'), std::nullopt, -1); },
       "cancelled",
       {kProviderError},
       {error_event("account.error.provider")},
       "empty",
       true},
      {"being redeemed: silent", held, "cancelled", {kProviderError}, {}, "Redeeming S1", false},
      {"another state waits",
       [](RedeemTest& t, std::vector<std::any>&) { t.wait_flow("S2"); },
       "cancelled",
       {kProviderError},
       {retryable_event("account.error.invalidResponse")},
       "Waiting S2",
       false},
      {"a begin is starting",
       [](RedeemTest& t, std::vector<std::any>& keep) {
         // A StartReservation kept alive leaves the slot in Starting for the whole delivery.
         keep.emplace_back(std::make_shared<StartReservation>(StartReservation::reserve(t.service_->slot()).value()));
       },
       "cancelled",
       {kProviderError},
       {retryable_event("account.error.invalidResponse")},
       "Starting",
       false},
      {"finished before",
       [](RedeemTest& t, std::vector<std::any>&) { t.service_->remember_finished("S1"); },
       "cancelled",
       {kProviderError, kStale},
       {},
       "empty",
       true},
      {"never started",
       nothing,
       "cancelled",
       {kProviderError},
       {retryable_event("account.error.expired")},
       "empty",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::any> keep;
    c.arrange(*this, keep);
    Report report = error("S1", c.error);
    EXPECT_EQ(report.lines, c.lines);
    EXPECT_EQ(report.events, c.events);
    EXPECT_EQ(slot(), c.slot_after);
    EXPECT_EQ(service_->is_finished("S1"), c.finished_after);
    // Held reservations are dropped and the slot and finished set emptied, so the next case starts
    // from nothing and S1 is not stale there.
    keep.clear();
    ASSERT_TRUE(service_->cancel_pending().ok());
    service_->finished().states = {};
  }
  // No error callback in any case reached the broker.
  EXPECT_EQ(broker_->hits("/oauth/redeem"), 0u);
}

// A provider error ends the armed flow and remembers its state, so the later code logs the stale
// line and never reaches the broker.
TEST_F(RedeemTest, ACancelledStateIsStaleForALaterCode) {
  const std::string state = arm();
  EXPECT_EQ(error(state, "cancelled").events, (std::vector{error_event("account.error.provider")}));
  Report later = code(state);
  EXPECT_EQ(later.lines, (std::vector<std::string>{kStarted, kStale}));
  EXPECT_TRUE(later.events.empty());
  EXPECT_EQ(broker_->hits("/oauth/redeem"), 0u);
}

TEST_F(RedeemTest, CallbacksWhileTheirOwnRedemptionRunsAreSilent) {
  const std::string state = arm();
  // The broker keeps redeem requests open until released, so the first task stays inside its
  // redemption.
  broker_->hold_redeems();
  // start returns a future instead of waiting, so the test can deliver further callbacks while the
  // first is held.
  auto first = sidecar::testing::start(
      runtime_, run_callback_task(deep_link::OAuthCallback{state, deep_link::OAuthCallback::Code{"auth-code-1"}},
                                  recorder_.ports(), *service_));
  // Polls until the broker holds the request, so the slot is surely Redeeming before the next
  // callbacks arrive.
  ASSERT_TRUE(sidecar::testing::eventually([&] { return broker_->held_redeems() == 1; }));
  EXPECT_EQ(slot(), "Redeeming " + state);
  recorder_.take();  // the first task's opening line

  // The same code again only logs its opening line: no event and no second redeem while the first
  // is running.
  Report again = code(state);
  EXPECT_EQ(again.lines, (std::vector<std::string>{kStarted}));
  EXPECT_TRUE(again.events.empty());
  Report cancelled = error(state, "cancelled");
  EXPECT_EQ(cancelled.lines, (std::vector<std::string>{kProviderError}));
  EXPECT_TRUE(cancelled.events.empty());
  // Another state meanwhile is a retryable invalid response.
  EXPECT_EQ(code("other").events, (std::vector{retryable_event("account.error.invalidResponse")}));

  broker_->release_redeems();
  ASSERT_EQ(first.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  Report done = recorder_.take();
  // The first task's opening line was taken earlier, so only its completion remains.
  EXPECT_EQ(done.lines, (std::vector<std::string>{kCompleted}));
  ASSERT_EQ(done.events.size(), 1u);
  EXPECT_EQ(done.events[0].first, "provider-connected");
  EXPECT_EQ(broker_->hits("/oauth/redeem"), 1u);
}

TEST_F(RedeemTest, CodesThatCannotBeRedeemedNow) {
  struct Case {
    const char* name;
    std::function<std::string(RedeemTest&)> arrange;  // the state to deliver
    std::string code;
    std::vector<std::string> lines;
    std::pair<std::string, std::string> event;
    const char* slot_after;  // "Waiting" for the armed state
  };
  // Each case yields exactly one event; refusals of the code itself leave the armed flow
  // untouched, an expired flow is removed, and none reaches the broker.
  const Case cases[] = {
      {"an expired flow",
       [](RedeemTest& t) {
         auto s = t.arm();
         // The flow expires 600 s after the fixed second while the clock starts 250 ms after it,
         // so advancing 600 s leaves the flow 250 ms past its expiry.
         t.clock_->advance(std::chrono::seconds(600));
         return s;
       },
       "auth-code-1",
       {kStarted, kEndedLine},
       error_event("account.error.expired"),
       "empty"},
      {"never started",
       [](RedeemTest&) { return std::string("S1"); },
       "auth-code-1",
       {kStarted, kNotEndedLine},
       retryable_event("account.error.expired"),
       "empty"},
      {"another state waits",
       [](RedeemTest& t) {
         // arm returns its own state, so S1 matches nothing and the armed flow keeps waiting.
         t.arm();
         return std::string("S1");
       },
       "auth-code-1",
       {kStarted, kNotEndedLine},
       retryable_event("account.error.invalidResponse"),
       "Waiting"},
      {"a state with a full stop",
       [](RedeemTest& t) { return t.arm() + "."; },
       "auth-code-1",
       {kStarted, kNotEndedLine},
       retryable_event("account.error.invalidResponse"),
       "Waiting"},
      {"a code with a tab",
       [](RedeemTest& t) { return t.arm(); },
       "auth\tcode",
       {kStarted, kNotEndedLine},
       retryable_event("account.error.invalidResponse"),
       "Waiting"},
      {"a code of 2,049 bytes",
       [](RedeemTest& t) { return t.arm(); },
       std::string(2049, 'c'),
       {kStarted, kNotEndedLine},
       retryable_event("account.error.invalidResponse"),
       "Waiting"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The clock is reset on every pass because the expiry case advances it.
    clock_->set(UtcTime{kRedeemNow, 250'000'000});
    std::string state = c.arrange(*this);
    // The slot text before delivery, which the "Waiting" rows expect unchanged.
    std::string armed = slot();
    Report report = code(state, c.code);
    EXPECT_EQ(report.lines, c.lines);
    EXPECT_EQ(report.events, (std::vector{c.event}));
    EXPECT_EQ(slot(), std::string(c.slot_after) == "Waiting" ? armed : c.slot_after);
    // An expired flow is removed but its state is not remembered.
    EXPECT_FALSE(service_->is_finished(state));
    // Clears a flow left waiting so the next case can arm again.
    ASSERT_TRUE(service_->cancel_pending().ok());
  }
  EXPECT_EQ(broker_->hits("/oauth/redeem"), 0u);
  EXPECT_TRUE(store_->entries().empty());
}

// A refusal, a server error and a redirect all give a retryable provider event and leave the flow
// waiting, so the same link redeems once the broker behaves again.
TEST_F(RedeemTest, BrokerFailuresBeforeASuccessKeepTheAttemptAndTheSameLinkThenSucceeds) {
  struct Case {
    const char* name;
    BrokerReply reply;
    const char* key;
  };
  const Case cases[] = {
      {"refusal", BrokerReply::json(400, R"({"code":"invalid_grant","details":{"reason":"expired"}})"),
       "account.error.provider"},
      {"server error", BrokerReply::json(503, "unavailable"), "account.error.provider"},
      {"redirect", BrokerReply::redirect("https://elsewhere.test/"), "account.error.provider"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string state = arm();
    broker_->script_redeem(c.reply);
    Report failed = code(state);
    EXPECT_EQ(failed.lines, (std::vector<std::string>{kStarted, kNotEndedLine}));
    EXPECT_EQ(failed.events, (std::vector{retryable_event(c.key)}));
    EXPECT_EQ(slot(), "Waiting " + state);
    EXPECT_FALSE(service_->is_finished(state));
    EXPECT_TRUE(store_->entries().empty());

    // Restores the broker's normal redeem, which accepts the flow's verifier.
    broker_->unscript_redeem();
    Report again = code(state);
    EXPECT_EQ(again.lines, (std::vector<std::string>{kStarted, kCompleted}));
    ASSERT_EQ(again.events.size(), 1u);
    EXPECT_EQ(again.events[0].first, "provider-connected");
    EXPECT_EQ(slot(), "empty");
    (void)store_->delete_entry(kEntry);
  }
}

// A 1000 ms timeout against a stalled reply gives a retryable network event; the flow is armed on
// this service because each service has its own slot.
TEST_F(RedeemTest, ABrokerTimeOutKeepsTheAttemptAndTheSameLinkThenSucceeds) {
  OAuthService impatient = make_service(broker_->base_url(), std::chrono::milliseconds(1000));
  const std::string state = arm(std::nullopt, &impatient);
  broker_->script_redeem(BrokerReply::stalled());
  Report failed = code(state, "auth-code-1", &impatient);
  EXPECT_EQ(failed.lines, (std::vector<std::string>{kStarted, kNotEndedLine}));
  EXPECT_EQ(failed.events, (std::vector{retryable_event("account.error.network")}));
  EXPECT_EQ(slot(&impatient), "Waiting " + state);
  broker_->unscript_redeem();
  EXPECT_EQ(code(state, "auth-code-1", &impatient).lines, (std::vector<std::string>{kStarted, kCompleted}));
  EXPECT_EQ(slot(&impatient), "empty");
}

TEST_F(RedeemTest, ABrokerThatCannotBeReachedKeepsTheAttempt) {
  // A port nothing listens on.
  auto closed = FakeBroker::start();
  const std::string base = closed->base_url();
  closed->stop();
  OAuthService unreachable = make_service(base);
  // The flow is placed directly, since nothing answers at this address to start one.
  wait_flow("S1", std::string(43, 'v'), std::nullopt, 600, &unreachable);
  Report report = code("S1", "auth-code-1", &unreachable);
  EXPECT_EQ(report.lines, (std::vector<std::string>{kStarted, kNotEndedLine}));
  EXPECT_EQ(report.events, (std::vector{retryable_event("account.error.network")}));
  EXPECT_EQ(slot(&unreachable), "Waiting S1");
}

// Every handoff case: "connected"/"limited" for an accepted one (the
// registered status), else the key of the ended attempt.
TEST_F(RedeemTest, TheHandoffTable) {
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    const char* outcome;
  };
  // Returns a reference into the handoff, so the lambdas below edit its tokens in place.
  auto tokens = [](Json& h) -> Json& { return h["tokens"]; };
  // Ids must match exactly, outer spaces kept, as the registration check below confirms; ids reach
  // 128 bytes, tokens 8,192, permissions 30 entries of 120 bytes. The expiry must be after now and
  // at most 7,776,000 s (90 days) later: redeem_at(7'776'001) lies 7,776,000.75 s past the clock,
  // which sits 250 ms past the fixed second, and is refused. A missing basic permission gives
  // limited rather than a refusal.
  const Case cases[] = {
      {"as sent", [](Json&) {}, "connected"},
      {"unknown keys are skipped",
       [](Json& h) {
         h["extra"] = {{"a", 1}};
         h["profile"]["followers"] = 5;
       },
       "connected"},
      {"another platform", [](Json& h) { h["platform"] = "instagram"; }, "account.error.invalidResponse"},
      {"an unknown platform", [](Json& h) { h["platform"] = "mastodon"; }, "account.error.invalidResponse"},
      {"an id with outer spaces, the same in the tokens",
       [&](Json& h) {
         h["profile"]["id"] = " 17841400000000001 ";
         tokens(h)["providerAccountId"] = " 17841400000000001 ";
       },
       "connected"},
      {"an id with outer spaces, none in the tokens", [](Json& h) { h["profile"]["id"] = " 17841400000000001 "; },
       "account.error.invalidResponse"},
      {"an id of 128 bytes",
       [&](Json& h) {
         h["profile"]["id"] = std::string(128, '7');
         tokens(h)["providerAccountId"] = std::string(128, '7');
       },
       "connected"},
      {"an id of 129 bytes",
       [&](Json& h) {
         h["profile"]["id"] = std::string(129, '7');
         tokens(h)["providerAccountId"] = std::string(129, '7');
       },
       "account.error.invalidResponse"},
      {"a blank username", [](Json& h) { h["profile"]["username"] = " \u3000\t"; }, "account.error.invalidResponse"},
      {"an empty token", [&](Json& h) { tokens(h)["accessToken"] = ""; }, "account.error.invalidResponse"},
      {"a blank token", [&](Json& h) { tokens(h)["accessToken"] = "  "; }, "account.error.invalidResponse"},
      {"a token of 8,192 bytes", [&](Json& h) { tokens(h)["accessToken"] = std::string(8192, 't'); }, "connected"},
      {"a token of 8,193 bytes", [&](Json& h) { tokens(h)["accessToken"] = std::string(8193, 't'); },
       "account.error.invalidResponse"},
      {"an unparseable expiry", [&](Json& h) { tokens(h)["expiresAt"] = "in 60 days"; },
       "account.error.invalidResponse"},
      {"an expiry now", [&](Json& h) { tokens(h)["expiresAt"] = "2030-03-17T17:46:40.250Z"; },
       "account.error.invalidResponse"},
      {"an expiry of 7,776,000 s", [&](Json& h) { tokens(h)["expiresAt"] = "2030-06-15T17:46:40.250Z"; }, "connected"},
      {"an expiry of 7,776,001 s", [&](Json& h) { tokens(h)["expiresAt"] = redeem_at(7'776'001); },
       "account.error.invalidResponse"},
      {"30 permissions",
       [](Json& h) {
         // 29 repeats plus the basic permission make 30 entries, so duplicates count toward the
         // cap and the status stays connected.
         h["permissions"] = Json(std::vector<std::string>(29, "threads_read_replies"));
         h["permissions"].push_back("threads_basic");
       },
       "connected"},
      {"31 permissions", [](Json& h) { h["permissions"] = Json(std::vector<std::string>(31, "threads_basic")); },
       "account.error.invalidResponse"},
      {"a permission of 120 bytes", [](Json& h) { h["permissions"].push_back(std::string(120, 'p')); }, "connected"},
      {"a permission of 121 bytes", [](Json& h) { h["permissions"].push_back(std::string(121, 'p')); },
       "account.error.invalidResponse"},
      {"an empty permission", [](Json& h) { h["permissions"].push_back(""); }, "account.error.invalidResponse"},
      {"a permission with a control character", [](Json& h) { h["permissions"].push_back("threads\u0085basic"); },
       "account.error.invalidResponse"},
      {"permissions of the wrong type", [](Json& h) { h["permissions"] = "threads_basic"; },
       "account.error.invalidResponse"},
      {"no permissions", [](Json& h) { h.erase("permissions"); }, "limited"},
      {"insights only", [](Json& h) { h["permissions"] = {"threads_manage_insights"}; }, "limited"},
      {"Instagram's basic permission", [](Json& h) { h["permissions"] = {"instagram_business_basic"}; }, "limited"},
      {"an https avatar with port, query and fragment",
       [](Json& h) { h["profile"]["avatarUrl"] = "https://cdn.example:8443/a.jpg?s=1#x"; }, "connected"},
      {"an http avatar", [](Json& h) { h["profile"]["avatarUrl"] = "http://cdn.example/a.jpg"; },
       "account.error.invalidResponse"},
      {"an avatar with a user", [](Json& h) { h["profile"]["avatarUrl"] = "https://me@cdn.example/a.jpg"; },
       "account.error.invalidResponse"},
      {"an avatar that is no URL", [](Json& h) { h["profile"]["avatarUrl"] = "a.jpg"; },
       "account.error.invalidResponse"},
      {"no profile", [](Json& h) { h.erase("profile"); }, "account.error.invalidResponse"},
      {"a username of the wrong type", [](Json& h) { h["profile"]["username"] = 7; }, "account.error.invalidResponse"},
      {"no refresh token", [&](Json& h) { tokens(h).erase("refreshToken"); }, "connected"},
      {"no access token", [&](Json& h) { tokens(h).erase("accessToken"); }, "account.error.invalidResponse"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json sent = handoff();
    c.change(sent);
    broker_->set_handoff(sent);
    const std::string state = arm();
    const auto registered = registrations().size();
    Report report = code(state);
    ASSERT_EQ(report.events.size(), 1u);
    const std::string outcome = c.outcome;
    // Accepted: registered once more with the case's status and the profile id as sent, and one
    // entry stored.
    if (outcome == "connected" || outcome == "limited") {
      EXPECT_EQ(report.lines, (std::vector<std::string>{kStarted, kCompleted}));
      EXPECT_EQ(report.events[0].first, "provider-connected");
      auto payloads = registrations();
      ASSERT_EQ(payloads.size(), registered + 1);
      EXPECT_EQ(payloads.back()["account"]["status"], outcome);
      EXPECT_EQ(payloads.back()["account"]["providerAccountId"], sent["profile"]["id"]);
      EXPECT_EQ(store_->entries().size(), 1u);
    } else {
      // Refused: the attempt ends with no registration and nothing stored.
      EXPECT_EQ(report.lines, (std::vector<std::string>{kStarted, kEndedLine}));
      EXPECT_EQ(report.events, (std::vector{error_event(c.outcome)}));
      EXPECT_EQ(registrations().size(), registered);
      EXPECT_TRUE(store_->entries().empty());
    }
    // In both outcomes the slot empties and the state is remembered.
    EXPECT_EQ(slot(), "empty");
    EXPECT_TRUE(service_->is_finished(state));
    // Entries are removed so the next case's count starts at none.
    for (const auto& [name, value] : store_->entries()) (void)store_->delete_entry(name);
  }
}

// Unlike an HTTP failure, a success reply the reader cannot use ends the attempt, so the same link
// becomes stale.
TEST_F(RedeemTest, UnreadableSuccessBodiesEndTheAttempt) {
  const std::string body = handoff().dump();
  std::string repeated = body;
  // Inserting at index 1, just after the opening brace, gives the body a second "platform" member.
  repeated.insert(1, R"("platform":"threads",)");
  BrokerReply cut = BrokerReply::json(200, body);
  cut.cut_after = 10;
  // Leading spaces are valid JSON whitespace, so the over-cap body is refused for its size alone.
  const std::pair<const char*, BrokerReply> cases[] = {
      {"a cut body", cut},
      {"a repeated key", BrokerReply::json(200, repeated)},
      {"not JSON", BrokerReply::json(200, "<html>")},
      {"past the cap", BrokerReply::json(200, std::string(kBrokerBodyLimit + 1, ' ') + body)},
  };
  for (const auto& [name, reply] : cases) {
    SCOPED_TRACE(name);
    const std::string state = arm();
    broker_->script_redeem(reply);
    Report report = code(state);
    EXPECT_EQ(report.lines, (std::vector<std::string>{kStarted, kEndedLine}));
    EXPECT_EQ(report.events, (std::vector{error_event("account.error.invalidResponse")}));
    EXPECT_EQ(slot(), "empty");
    EXPECT_TRUE(service_->is_finished(state));
    // The same link again is stale.
    EXPECT_EQ(code(state).lines, (std::vector<std::string>{kStarted, kStale}));
  }
  EXPECT_TRUE(store_->entries().empty());
  EXPECT_TRUE(registrations().empty());
}

// A reconnect expecting another account id ends with providerMismatch before the store is touched:
// no call is recorded and the old entry stays.
TEST_F(RedeemTest, AReconnectThatRedeemsAnotherAccountStoresNothing) {
  store_->put(kEntry, "previous tokens");
  const std::string state = arm(std::string("17841400000000999"));
  Report report = code(state);
  EXPECT_EQ(report.lines, (std::vector<std::string>{kStarted, kEndedLine}));
  EXPECT_EQ(report.events, (std::vector{error_event("account.error.providerMismatch")}));
  EXPECT_EQ(store_->entries(), (std::map<std::string, std::string>{{kEntry, "previous tokens"}}));
  EXPECT_TRUE(store_->calls().empty());
  EXPECT_TRUE(registrations().empty());

  // The expected account itself reconnects.
  const std::string again = arm(kAccountId);
  EXPECT_EQ(code(again).events.at(0).first, "provider-connected");
}

TEST_F(RedeemTest, StoreAndRegistrationFailures) {
  using Call = secure_store::testing::Call;
  struct Case {
    const char* name;
    std::optional<std::string> before;  // the entry's value before the connect
    std::function<void(RedeemTest&)> arrange;
    const char* key;
    std::optional<std::string> after;  // none: the entry is gone; "new": the redeemed tokens
    std::vector<Op> calls;
  };
  // The worker answers the registration with a local-database failure, which the event reports as
  // account.error.localDatabase.
  auto refuse = [](RedeemTest& t) {
    t.worker_.script(
        Json{{"internal.account_register", provider_access_testing::failure("archive.error.localDatabase")}});
  };
  // The calls show the order: read the old entry, write the new tokens, register. A refused
  // registration writes the old value back or deletes the entry when there was none; a reply that
  // is no AccountSummary leaves the new tokens; a failed read or write stops before registering.
  const Case cases[] = {
      {"a reconnect the worker refuses",
       "previous tokens",
       refuse,
       "account.error.localDatabase",
       "previous tokens",
       {Op::get, Op::set, Op::set}},
      {"a new account the worker refuses",
       std::nullopt,
       refuse,
       "account.error.localDatabase",
       std::nullopt,
       {Op::get, Op::set, Op::delete_entry}},
      {"a reply that is no AccountSummary",
       "previous tokens",
       [](RedeemTest& t) {
         t.worker_.script(Json{{"internal.account_register", provider_access_testing::ok(Json{{"id", 5}})}});
       },
       "account.error.invalidResponse",
       "new",
       {Op::get, Op::set}},
      {"the store cannot be read",
       "previous tokens",
       [](RedeemTest& t) { t.store_->fail(Op::get); },
       "account.error.secureStore",
       "previous tokens",
       {Op::get}},
      {"the store cannot be written",
       std::nullopt,
       [](RedeemTest& t) { t.store_->fail(Op::set); },
       "account.error.secureStore",
       std::nullopt,
       {Op::get, Op::set}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Failures, entries and recorded calls are reset, calls after the seed so it is not counted,
    // and worker and handoff re-scripted because arrange may have changed them.
    store_->clear_failures();
    for (const auto& [name, value] : store_->entries()) (void)store_->delete_entry(name);
    if (c.before) store_->put(kEntry, *c.before);
    store_->clear_calls();
    worker_.script(Json{{"internal.account_register", provider_access_testing::ok(summary())}});
    broker_->set_handoff(handoff());
    c.arrange(*this);
    // A store failure stops before the worker is asked, so no registration is expected.
    const bool store_fails = std::string(c.key) == "account.error.secureStore";
    const std::string state = arm();
    Report report = code(state);
    EXPECT_EQ(report.lines, (std::vector<std::string>{kStarted, kEndedLine}));
    EXPECT_EQ(report.events, (std::vector{error_event(c.key)}));
    std::vector<Op> calls;
    for (const Call& call : store_->calls()) {
      // Every recorded call names the one token entry.
      EXPECT_EQ(call.name, kEntry);
      calls.push_back(call.operation);
    }
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(store_->peek(kEntry), c.after == "new" ? std::optional(stored_tokens()) : c.after);
    EXPECT_EQ(registrations().size(), store_fails ? 0u : 1u);
    EXPECT_EQ(slot(), "empty");
  }
}

TEST_F(RedeemTest, StandardErrorHoldsTheExactLinesAndNoSecret) {
  const std::string state = arm();
  broker_->script_redeem(BrokerReply::json(503, "busy"));
  // The verifier is read from the waiting flow so its absence from the output can be checked.
  std::string verifier = std::get<Waiting>(*service_->slot()->snapshot()).flow.verifier;
  CallbackPorts ports = recorder_.ports();
  // Diagnostics go to write_diagnostic, which writes each line with a newline to stderr, while
  // events still reach the recorder.
  ports.diagnostic = &deep_link::write_diagnostic;
  auto deliver_to_stderr = [&](deep_link::OAuthCallback callback) {
    sidecar::testing::run(runtime_, run_callback_task(std::move(callback), ports, *service_));
  };
  ::testing::internal::CaptureStderr();
  deliver_to_stderr({state, deep_link::OAuthCallback::Code{"secret-code-1"}});
  broker_->unscript_redeem();
  deliver_to_stderr({state, deep_link::OAuthCallback::Code{"secret-code-1"}});
  deliver_to_stderr({state, deep_link::OAuthCallback::Code{"secret-code-1"}});
  // A cancel for an unknown state adds only its provider-error line.
  deliver_to_stderr({"S9", deep_link::OAuthCallback::Error{"cancelled"}});
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "oauth diagnostic stage=redemption_started\n"
            "oauth diagnostic stage=redemption_failed attempt_ended=false\n"
            "oauth diagnostic stage=redemption_started\n"
            "oauth diagnostic stage=redemption_completed\n"
            "oauth diagnostic stage=redemption_started\n"
            "oauth diagnostic stage=stale_callback_ignored\n"
            "oauth diagnostic stage=provider_error_callback\n");
  for (const std::string& secret : {state, verifier, std::string("secret-code-1"), std::string("THAA-secret-access")})
    EXPECT_EQ(err.find(secret), std::string::npos);
}

// The reader checks shape only: unknown keys are skipped at any depth and null is accepted for
// displayName, avatarUrl and permissions, while repeated keys, wrong types, a missing
// providerAccountId or a top-level array are refused; an expiresAt of "e" passes here, so expiry
// and size bounds are applied later.
TEST(ProviderHandoffReader, SkipsUnknownKeysAndRefusesRepeatsAndWrongTypes) {
  const std::pair<const char*, bool> cases[] = {
      {R"({"platform":"threads","profile":{"id":"1","username":"u","x":[1]},"tokens":{"accessToken":"a","expiresAt":"e","providerAccountId":"1"},"y":null})",
       true},
      {R"({"platform":"threads","profile":{"id":"1","username":"u","displayName":null,"avatarUrl":null},"tokens":{"accessToken":"a","expiresAt":"e","providerAccountId":"1"},"permissions":null})",
       true},
      {R"({"platform":"threads","profile":{"id":"1","id":"1","username":"u"},"tokens":{"accessToken":"a","expiresAt":"e","providerAccountId":"1"}})",
       false},
      {R"({"platform":"threads","profile":{"id":1,"username":"u"},"tokens":{"accessToken":"a","expiresAt":"e","providerAccountId":"1"}})",
       false},
      {R"({"platform":"threads","profile":{"id":"1","username":"u","displayName":5},"tokens":{"accessToken":"a","expiresAt":"e","providerAccountId":"1"}})",
       false},
      {R"({"platform":"threads","profile":{"id":"1","username":"u"},"tokens":{"accessToken":"a","expiresAt":"e"}})",
       false},
      {R"({"platform":"threads","profile":{"id":"1","username":"u"},"tokens":{"accessToken":"a","expiresAt":"e","providerAccountId":"1"},"permissions":[1]})",
       false},
      {R"([])", false},
  };
  for (const auto& [text, readable] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(read_provider_handoff(text).ok(), readable);
  }
}

}  // namespace
}  // namespace zadodad::oauth
