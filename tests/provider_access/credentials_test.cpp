// Credentials on worker requests, against the scripted fake worker, the
// in-memory secret store and a loopback HTTPS provider: the order of the
// checks (the first failing one decides the key, and nothing later is
// asked), the expiry margin, the expiry report, and the one credential
// object the worker receives.

#include "commands/provider_access/credentials.hpp"
#include "provider_access/scripted_worker.hpp"
#include "provider_access/support.hpp"
#include "sidecar_commands/app_state.hpp"
#include "sidecar_commands/relay.hpp"

#include <gtest/gtest.h>

namespace zadodad::provider_access_testing {
namespace {

using namespace std::chrono_literals;
using commands::provider_access::attach_provider_credentials;
using commands::provider_access::credential_attacher;
using commands::provider_access::Outcome;
using commands::provider_access::ProviderAccess;
using secure_store::testing::MemorySecretStore;
using secure_store::testing::Operation;
using sidecar::testing::run;
using test_fakes::Script;
using Ops = std::vector<std::string>;

// Sixty days after kNow; with the ten-day expiry below counting as due, this default token goes
// out as stored without renewal.
const std::string kStoredExpiry = rfc3339(plus(kNow, 60 * kDay));

// Returns a connected Threads account context with the given members merged in. A null value
// removes the member, except for tokenExpiresAt, where null is stored so tests can express a null
// expiry.
Json context(Json changes = Json::object()) {
  Json c = {{"accountId", "acc-1"},
            {"platform", "threads"},
            {"providerAccountId", "123"},
            {"username", "someone"},
            {"status", "connected"},
            {"permissions", {"threads_basic"}},
            {"tokenExpiresAt", kStoredExpiry},
            {"disconnected", false}};
  for (auto it = changes.begin(); it != changes.end(); ++it) {
    if (it.value().is_null() && it.key() != "tokenExpiresAt") {
      c.erase(it.key());
    } else {
      c[it.key()] = it.value();
    }
  }
  return c;
}

class Attach : public ::testing::Test {
 protected:
  // The clock stays at kNow so expiry comparisons are exact. access is an optional so it can be
  // built here after the clock exists. Every test starts with a valid entry for kEntry.
  Attach() {
    clock = std::make_shared<support::ManualClock>(kNow);
    access.emplace(ProviderAccess{{store, &runtime.blocking()}, provider.refresher(10s, clock), worker.bridge()});
    store->put(kEntry, text_of(tokens(kStoredExpiry)));
  }

  // Attaches, keeping standard error.
  Outcome<Json> attach(const std::string& operation, Json payload) {
    ::testing::internal::CaptureStderr();
    // Standard error is captured around the call so tests can compare the refresh and expiry
    // diagnostics.
    auto result = run(runtime, attach_provider_credentials(*access, operation, std::move(payload)));
    diagnostics = ::testing::internal::GetCapturedStderr();
    return result;
  }

  // Reduces an outcome to "ok" or its error key for table comparison.
  static std::string key(const Outcome<Json>& outcome) { return outcome.ok() ? "ok" : outcome.error(); }

