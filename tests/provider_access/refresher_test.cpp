// The token refresher: when a token is due, the back-off after a failure,
// the provider request and every reply it must refuse (against a loopback
// HTTPS provider), one refresh for concurrent requests, and the
// compare-and-swap write that lets a reconnection win.

#include "provider_access/support.hpp"
#include "support/url.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace zadodad::provider_access_testing {
namespace {

using namespace std::chrono_literals;
using accounts::Platform;
using accounts::RecordedAttempt;
using accounts::TokenRefreshOutcome;
using provider_token_refresh::ProviderRefreshResponse;
using provider_token_refresh::ProviderTokenRefresher;
using provider_token_refresh::ProviderTokenRefreshError;
using provider_token_refresh::RefreshResult;
using provider_token_refresh::StoreAccess;
using secure_store::testing::MemorySecretStore;
using secure_store::testing::Operation;
using sidecar::testing::run;
using sidecar::testing::start;
using test_fakes::Script;

// Tests the token refresher stage by stage: the due check on the stored expiry, reading and
// bounding the provider's reply, building the refresh URL, and the full refresh against a loopback
// HTTPS FakeProvider and an in-memory secret store. A refresh reads the entry and calls the
// provider only when the token is due and not held off after a recent failure. It writes the
// renewed tokens back only if the entry still holds what was read, and on a failed or skipped
// refresh the tokens passed in are returned unchanged. The due window runs from just after now up
// to and including now plus 30 days. So an expiry exactly 30 days away is due, but one a
// nanosecond later is not, and neither is an expiry at now or in the past. The expiry must be
// strict RFC 3339 text with a T separator. Offsets such as +09:00 and fractional seconds are
// honored, while anything else counts as not due.
TEST(TokenDue, WindowEdges) {
  struct Case {
    const char* name;
    std::string expires_at;
    bool due;
  };
  const Case cases[] = {
      {"exactly 30 days away", rfc3339(plus(kNow, 30 * kDay)), true},
      {"1 ns past 30 days", rfc3339(plus(kNow, 30 * kDay, 1)), false},
      {"in an hour", rfc3339(plus(kNow, 3600)), true},
      {"expiring now", rfc3339(kNow), false},
      {"expired", rfc3339(plus(kNow, -1)), false},
      {"30 days away written in +09:00", "2027-02-14T17:00:00.25+09:00", true},
      {"not a date", "soon", false},
      {"a space for T", "2027-02-01 00:00:00Z", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(provider_token_refresh::is_stored_token_refresh_due(tokens(c.expires_at), kNow), c.due) << c.name;
  }
}

TEST(RefreshReply, ConvertsOnlyWhatItCanTrust) {
  const ProviderTokens stored = tokens(rfc3339(plus(kNow, kDay)));
  struct Case {
    const char* name;
    std::string body;
    bool accepted;
  };
  const Case cases[] = {
      {"90 days", refresh_reply("fresh", 7'776'000), true},
      {"one second", refresh_reply("fresh", 1), true},
      {"8192-byte token", refresh_reply(std::string(8192, 'a'), 3600), true},
      {"other control characters", R"({"access_token":"a\u0001b","expires_in":3600})", true},
      {"zero lifetime", refresh_reply("fresh", 0), false},
      {"one second over 90 days", refresh_reply("fresh", 7'776'001), false},
      {"negative lifetime", refresh_reply("fresh", -60), false},
      {"lifetime as a string", R"({"access_token":"fresh","expires_in":"3600"})", false},
      {"lifetime with a fraction", R"({"access_token":"fresh","expires_in":3600.0})", false},
      {"lifetime past 64 bits", R"({"access_token":"fresh","expires_in":9223372036854775808})", false},
      {"8193-byte token", refresh_reply(std::string(8193, 'a'), 3600), false},
      {"empty token", refresh_reply("", 3600), false},
      {"a space", refresh_reply("fr esh", 3600), false},
      {"a no-break space",
       "{\"access_token\":\"fr\xC2\xA0"
       "esh\",\"expires_in\":3600}",
       false},
      {"an ideographic space", "{\"access_token\":\"fresh\xE3\x80\x80\",\"expires_in\":3600}", false},
      {"a line feed", R"({"access_token":"fresh\n","expires_in":3600})", false},
      {"no token", R"({"expires_in":3600})", false},
      {"no lifetime", R"({"access_token":"fresh"})", false},
      {"two values", refresh_reply("fresh", 3600) + "{}", false},
      {"not an object", "[]", false},
      {"cut short", refresh_reply("fresh", 3600).substr(0, 20), false},
  };
  for (const auto& c : cases) {
    auto reply = provider_token_refresh::read_refresh_response(c.body);
    // A parse failure is not inspected: renewed keeps its preset InvalidResponse, so the error
    // check below only proves what to_refreshed_tokens returns for replies that did parse.
    RefreshResult<ProviderTokens> renewed = support::fail(ProviderTokenRefreshError::InvalidResponse);
    if (reply.ok()) renewed = provider_token_refresh::to_refreshed_tokens(stored, reply.value(), kNow);
    EXPECT_EQ(renewed.ok(), c.accepted) << c.name;
    if (!renewed.ok()) {
      EXPECT_EQ(renewed.error(), ProviderTokenRefreshError::InvalidResponse) << c.name;
    }
  }
}

// Only the scheme and host of the configured endpoint are kept, and the path is replaced by
// /refresh_access_token. The token is form-encoded, so + becomes %2B, & becomes %26, = becomes
// %3D, a space becomes +, and é is sent as its UTF-8 bytes %C3%A9.
TEST(RefreshUrl, GrantTypeThenTheTokenFormEncoded) {
  provider_token_refresh::RefreshEndpoints endpoints;
  endpoints.threads_host = "https://threads.example/ignored/path";
  endpoints.instagram_host = "https://instagram.example";
  EXPECT_EQ(
      provider_token_refresh::build_refresh_url(endpoints, Platform::Threads, "a+b&c d=é").value(),
      "https://threads.example/refresh_access_token?grant_type=th_refresh_token&access_token=a%2Bb%26c+d%3D%C3%A9");
  EXPECT_EQ(provider_token_refresh::build_refresh_url(endpoints, Platform::Instagram, "t").value(),
            "https://instagram.example/refresh_access_token?grant_type=ig_refresh_token&access_token=t");
  // Tokens never travel without TLS, and a host that is no address forms none.
  endpoints.threads_host = "http://threads.example";
  // A plain http host and a string that is not a URL both make build_refresh_url fail, so no
  // request is formed.
  EXPECT_FALSE(provider_token_refresh::build_refresh_url(endpoints, Platform::Threads, "t").ok());
  endpoints.threads_host = "not a host";
  EXPECT_FALSE(provider_token_refresh::build_refresh_url(endpoints, Platform::Threads, "t").ok());
}

// Each test gets its own runtime, FakeProvider and in-memory store. runtime is declared first
// because provider is built from it.
class Refresher : public ::testing::Test {
 protected:
  StoreAccess access() { return StoreAccess{store, &runtime.blocking()}; }

  // Stores `t` under kEntry and refreshes it at `now`; stderr is kept.
  ProviderTokens refresh(const ProviderTokenRefresher& refresher, const ProviderTokens& t, UtcTime now = kNow,
                         Platform platform = Platform::Threads) {
    // put is not counted in store->calls(), so seeding the entry here does not hide whether the
    // refresher itself read or wrote the store.
    store->put(kEntry, text_of(t));
    ::testing::internal::CaptureStderr();
    ProviderTokens result = run(runtime, refresher.refresh_if_due(access(), kEntry, t, platform, now));
    diagnostics = ::testing::internal::GetCapturedStderr();
    return result;
  }

  runtime::Runtime runtime{runtime::RuntimeOptions().with_worker_threads(2)};
  FakeProvider provider{runtime};
  std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
  std::string diagnostics;
};

// A 90-day reply, 7,776,000 s, is the longest accepted lifetime. The new expiry is written as
// whole-second UTC text, and the refresh token and provider account id are carried over from the
// stored tokens.
TEST_F(Refresher, RenewsADueTokenAndStoresItInWholeSeconds) {
  provider.server->route("GET", "/refresh_access_token", Script::ok(refresh_reply("renewed-token", 7'776'000)));
  auto refresher = provider.refresher();
  const ProviderTokens due = tokens(rfc3339(plus(kNow, 30 * kDay)), "stored a+b&c");

  const ProviderTokens result = refresh(refresher, due);

  const ProviderTokens expected{"renewed-token", "stored-refresh-token", "2027-04-15T08:00:00Z", "123"};
  EXPECT_EQ(result, expected);
  EXPECT_EQ(store->peek(kEntry), R"({"accessToken":"renewed-token","refreshToken":"stored-refresh-token",)"
                                 R"("expiresAt":"2027-04-15T08:00:00Z","providerAccountId":"123"})");
  EXPECT_EQ(refresher.recorded_attempt(kEntry), (RecordedAttempt{kNow, TokenRefreshOutcome::Refreshed}));
  EXPECT_EQ(diagnostics, "provider token refresh stage=refreshed\n");

  const auto requests = provider.server->requests();
  ASSERT_EQ(requests.size(), 1u);
  // The current access token, not the refresh token, is sent as access_token, form-encoded so that
  // its space becomes + and its + and & become escapes.
  EXPECT_EQ(requests[0].query, "grant_type=th_refresh_token&access_token=stored+a%2Bb%26c");
  const auto pairs = support::parse_form_urlencoded(requests[0].query);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"grant_type", "th_refresh_token"}));
  EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"access_token", "stored a+b&c"}));
  EXPECT_TRUE(requests[0].body.empty());
}

