// The token health report and account disconnection against the scripted
// fake worker and the in-memory secret store.

#include "commands/provider_access/accounts.hpp"
#include "provider_access/scripted_worker.hpp"
#include "provider_access/support.hpp"
#include "sidecar_commands/relay.hpp"

#include <gtest/gtest.h>

namespace zadodad::provider_access_testing {
namespace {

using namespace std::chrono_literals;
using accounts::TokenRefreshOutcome;
using commands::provider_access::disconnect_account;
using commands::provider_access::get_account_token_health;
using secure_store::testing::MemorySecretStore;
using secure_store::testing::Operation;
using sidecar::testing::run;
using support::OrderedJson;
using Ops = std::vector<std::string>;

// One token row as the worker lists it; the expiry is passed as JSON so a test can give text, null
// or a number. The username member checks that extra members are skipped.
Json row(const char* account, const char* platform, const char* provider_id, Json expiry) {
  return Json{{"accountId", account},
              {"platform", platform},
              {"providerAccountId", provider_id},
              {"tokenExpiresAt", std::move(expiry)},
              {"username", "extra members are skipped"}};
}

// ScriptedWorker answers each operation from its script and records the frames sent to it. The
// refresher comes from FakeProvider and holds the refresh attempts that the health report reads.
// MemorySecretStore holds the token entries, named by platform and provider account id as the
// tests show.
class Accounts : public ::testing::Test {
 protected:
  // Returns the error key on failure and the dumped JSON on success, so each check compares one
  // string.
  std::string health_text() {
    auto report = run(runtime, get_account_token_health(worker.bridge(), refresher));
    if (!report.ok()) return report.error();
    return report.value().dump();
  }

  // Same shape as health_text; a successful disconnect dumps "null".
  std::string disconnect(std::string account_id) {
    auto done = run(runtime, disconnect_account(services, std::move(account_id)));
    if (!done.ok()) return done.error();
    return done.value().dump();
  }