  runtime::Runtime runtime{runtime::RuntimeOptions().with_worker_threads(2)};
  ScriptedWorker worker{runtime};
  FakeProvider provider{runtime};
  std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
  std::shared_ptr<support::ManualClock> clock;
  std::optional<ProviderAccess> access;
  std::string diagnostics;
};

TEST_F(Attach, ChecksInOrderAndStopsAtTheFirstFailure) {
  const std::string long_id(257, 'a');
  const Json start = {{"accountId", "acc-1"}};
  const Json post = {{"postId", "post-1"}};
  // A Threads post owned by acc-1, used where the account is found through the post.
  const Json threads_post = ok({{"id", "post-1"}, {"platform", "threads"}, {"accountId", "acc-1"}});
  const Ops ctx = {"internal.account_context"};
  struct Case {
    const char* name;
    std::string operation;
    Json payload;
    Json replies;  // operation -> reply; the context defaults to a connected Threads account
    // nullopt keeps the default good entry, an empty string deletes it, and any other text
    // replaces it.
    std::optional<std::string> entry;
    std::string expected;
    Ops ops;
  };
  // A platform member in the payload must agree with Threads when it is text and is ignored
  // otherwise. A duplicated permission is accepted. tokens(..., "999") names provider account 999
  // while the context says 123.
  const Case cases[] = {
      {"257-byte accountId",
       "archive.start_sync",
       {{"accountId", long_id}},
       {},
       {},
       "account.error.invalidResponse",
       {}},
      {"empty accountId", "archive.start_sync", {{"accountId", ""}}, {}, {}, "account.error.invalidResponse", {}},
      {"accountId not text", "social.delete_post", {{"accountId", 7}}, {}, {}, "account.error.invalidResponse", {}},
      {"payload an array", "archive.start_sync", Json::array({start}), {}, {}, "account.error.invalidResponse", {}},
      {"payload null", "social.search_keywords", nullptr, {}, {}, "account.error.invalidResponse", {}},
      {"257-byte jobId", "archive.resume_sync", {{"jobId", long_id}}, {}, {}, "account.error.invalidResponse", {}},
      {"job without account",
       "archive.resume_sync",
       {{"jobId", "job-1"}},
       {{"internal.sync_context", ok({{"jobId", "job-1"}})}},
       {},
       "account.error.invalidResponse",
       {"internal.sync_context"}},
      {"Instagram post",
       "archive.refresh_insights",
       post,
       {{"archive.get_post", ok({{"platform", "instagram"}, {"accountId", "acc-1"}})}},
       {},
       "sync.error.providerResponse",
       {"archive.get_post"}},
      {"post without platform",
       "archive.video_source",
       post,
       {{"archive.get_post", ok({{"accountId", "acc-1"}})}},
       {},
       "account.error.invalidResponse",
       {"archive.get_post"}},
      {"post not found",
       "archive.video_source",
       post,
       {{"archive.get_post", failure("archive.error.notFound")}},
       {},
       "archive.error.notFound",
       {"archive.get_post"}},
      {"context refused",
       "archive.start_sync",
       start,
       {{"internal.account_context", failure("archive.error.notFound")}},
       {},
       "archive.error.notFound",
       ctx},
      {"Instagram context",
       "archive.start_sync",
       start,
       {{"internal.account_context", ok(context({{"platform", "instagram"}}))}},
       {},
       "sync.error.providerResponse",
       ctx},
      {"context without platform",
       "archive.start_sync",
       start,
       {{"internal.account_context", ok(context({{"platform", nullptr}}))}},
       {},
       "account.error.invalidResponse",
       ctx},
      {"payload names Instagram",
       "archive.start_sync",
       {{"accountId", "acc-1"}, {"platform", "instagram"}},
       {},
       {},
       "sync.error.providerResponse",
       ctx},
      {"needs_reconnect",
       "archive.start_sync",
       start,
       {{"internal.account_context", ok(context({{"status", "needs_reconnect"}}))}},
       {},
       "sync.error.accountReconnect",
       ctx},
      {"status missing",
       "archive.start_sync",
       start,
       {{"internal.account_context", ok(context({{"status", nullptr}}))}},
       {},
       "account.error.invalidResponse",
       ctx},
      {"permissions not a list",
       "archive.start_sync",
       start,
       {{"internal.account_context", ok(context({{"permissions", "threads_basic"}}))}},
       {},
       "account.error.invalidResponse",
       ctx},
      {"a permission not text",
       "archive.start_sync",
       start,
       {{"internal.account_context", ok(context({{"permissions", {"threads_basic", 1}}}))}},
       {},
       "account.error.invalidResponse",
       ctx},
      {"keyword search without its permission",
       "social.search_keywords",
       start,
       {},
       {},
       "account.error.permissionRequired",
       ctx},
      {"import without the basic permission",
       "archive.start_sync",
       start,
       {{"internal.account_context", ok(context({{"permissions", {"threads_delete"}}}))}},
       {},
       "account.error.permissionRequired",
       ctx},
      {"257-byte provider account id",
       "archive.start_sync",
       start,
       {{"internal.account_context", ok(context({{"providerAccountId", long_id}}))}},
       {},
       "account.error.invalidResponse",
       ctx},
      {"no entry", "archive.start_sync", start, {}, std::string(), "sync.error.accountReconnect", ctx},
      {"entry of another provider account",
       "archive.start_sync",
       start,
       {},
       text_of(tokens(kStoredExpiry, "t", "999")),
       "account.error.invalidResponse",
       ctx},
      {"entry not a token record",
       "archive.start_sync",
       start,
       {},
       "{\"accessToken\":1}",
       "account.error.invalidResponse",
       ctx},
      {"entry expiry not a date",
       "archive.start_sync",
       start,
       {},
       text_of(tokens("next year")),
       "account.error.invalidResponse",
       ctx},
      {"resumed job",
       "archive.resume_sync",
       {{"jobId", "job-1"}},
       {{"internal.sync_context", ok({{"jobId", "job-1"}, {"accountId", "acc-1"}})}},
       {},
       "ok",
       {"internal.sync_context", "internal.account_context"}},
      {"Threads post",
       "archive.refresh_insights",
       post,
       {{"archive.get_post", threads_post},
        {"internal.account_context",
         ok(context({{"permissions", {"threads_manage_insights", "threads_basic", "threads_basic"}}}))}},
       {},
       "ok",
       {"archive.get_post", "internal.account_context"}},
      {"payload platform not text", "archive.start_sync", {{"accountId", "acc-1"}, {"platform", 5}}, {}, {}, "ok", ctx},
      {"keyword search with its permission",
       "social.search_keywords",
       start,
       {{"internal.account_context", ok(context({{"permissions", {"threads_keyword_search", "threads_basic"}}}))}},
       {},
       "ok",
       ctx},
  };
  for (const auto& c : cases) {
    // Every row starts from a good context reply; its own replies then override or add operations
    // by name.
    Json replies = {{"internal.account_context", ok(context())}};
    for (auto it = c.replies.begin(); it != c.replies.end(); ++it) replies[it.key()] = it.value();
    worker.script(replies);
    // Resets the entry each row so a deletion or replacement in one row does not reach the next.
    store->put(kEntry, text_of(tokens(kStoredExpiry)));
    if (c.entry && c.entry->empty()) {
      // The delete must succeed, or the "no entry" row would test a present entry.
      ASSERT_TRUE(store->delete_entry(kEntry).ok());
    } else if (c.entry) {
      store->put(kEntry, *c.entry);
    }
    EXPECT_EQ(key(attach(c.operation, c.payload)), c.expected) << c.name;
    EXPECT_EQ(worker.operations_sent(), c.ops) << c.name;
  }
  // No row contacts the provider, since the default entry is far from due.
  EXPECT_EQ(provider.calls(), 0u);
}

// The core's own requests carry only postId or accountId as payload and each gets a separate UUID
// v4 id.
TEST_F(Attach, TheCoresOwnRequestsCarryFreshIds) {
  worker.script({{"archive.get_post", ok({{"platform", "threads"}, {"accountId", "acc-1"}})},
                 {"internal.account_context", ok(context())}});
  ASSERT_TRUE(attach("archive.video_source", {{"postId", "post-1"}}).ok());
  const auto frames = worker.sent();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0]["payload"], (Json{{"postId", "post-1"}}));
  EXPECT_EQ(frames[1]["payload"], (Json{{"accountId", "acc-1"}}));
  EXPECT_NE(frames[0]["id"], frames[1]["id"]);
  for (const auto& frame : frames) EXPECT_TRUE(support::is_uuid_v4(frame["id"].get<std::string>()));
}