// A stored token without a refresh token keeps none after renewal, and the stored JSON writes it
// as null rather than leaving the key out.
TEST_F(Refresher, KeepsAMissingRefreshTokenMissing) {
  provider.server->route("GET", "/refresh_access_token", Script::ok(refresh_reply("renewed-token", 3600)));
  ProviderTokens due = tokens(rfc3339(plus(kNow, kDay)));
  due.refresh_token.reset();
  EXPECT_EQ(refresh(provider.refresher(), due).refresh_token, std::nullopt);
  EXPECT_NE(store->peek(kEntry)->find(R"("refreshToken":null)"), std::string::npos);
}

TEST_F(Refresher, TokensThatAreNotDueAreLeftAlone) {
  auto refresher = provider.refresher();
  // Three cases are tested: one nanosecond past the window, expiring exactly now, and expired a
  // day ago.
  for (const auto& expires : {rfc3339(plus(kNow, 30 * kDay, 1)), rfc3339(kNow), rfc3339(plus(kNow, -kDay))}) {
    const ProviderTokens t = tokens(expires);
    EXPECT_EQ(refresh(refresher, t), t) << expires;
  }
  EXPECT_EQ(provider.calls(), 0u);
  EXPECT_EQ(refresher.recorded_attempt(kEntry), std::nullopt);
  // An empty call log shows that when a token is not due the refresher does not even read the
  // store.
  EXPECT_TRUE(store->calls().empty());
}