  // Members initialize in declaration order; the runtime comes first because the worker, the
  // provider and the services are built from it.
  runtime::Runtime runtime{runtime::RuntimeOptions().with_worker_threads(2)};
  ScriptedWorker worker{runtime};
  FakeProvider provider{runtime};
  // The same refresher object is passed to the health command, so attempts recorded on it below
  // show up in the report.
  provider_token_refresh::ProviderTokenRefresher refresher = provider.refresher();
  std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
  sidecar_commands::WorkerServices services{worker.bridge(), store, runtime.blocking()};
};

TEST_F(Accounts, HealthListsEveryTokenRowInTheWorkersOrder) {
  worker.script({{"internal.account_tokens", ok(Json::array())}});
  EXPECT_EQ(health_text(), "[]");
  const auto frames = worker.sent();
  ASSERT_EQ(frames.size(), 1u);
  // The health request carries a null payload and a fresh UUID v4 id.
  EXPECT_TRUE(frames[0]["payload"].is_null());
  EXPECT_TRUE(support::is_uuid_v4(frames[0]["id"].get<std::string>()));

  // The report keeps the worker's order (acc-2 before acc-1) and copies tokenExpiresAt unchanged,
  // even "soon"; lastRefresh is null while no attempt has been recorded.
  worker.script({{"internal.account_tokens",
                  ok(Json::array({row("acc-2", "threads", "222", "2027-03-01T00:00:00+09:00"),
                                  row("acc-1", "threads", "123", nullptr), row("acc-3", "Threads", "123", "soon")}))}});
  EXPECT_EQ(health_text(), R"([{"accountId":"acc-2","expiresAt":"2027-03-01T00:00:00+09:00","lastRefresh":null},)"
                           R"({"accountId":"acc-1","expiresAt":null,"lastRefresh":null},)"
                           R"({"accountId":"acc-3","expiresAt":"soon","lastRefresh":null}])");

  // Attempts of this run, by the entry the worker's own texts name: whole
  // seconds, never rounded up; the later attempt replaces the earlier one.
  refresher.record_attempt("provider-token:threads:123", TokenRefreshOutcome::Refreshed, {1'800'000'000, 999'999'999});
  // The 999,999,999 fraction on the previous call is dropped, so acc-1 shows the same whole second
  // as acc-2's later 500,000,000 attempt.
  refresher.record_attempt("provider-token:threads:222", TokenRefreshOutcome::Refreshed, {1'700'000'000, 0});
  refresher.record_attempt("provider-token:threads:222", TokenRefreshOutcome::Failed, {1'800'000'000, 500'000'000});
  // acc-3 names platform "Threads" and still shows null although an attempt exists for "threads"
  // and "123", so the platform text is matched case-sensitively.
  EXPECT_EQ(health_text(), R"([{"accountId":"acc-2","expiresAt":"2027-03-01T00:00:00+09:00",)"
                           R"("lastRefresh":{"outcome":"failed","attemptedAt":"2027-01-15T08:00:00Z"}},)"
                           R"({"accountId":"acc-1","expiresAt":null,)"
                           R"("lastRefresh":{"outcome":"refreshed","attemptedAt":"2027-01-15T08:00:00Z"}},)"
                           R"({"accountId":"acc-3","expiresAt":"soon","lastRefresh":null}])");
  // Building the report touches neither the secret store nor the provider.
  EXPECT_TRUE(store->calls().empty());
  EXPECT_EQ(provider.calls(), 0u);
}

// A malformed row, a non-array reply or a null reply all become archive.error.localDatabase, while
// a failure key from the worker passes through unchanged.
TEST_F(Accounts, HealthFailures) {
  Json missing_provider_id = row("acc-1", "threads", "123", nullptr);
  // Without providerAccountId this row fails the whole report, even though it comes after a good
  // row.
  missing_provider_id.erase("providerAccountId");
  struct Case {
    const char* name;
    Json reply;
    const char* expected;
  };
  const Case cases[] = {
      {"a row without providerAccountId", ok(Json::array({row("acc-2", "threads", "2", nullptr), missing_provider_id})),
       "archive.error.localDatabase"},
      {"an object", ok(row("acc-1", "threads", "123", nullptr)), "archive.error.localDatabase"},
      {"null", ok(nullptr), "archive.error.localDatabase"},
      {"an expiry that is a number", ok(Json::array({row("acc-1", "threads", "123", 5)})),
       "archive.error.localDatabase"},
      {"the worker's own failure", failure("archive.error.localDatabase"), "archive.error.localDatabase"},
      {"a worker key passes unchanged", failure("archive.error.busyDatabase"), "archive.error.busyDatabase"},
  };
  for (const auto& c : cases) {
    worker.script({{"internal.account_tokens", c.reply}});
    EXPECT_EQ(health_text(), c.expected) << c.name;
  }
}

// Disconnect asks for the account's context first, then disconnects it, then deletes the entry
// named by the context's platform and provider account id. The entry for "1234" shares a prefix
// with "123" and stays, and the worker's "ignored" reply is not passed on.
TEST_F(Accounts, DisconnectRemovesTheAccountThenItsEntry) {
  const std::string entry = "provider-token:threads:123";
  store->put(entry, "tokens");
  store->put("provider-token:threads:1234", "another account's tokens");
  worker.script({{"internal.account_context", ok({{"platform", "threads"}, {"providerAccountId", "123"}})},
                 {"archive.disconnect_account", ok("ignored")}});
  EXPECT_EQ(disconnect("acc-1"), "null");
  EXPECT_EQ(store->peek(entry), std::nullopt);
  EXPECT_EQ(store->peek("provider-token:threads:1234"), "another account's tokens");
  const auto frames = worker.sent();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0]["operation"], "internal.account_context");
  EXPECT_EQ(frames[1]["operation"], "archive.disconnect_account");
  EXPECT_EQ(frames[1]["payload"], (Json{{"accountId", "acc-1"}}));
  // Each request gets its own id.
  EXPECT_NE(frames[0]["id"], frames[1]["id"]);
  for (const auto& frame : frames) EXPECT_TRUE(support::is_uuid_v4(frame["id"].get<std::string>()));

  // No entry left to delete: still done.
  EXPECT_EQ(disconnect("acc-1"), "null");
}

// The account id must be 1 to 80 bytes and is checked before any request is sent. A missing or
// empty platform, or a provider id that is not text or longer than 256 bytes, is refused after the
// context request alone. A refused disconnect passes the worker's key through. In every row the
// entry stays.
TEST_F(Accounts, DisconnectRefusals) {
  const std::string entry = "provider-token:threads:123";
  const Json good = {{"platform", "threads"}, {"providerAccountId", "123"}};
  // Returns the good context with one member replaced; a null value erases the member instead of
  // storing null.
  auto with = [&](const char* key, Json value) {
    Json context = good;
    if (value.is_null()) {
      context.erase(key);
    } else {
      context[key] = std::move(value);
    }
    return ok(context);
  };
  struct Case {
    const char* name;
    std::string account_id;
    Json context_reply;
    Json disconnect_reply;
    std::string expected;
    Ops ops;
  };
  const Ops both = {"internal.account_context", "archive.disconnect_account"};
  const Ops context_only = {"internal.account_context"};
  const Case cases[] = {
      {"an 81-byte id", std::string(81, 'a'), ok(good), ok(nullptr), "account.error.invalidResponse", {}},
      {"an empty id", "", ok(good), ok(nullptr), "account.error.invalidResponse", {}},
      {"context refused", "acc-1", failure("archive.error.notFound"), ok(nullptr), "archive.error.notFound",
       context_only},
      {"an empty platform", "acc-1", with("platform", ""), ok(nullptr), "account.error.invalidResponse", context_only},
      {"no platform", "acc-1", with("platform", nullptr), ok(nullptr), "account.error.invalidResponse", context_only},
      {"a 257-byte provider id", "acc-1", with("providerAccountId", std::string(257, '1')), ok(nullptr),
       "account.error.invalidResponse", context_only},
      {"a provider id that is a number", "acc-1", with("providerAccountId", 123), ok(nullptr),
       "account.error.invalidResponse", context_only},
      {"the worker refuses", "acc-1", ok(good), failure("archive.error.localDatabase"), "archive.error.localDatabase",
       both},
  };
  for (const auto& c : cases) {
    // The entry is put back before each row so the check after it does not depend on earlier rows.
    store->put(entry, "tokens");
    worker.script({{"internal.account_context", c.context_reply}, {"archive.disconnect_account", c.disconnect_reply}});
    EXPECT_EQ(disconnect(c.account_id), c.expected) << c.name;
    EXPECT_EQ(worker.operations_sent(), c.ops) << c.name;
    EXPECT_EQ(store->peek(entry), "tokens") << c.name;
  }

  // An 80-byte id and a 256-byte provider id are fine.
  worker.script({{"internal.account_context", with("providerAccountId", std::string(256, '1'))},
                 {"archive.disconnect_account", ok(nullptr)}});
  // The entry name carries all 256 characters of the provider id.
  const std::string long_entry = "provider-token:threads:" + std::string(256, '1');
  store->put(long_entry, "tokens");
  EXPECT_EQ(disconnect(std::string(80, 'a')), "null");
  EXPECT_EQ(store->peek(long_entry), std::nullopt);
}

// The worker disconnects the account, but the entry delete fails, so the command reports
// account.error.secureStore and the entry stays. A repeat, with the worker still giving the
// context, then removes it.
TEST_F(Accounts, AFailedDeleteCanBeRepeated) {
  const std::string entry = "provider-token:threads:123";
  store->put(entry, "tokens");
  worker.script({{"internal.account_context", ok({{"platform", "threads"}, {"providerAccountId", "123"}})},
                 {"archive.disconnect_account", ok(nullptr)}});
  // The repeat below succeeds, so this injected failure does not hit the second delete.
  store->fail(Operation::delete_entry, entry, secure_store::testing::Failure::unavailable, 1);
  EXPECT_EQ(disconnect("acc-1"), "account.error.secureStore");
  EXPECT_EQ(store->peek(entry), "tokens");
  EXPECT_EQ(worker.operations_sent(), (Ops{"internal.account_context", "archive.disconnect_account"}));

  // The worker still answers for the disconnected account, so a repeat
  // reaches the entry.
  EXPECT_EQ(disconnect("acc-1"), "null");
  EXPECT_EQ(store->peek(entry), std::nullopt);
}

// A relayed archive.disconnect_account goes through the same checks as disconnect_account: an
// empty platform and an 81-byte id are refused and the entry stays. With a good context the relay
// deletes the entry, and the forwarded disconnect frame carries the caller's interface id instead
// of a fresh one.
TEST_F(Accounts, TheRelayDisconnectsTheSameWay) {
  const std::string entry = "provider-token:threads:123";
  const std::string interface_id = "3f1c2a4e-0b1d-4c55-9a77-1e2f3a4b5c6d";
  store->put(entry, "tokens");
  worker.script({{"internal.account_context", ok({{"platform", ""}, {"providerAccountId", "123"}})},
                 {"archive.disconnect_account", ok(nullptr)}});
  auto relayed = [&](Json payload) {
    auto reply =
        run(runtime, sidecar_commands::sidecar_request(services, interface_id, "archive.disconnect_account", payload));
    return reply.ok() ? reply.value().dump() : reply.error();
  };
  EXPECT_EQ(relayed({{"accountId", "acc-1"}}), "account.error.invalidResponse");
  EXPECT_EQ(relayed({{"accountId", std::string(81, 'a')}}), "account.error.invalidResponse");
  EXPECT_EQ(store->peek(entry), "tokens");

  // Only the context reply is scripted again; the disconnect reply scripted before still answers,
  // as the "null" result shows.
  worker.script({{"internal.account_context", ok({{"platform", "threads"}, {"providerAccountId", "123"}})}});
  EXPECT_EQ(relayed({{"accountId", "acc-1"}}), "null");
  EXPECT_EQ(store->peek(entry), std::nullopt);
  const auto frames = worker.sent();
  ASSERT_EQ(frames.size(), 2u);
  // Frame 1 is the forwarded disconnect, carrying interface_id as its id.
  EXPECT_EQ(frames[1]["id"], interface_id);
}

}  // namespace
}  // namespace zadodad::provider_access_testing