// A token that expires at kNow plus 60 seconds, or has already expired, marks the account
// needs_reconnect and is refused without an expiry report. At plus 61 seconds it is sent, after a
// renewal attempt that fails here.
TEST_F(Attach, ATokenWithinAMinuteOfItsExpiryMarksTheAccount) {
  worker.script({{"internal.account_context", ok(context({{"tokenExpiresAt", nullptr}}))},
                 {"internal.account_status", ok(nullptr)},
                 {"internal.account_token_expiry", ok(nullptr)}});
  // Expiry exactly 60 seconds after kNow, the boundary that still counts as expired.
  store->put(kEntry, text_of(tokens(rfc3339(plus(kNow, 60)))));
  EXPECT_EQ(key(attach("archive.start_sync", {{"accountId", "acc-1"}})), "sync.error.accountReconnect");
  const auto frames = worker.sent();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1]["operation"], "internal.account_status");
  EXPECT_EQ(frames[1]["payload"], (Json{{"accountId", "acc-1"}, {"status", "needs_reconnect"}}));

  // A status request that fails changes nothing about the answer.
  worker.script({{"internal.account_status", failure("archive.error.localDatabase")}});
  EXPECT_EQ(key(attach("archive.start_sync", {{"accountId", "acc-1"}})), "sync.error.accountReconnect");

  // An already expired token, the same.
  store->put(kEntry, text_of(tokens(rfc3339(plus(kNow, -kDay)))));
  worker.script({{"internal.account_status", ok(nullptr)}});
  EXPECT_EQ(key(attach("archive.start_sync", {{"accountId", "acc-1"}})), "sync.error.accountReconnect");
  // Only the context and the status request are sent: an expired token triggers no expiry report.
  EXPECT_EQ(worker.operations_sent(), (Ops{"internal.account_context", "internal.account_status"}));

  // One second more and it goes out (due for renewal, which fails here).
  provider.server->route("GET", "/refresh_access_token", Script::status_only(400));
  // One second past the margin: the token is used but is due for renewal.
  store->put(kEntry, text_of(tokens(rfc3339(plus(kNow, 61)))));
  worker.script({});
  EXPECT_EQ(key(attach("archive.start_sync", {{"accountId", "acc-1"}})), "ok");
  // The expiry report goes out because the context's tokenExpiresAt is null.
  EXPECT_EQ(worker.operations_sent(), (Ops{"internal.account_context", "internal.account_token_expiry"}));
  EXPECT_EQ(provider.calls(), 1u);
}