// Each failure leaves the stored entry and the returned tokens unchanged, records a Failed attempt
// at kNow, and logs one line with a reason: rejected for HTTP failures, invalid_response for bad
// or cut bodies, and network when no answer head arrives.
TEST_F(Refresher, FailedRepliesAreRecordedAndTheStoredTokenUsed) {
  struct Case {
    const char* name;
    Script script;
    const char* reason;
  };
  Script cut = Script::ok(refresh_reply("renewed-token", 3600));
  cut.mode = Script::Body::cut_after_head;
  cut.partial_bytes = 10;
  Script stalled;
  stalled.mode = Script::Body::stall_before_head;
  // The error body contains the token text; the exact diagnostics match below shows that the body
  // is never echoed.
  Script unauthorized = Script::ok(R"({"error":{"message":"renewed-token is bad"}})");
  unauthorized.status = 401;
  // The redirect target is not followed and counts as a rejection, not a network failure.
  Script redirect = Script::redirect("https://127.0.0.1:1/elsewhere");
  const Case cases[] = {
      {"401", unauthorized, "rejected"},
      {"500", Script::status_only(500), "rejected"},
      {"a redirect is not followed", redirect, "rejected"},
      {"zero lifetime", Script::ok(refresh_reply("renewed-token", 0)), "invalid_response"},
      {"8193-byte token", Script::ok(refresh_reply(std::string(8193, 'x'), 3600)), "invalid_response"},
      {"a space in the token", Script::ok(refresh_reply("renewed token", 3600)), "invalid_response"},
      {"lifetime as a string", Script::ok(R"({"access_token":"renewed-token","expires_in":"3600"})"),
       "invalid_response"},
      {"a cut body", cut, "invalid_response"},
      {"a stalled head", stalled, "network"},
  };
  const ProviderTokens due = tokens(rfc3339(plus(kNow, kDay)));
  for (const auto& c : cases) {
    provider.server->route("GET", "/refresh_access_token", c.script);
    // Only the stalled head waits for the time-out; a loaded machine may
    // need longer than that for a whole answer.
    auto refresher = provider.refresher(c.script.mode == Script::Body::stall_before_head ? 300ms : 10s);
    EXPECT_EQ(refresh(refresher, due), due) << c.name;
    EXPECT_EQ(store->peek(kEntry), text_of(due)) << c.name;
    EXPECT_EQ(refresher.recorded_attempt(kEntry), (RecordedAttempt{kNow, TokenRefreshOutcome::Failed})) << c.name;
    EXPECT_EQ(diagnostics, std::string("provider token refresh stage=failed reason=") + c.reason + "\n") << c.name;
  }
  // The provider is not reachable at all.
  provider.server->stop();
  // With the server stopped, the connection itself fails and the reason is network.
  auto refresher = provider.refresher(10s);
  EXPECT_EQ(refresh(refresher, due), due);
  EXPECT_EQ(diagnostics, "provider token refresh stage=failed reason=network\n");
}

