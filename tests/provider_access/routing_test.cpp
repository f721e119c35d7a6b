// The two accounts commands and the worker commands through the router, as
// the application registers them: the registered shared services reach the
// bodies, and the worker commands carry the real credentials (not the
// stand-in that refuses every account).

#include "commands/headless_app.hpp"
#include "commands/router.hpp"
#include "commands/table.hpp"
#include "app_runtime/app_runtime.hpp"
#include "provider_access/scripted_worker.hpp"
#include "provider_access/support.hpp"

#include <gtest/gtest.h>

#include <future>

namespace zadodad::provider_access_testing {
namespace {

using commands::CommandCall;
using commands::CommandResult;
using commands::Router;
using secure_store::testing::MemorySecretStore;
using Ops = std::vector<std::string>;

class Routed : public ::testing::Test {
 protected:
  Routed() {
    shell::AppConfig config;
    config.identifier = "com.dirozuvo.zadodad.app";
    app.emplace(zadodad::testing::headless_app(std::move(config)));
    app->manage(runtime);
    auto oauth = oauth::OAuthService::create(store, worker.bridge(), provider.client, "https://127.0.0.1:1");
    auto ads = ads::AdService::create(provider.client, "https://127.0.0.1:1");
    app->manage(std::make_shared<app_runtime::AppRuntime>(
        app_runtime::AppRuntime{store, std::move(ads).value(), std::move(oauth).value(), worker.bridge(), refresher}));
  }

  ~Routed() override { app.reset(); }

  // The reply as text, or the refusal's key.
  std::string call(const std::string& name, Json args = Json::object()) {
    auto promise = std::make_shared<std::promise<CommandResult>>();
    auto future = promise->get_future();
    CommandCall command;
    command.command = name;
    command.args = std::move(args);
    command.page_url = "zadodad-app://localhost/index.html";
    command.answer = [promise](CommandResult result) { promise->set_value(std::move(result)); };
    if (!router.route(*app, std::move(command))) return "(not routed)";
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return "(no answer)";
    CommandResult result = future.get();
    return result.ok() ? result.value().dump() : result.error();
  }

  std::shared_ptr<runtime::Runtime> runtime =
      std::make_shared<runtime::Runtime>(runtime::RuntimeOptions().with_worker_threads(2));
  ScriptedWorker worker{*runtime};
  FakeProvider provider{*runtime};
  std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
  provider_token_refresh::ProviderTokenRefresher refresher = provider.refresher();
  std::optional<shell::AppHandle> app;
  Router router{commands::command_table(), commands::landed_bodies()};
};

TEST_F(Routed, AccountsCommandsReachTheWorkerAndTheStore) {
  refresher.record_attempt(kEntry, accounts::TokenRefreshOutcome::Failed, {1'800'000'000, 0});
  worker.script({{"internal.account_tokens", ok(Json::array({{{"accountId", "acc-1"},
                                                              {"platform", "threads"},
                                                              {"providerAccountId", "123"},
                                                              {"tokenExpiresAt", nullptr}}}))},
                 {"internal.account_context", ok({{"platform", "threads"}, {"providerAccountId", "123"}})},
                 {"archive.disconnect_account", ok(nullptr)}});
  EXPECT_EQ(call("get_account_token_health"),
            R"([{"accountId":"acc-1","expiresAt":null,)"
            R"("lastRefresh":{"outcome":"failed","attemptedAt":"2027-01-15T08:00:00Z"}}])");

  store->put(kEntry, "tokens");
  worker.script({});
  EXPECT_EQ(call("disconnect_account", {{"accountId", std::string(81, 'a')}}), "account.error.invalidResponse");
  EXPECT_EQ(worker.operations_sent(), Ops{});
  EXPECT_EQ(call("disconnect_account", {{"accountId", "acc-1"}}), "null");
  EXPECT_EQ(store->peek(kEntry), std::nullopt);
  EXPECT_EQ(worker.operations_sent(), (Ops{"internal.account_context", "archive.disconnect_account"}));
}

TEST_F(Routed, WorkerCommandsCarryTheAccountsCredentials) {
  const std::string expires_at = rfc3339(plus(support::SystemClock::instance().now(), 60 * kDay));
  store->put(kEntry, text_of(tokens(expires_at)));
  const Json job = {
      {"id", "job-1"}, {"accountId", "acc-1"}, {"phase", "queued"}, {"completed", 0}, {"updatedAt", "now"}};
  worker.script({{"internal.account_context", ok({{"platform", "threads"},
                                                  {"providerAccountId", "123"},
                                                  {"status", "connected"},
                                                  {"permissions", {"threads_basic", "threads_keyword_search"}},
                                                  {"tokenExpiresAt", expires_at}})},
                 {"archive.start_sync", ok(job)},
                 {"social.search_keywords", ok(Json::array())}});

  EXPECT_EQ(
      call("start_import", {{"accountId", "acc-1"}}).rfind(R"({"id":"job-1","accountId":"acc-1","phase":"queued")", 0),
      0u);
  EXPECT_EQ(call("sidecar_request", {{"requestId", "3f1c2a4e-0b1d-4c55-9a77-1e2f3a4b5c6d"},
                                     {"operation", "social.search_keywords"},
                                     {"payload", {{"accountId", "acc-1"}, {"query", "zadodad"}}}}),
            "[]");
  const auto frames = worker.sent();
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[1]["operation"], "archive.start_sync");
  EXPECT_EQ(frames[1]["payload"]["_nativeProvider"]["accessToken"], "stored-access-token");
  EXPECT_EQ(frames[3]["operation"], "social.search_keywords");
  EXPECT_EQ(frames[3]["payload"]["_nativeProvider"]["accessToken"], "stored-access-token");
  EXPECT_EQ(frames[3]["payload"]["query"], "zadodad");
}

}  // namespace
}  // namespace zadodad::provider_access_testing