// The stored expiry is reported only when the context's tokenExpiresAt is not the same instant;
// equality is by instant, so another offset or millisecond precision counts as the same. The
// report carries the stored expiry in millisecond form.
TEST_F(Attach, ReportsAnExpiryTheWorkerDoesNotKnow) {
  // Expected text of the report, formatted with milliseconds.
  const std::string expiry_ms = *support::format_rfc3339_millis(plus(kNow, 60 * kDay));
  struct Case {
    const char* name;
    Json worker_expiry;  // the context's tokenExpiresAt; a missing member when "absent"
    bool reported;
  };
  const Case cases[] = {
      {"the same text", kStoredExpiry, false},
      {"the same instant in +09:00", "2027-03-16T17:00:00.25+09:00", false},
      {"the same instant in milliseconds", expiry_ms, false},
      {"another instant", rfc3339(plus(kNow, 59 * kDay)), true},
      {"null", nullptr, true},
      {"absent", "absent", true},
      {"not a date", "soon", true},
      {"not text", 5, true},
  };
  for (const auto& c : cases) {
    Json account = context();
    // The "absent" marker erases the member; any other value, null included, is written as is.
    if (c.worker_expiry == "absent") {
      account.erase("tokenExpiresAt");
    } else {
      account["tokenExpiresAt"] = c.worker_expiry;
    }
    worker.script({{"internal.account_context", ok(account)}, {"internal.account_token_expiry", ok(nullptr)}});
    EXPECT_TRUE(attach("archive.start_sync", {{"accountId", "acc-1"}}).ok()) << c.name;
    const auto frames = worker.sent();
    // One frame (the context) when nothing is reported, two when the expiry report follows.
    ASSERT_EQ(frames.size(), c.reported ? 2u : 1u) << c.name;
    if (c.reported) {
      EXPECT_EQ(frames[1]["operation"], "internal.account_token_expiry");
      EXPECT_EQ(frames[1]["payload"], (Json{{"accountId", "acc-1"}, {"tokenExpiresAt", expiry_ms}})) << c.name;
    }
  }
}

// A failing expiry report is only logged to standard error; the attach still returns the payload
// with the stored token.
TEST_F(Attach, AFailedExpiryReportStillReturnsThePayload) {
  worker.script({{"internal.account_context", ok(context({{"tokenExpiresAt", nullptr}}))},
                 {"internal.account_token_expiry", failure("archive.error.localDatabase")}});
  auto attached = attach("archive.start_sync", {{"accountId", "acc-1"}});
  ASSERT_TRUE(attached.ok()) << attached.error();
  EXPECT_EQ(attached.value()["_nativeProvider"]["accessToken"], "stored-access-token");
  EXPECT_EQ(diagnostics, "provider token expiry stage=archive_update_failed\n");
}