// After a failure the entry is held off for 6 hours, which is 21,600 s. At 21,599 s plus
// 999,999,999 ns no request is made and nothing is logged, and the recorded attempt keeps its
// original time. At exactly 21,600 s the provider is asked again.
TEST_F(Refresher, AFailureHoldsOffTheProviderForSixHours) {
  provider.server->route("GET", "/refresh_access_token", Script::status_only(401));
  auto refresher = provider.refresher();
  const ProviderTokens due = tokens(rfc3339(plus(kNow, 7 * kDay)));
  refresh(refresher, due);
  ASSERT_EQ(provider.calls(), 1u);

  refresh(refresher, due, plus(kNow, 21'599, 999'999'999));
  EXPECT_EQ(provider.calls(), 1u);
  EXPECT_EQ(diagnostics, "");
  EXPECT_EQ(refresher.recorded_attempt(kEntry)->attempted_at, kNow);

  provider.server->route("GET", "/refresh_access_token", Script::ok(refresh_reply("renewed-token", 3600)));
  EXPECT_EQ(refresh(refresher, due, plus(kNow, 21'600)).access_token, "renewed-token");
  EXPECT_EQ(provider.calls(), 2u);
  // Other entries were never held off.
  EXPECT_EQ(refresher.recorded_attempt("provider-token:threads:456"), std::nullopt);
}

// The 300 ms delay keeps the first call in flight while the second starts. The second waits for
// the first and then finds the renewed token no longer due, so both return the same tokens and the
// provider is called once.
TEST_F(Refresher, TwoRequestsOfOneAccountCallTheProviderOnce) {
  // Renewed for 90 days: the second request finds it no longer due.
  Script slow = Script::ok(refresh_reply("renewed-token", 7'776'000));
  slow.delay = 300ms;
  provider.server->route("GET", "/refresh_access_token", slow);
  auto refresher = provider.refresher();
  const ProviderTokens due = tokens(rfc3339(plus(kNow, kDay)));
  store->put(kEntry, text_of(due));

  auto first = start(runtime, refresher.refresh_if_due(access(), kEntry, due, Platform::Threads, kNow));
  auto second = start(runtime, refresher.refresh_if_due(access(), kEntry, due, Platform::Threads, kNow));
  const ProviderTokens a = first.get();
  const ProviderTokens b = second.get();
  EXPECT_EQ(a.access_token, "renewed-token");
  EXPECT_EQ(b, a);
  EXPECT_EQ(provider.calls(), 1u);
}

// refresh_with takes the provider call as a function. This one replaces the entry during the call,
// so the compare-and-swap write sees a different entry and keeps it. The old tokens are returned,
// superseded is logged, and no attempt is recorded.
TEST_F(Refresher, AnEntryReplacedDuringTheCallWins) {
  auto refresher = provider.refresher();
  const ProviderTokens due = tokens(rfc3339(plus(kNow, kDay)));
  const ProviderTokens reconnected = tokens(rfc3339(plus(kNow, 60 * kDay)), "reconnected-token");
  store->put(kEntry, text_of(due));
  auto reconnect_meanwhile = [this, reconnected](Platform, std::string) {
    store->put(kEntry, text_of(reconnected));
    // The coroutine lambda is invoked at once, so the function returns an Awaitable that yields
    // the fixed reply.
    return [](ProviderRefreshResponse reply) -> runtime::Awaitable<RefreshResult<ProviderRefreshResponse>> {
      co_return reply;
    }(ProviderRefreshResponse{"renewed-token", 3600});
  };

  ::testing::internal::CaptureStderr();
  const ProviderTokens result =
      run(runtime, refresher.refresh_with(access(), kEntry, due, Platform::Threads, kNow, reconnect_meanwhile));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "provider token refresh stage=superseded\n");
  EXPECT_EQ(result, due);
  EXPECT_EQ(store->peek(kEntry), text_of(reconnected));
  EXPECT_EQ(refresher.recorded_attempt(kEntry), std::nullopt);
}

TEST_F(Refresher, StoreFailures) {
  provider.server->route("GET", "/refresh_access_token", Script::ok(refresh_reply("renewed-token", 3600)));
  const ProviderTokens due = tokens(rfc3339(plus(kNow, kDay)));

  // Unreadable before the call: nothing asked, recorded or written.
  store->fail(Operation::get, kEntry, secure_store::testing::Failure::unavailable, 1);
  auto refresher = provider.refresher();
  EXPECT_EQ(refresh(refresher, due), due);
  EXPECT_EQ(provider.calls(), 0u);
  EXPECT_EQ(refresher.recorded_attempt(kEntry), std::nullopt);
  EXPECT_EQ(diagnostics, "");

  // The entry belongs to another provider account: left alone as well.
  store->put(kEntry, text_of(tokens(due.expires_at, "other", "999")));
  ::testing::internal::CaptureStderr();
  // The stored entry names provider account 999 while due names another account, so the refresher
  // returns due without a provider call or a log line.
  EXPECT_EQ(run(runtime, refresher.refresh_if_due(access(), kEntry, due, Platform::Threads, kNow)), due);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(provider.calls(), 0u);

  // The renewed token cannot be written: a failure, the old token used.
  store->clear_failures();
  // The provider is reached and renews the token, but the write fails. The old token is returned,
  // a Failed attempt is recorded, and the reason is secure_store.
  store->fail(Operation::set, kEntry);
  EXPECT_EQ(refresh(refresher, due), due);
  EXPECT_EQ(provider.calls(), 1u);
  EXPECT_EQ(refresher.recorded_attempt(kEntry), (RecordedAttempt{kNow, TokenRefreshOutcome::Failed}));
  EXPECT_EQ(diagnostics, "provider token refresh stage=failed reason=secure_store\n");
}

TEST_F(Refresher, InstagramUsesItsOwnGrant) {
  provider.server->route("GET", "/refresh_access_token", Script::ok(refresh_reply("renewed-token", 3600)));
  refresh(provider.refresher(), tokens(rfc3339(plus(kNow, kDay)), "t"), kNow, Platform::Instagram);
  ASSERT_EQ(provider.server->requests().size(), 1u);
  // Instagram entries use the ig_refresh_token grant with the same form-encoded access_token.
  EXPECT_EQ(provider.server->requests()[0].query, "grant_type=ig_refresh_token&access_token=t");
}

TEST(RefresherCreation, NeedsAClient) {
  // A null client is refused; the error text is the same string that to_text gives for the Client
  // error.
  auto made = ProviderTokenRefresher::create(nullptr);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error(), "The token refresh client could not be created");
  EXPECT_EQ(provider_token_refresh::to_text(ProviderTokenRefreshError::Client), made.error());
}

}  // namespace
}  // namespace zadodad::provider_access_testing