// An expiry ten days away is due for renewal. A renewal that returns 5,184,000 seconds (60 days)
// sends the new token and reports kNow plus that span. A renewal refused with 401 sends the stored
// token, logs reason=rejected and records a Failed attempt for the entry.
TEST_F(Attach, ADueTokenIsRenewedAndItsNewExpiryReported) {
  provider.server->route("GET", "/refresh_access_token", Script::ok(refresh_reply("renewed-access-token", 5'184'000)));
  store->put(kEntry, text_of(tokens(rfc3339(plus(kNow, 10 * kDay)))));
  worker.script({{"internal.account_context", ok(context())}, {"internal.account_token_expiry", ok(nullptr)}});

  auto attached = attach("archive.start_sync", {{"accountId", "acc-1"}});
  ASSERT_TRUE(attached.ok()) << attached.error();
  EXPECT_EQ(attached.value()["_nativeProvider"]["accessToken"], "renewed-access-token");
  const auto frames = worker.sent();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1]["payload"]["tokenExpiresAt"], "2027-03-16T08:00:00.000Z");
  EXPECT_EQ(diagnostics, "provider token refresh stage=refreshed\n");

  // A failed renewal: the stored token goes out, the failure is remembered.
  provider.server->route("GET", "/refresh_access_token", Script::status_only(401));
  // Puts back a token ten days from expiry so the second attach is again due for renewal.
  store->put(kEntry, text_of(tokens(rfc3339(plus(kNow, 10 * kDay)))));
  worker.script({});
  attached = attach("archive.start_sync", {{"accountId", "acc-1"}});
  ASSERT_TRUE(attached.ok()) << attached.error();
  EXPECT_EQ(attached.value()["_nativeProvider"]["accessToken"], "stored-access-token");
  EXPECT_EQ(diagnostics, "provider token refresh stage=failed reason=rejected\n");
  EXPECT_EQ(access->refresher.recorded_attempt(kEntry)->outcome, accounts::TokenRefreshOutcome::Failed);
}

// A failing read of the entry gives account.error.secureStore, distinct from a missing entry,
// which gives sync.error.accountReconnect.
TEST_F(Attach, TheStoreFailingGivesItsOwnKey) {
  worker.script({{"internal.account_context", ok(context())}});
  store->fail(Operation::get, kEntry);
  EXPECT_EQ(key(attach("archive.start_sync", {{"accountId", "acc-1"}})), "account.error.secureStore");
}

// Every credential-like member the caller sends (camel or snake case, or its own _nativeProvider)
// is dropped. One _nativeProvider object is added holding the access token, account id,
// permissions in the context's order, platform and provider account id, and the serialized object
// keys are sorted. The refresh token is never sent, and the access token never reaches standard
// error.
TEST_F(Attach, ExactlyOneCredentialObjectWithSortedKeys) {
  worker.script({{"internal.account_context", ok(context({{"permissions", {"threads_delete", "threads_basic"}},
                                                          {"tokenExpiresAt", kStoredExpiry}}))},
                 {"social.delete_post", ok("deleted")}});
  const Json payload = {{"accountId", "acc-1"},
                        {"postId", "p-9"},
                        {"accessToken", "smuggled-1"},
                        {"access_token", "smuggled-2"},
                        {"refreshToken", "smuggled-3"},
                        {"refresh_token", "smuggled-4"},
                        {"_nativeProvider", {{"accessToken", "smuggled-5"}}}};
  // With credential_attacher installed, relayed requests pass through attach before reaching the
  // worker.
  sidecar_commands::WorkerServices services(worker.bridge(), store, runtime.blocking(), credential_attacher(*access));
  const std::string interface_id = "3f1c2a4e-0b1d-4c55-9a77-1e2f3a4b5c6d";
  ::testing::internal::CaptureStderr();
  auto reply = run(runtime, sidecar_commands::sidecar_request(services, interface_id, "social.delete_post", payload));
  const std::string stderr_text = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply.value(), "deleted");

  const auto lines = worker.raw_sent();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find(interface_id), std::string::npos);
  // Object keys come out sorted, while the permissions array keeps the context's order.
  EXPECT_NE(lines[1].find(R"("payload":{"_nativeProvider":{"accessToken":"stored-access-token","accountId":"acc-1",)"
                          R"("permissions":["threads_delete","threads_basic"],"platform":"threads",)"
                          R"("providerAccountId":"123"},"accountId":"acc-1","postId":"p-9"})"),
            std::string::npos)
      << lines[1];
  EXPECT_EQ(lines[1].find("smuggled"), std::string::npos);
  EXPECT_EQ(lines[1].find("stored-refresh-token"), std::string::npos);
  EXPECT_EQ(stderr_text.find("stored-access-token"), std::string::npos);
}

// start_import and resume_import both attach credentials, giving five frames: context, start_sync,
// sync_context, context, resume_sync. The resumed request keeps its jobId and gains credentials
// for the account named in the sync context.
TEST_F(Attach, ImportsAndTheRelayUseTheRealAttachment) {
  const Json job = {
      {"id", "job-1"}, {"accountId", "acc-1"}, {"phase", "queued"}, {"completed", 0}, {"updatedAt", "now"}};
  worker.script({{"internal.account_context", ok(context())},
                 {"internal.sync_context", ok({{"accountId", "acc-1"}})},
                 {"archive.start_sync", ok(job)},
                 {"archive.resume_sync", ok(job)}});
  sidecar_commands::WorkerServices services(worker.bridge(), store, runtime.blocking(), credential_attacher(*access));
  ASSERT_TRUE(run(runtime, sidecar_commands::start_import(services, "acc-1")).ok());
  ASSERT_TRUE(run(runtime, sidecar_commands::resume_import(services, "job-1")).ok());
  const auto frames = worker.sent();
  ASSERT_EQ(frames.size(), 5u);
  EXPECT_EQ(frames[1]["operation"], "archive.start_sync");
  EXPECT_EQ(frames[1]["payload"]["_nativeProvider"]["accessToken"], "stored-access-token");
  EXPECT_EQ(frames[4]["operation"], "archive.resume_sync");
  EXPECT_EQ(frames[4]["payload"]["jobId"], "job-1");
  EXPECT_EQ(frames[4]["payload"]["_nativeProvider"]["accountId"], "acc-1");

  // A refusal ends the command with its key before the worker is asked.
  store->put(kEntry, text_of(tokens(kStoredExpiry, "t", "999")));
  worker.script({});
  auto refused = run(runtime, sidecar_commands::start_import(services, "acc-1"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "account.error.invalidResponse");
  EXPECT_EQ(worker.operations_sent(), (Ops{"internal.account_context"}));
}

// Permission names must match exactly, with no change of case and no extra spaces, and their order
// does not matter. start_sync and video_source pass with threads_basic, as does archive.search.
// refresh_insights also needs threads_manage_insights, and delete_post needs threads_delete and
// threads_basic together. The two public profile operations need threads_profile_discovery, which
// threads_keyword_search does not replace.
TEST(Permissions, RulesPerOperation) {
  using commands::provider_access::evaluate_provider_permissions;
  using P = std::vector<std::string>;
  struct Case {
    const char* operation;
    P permissions;
    bool allowed;
  };
  const Case cases[] = {
      {"archive.start_sync", {"threads_basic"}, true},
      {"archive.start_sync", {}, false},
      {"archive.start_sync", {"Threads_basic"}, false},
      {"archive.start_sync", {"threads_basic "}, false},
      {"archive.refresh_insights", {"threads_basic"}, false},
      {"archive.refresh_insights", {"threads_manage_insights", "threads_basic"}, true},
      {"archive.video_source", {"threads_basic"}, true},
      {"social.delete_post", {"threads_basic"}, false},
      {"social.delete_post", {"threads_delete"}, false},
      {"social.delete_post", {"threads_delete", "threads_basic"}, true},
      {"social.search_keywords", {"threads_basic", "threads_keyword_search"}, true},
      {"social.get_public_profile", {"threads_basic", "threads_keyword_search"}, false},
      {"social.get_public_profile", {"threads_profile_discovery", "threads_basic"}, true},
      {"social.list_public_profile_posts", {"threads_profile_discovery", "threads_basic"}, true},
      {"archive.search", {"threads_basic"}, true},
  };
  for (const auto& c : cases) {
    // Every row is evaluated for the Threads platform.
    auto verdict = evaluate_provider_permissions(accounts::Platform::Threads, c.operation, c.permissions);
    EXPECT_EQ(verdict.ok(), c.allowed) << c.operation;
    if (!verdict.ok()) {
      // Every refusal uses the single key account.error.permissionRequired.
      EXPECT_EQ(verdict.error(), "account.error.permissionRequired") << c.operation;
    }
  }
  // delete_post requires provider credentials while get_post does not.
  EXPECT_TRUE(commands::provider_access::requires_provider_credentials("social.delete_post"));
  EXPECT_FALSE(commands::provider_access::requires_provider_credentials("archive.get_post"));
}

}  // namespace
}  // namespace zadodad::provider_access_testing
