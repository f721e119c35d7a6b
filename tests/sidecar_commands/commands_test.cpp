// The worker commands against the scripted fake worker: application state,
// import jobs, the relay with its reserved and credential checks, account
// disconnection and cancellation.

#include "secure_store/memory_secret_store.hpp"
#include "sidecar/harness.hpp"
#include "sidecar_commands/app_state.hpp"
#include "sidecar_commands/relay.hpp"

#include <gtest/gtest.h>

using namespace zadodad::sidecar;
using namespace zadodad::sidecar::testing;
using namespace zadodad::sidecar_commands;
using zadodad::secure_store::testing::MemorySecretStore;
using zadodad::support::Json;
using zadodad::support::OrderedJson;
namespace rt = zadodad::runtime;

namespace {

Json ok(Json result) { return Json{{"ok", true}, {"result", std::move(result)}}; }
Json failure(const char* key) { return Json{{"ok", false}, {"error", {{"key", key}}}}; }

Json account(const char* id) {
  return Json{{"id", id},
              {"platform", "threads"},
              {"username", "someone"},
              {"displayName", nullptr},
              {"avatarUrl", nullptr},
              {"connectedAt", "2026-01-02T03:04:05.000Z"},
              {"permissions", {"threads_basic"}},
              {"status", "connected"},
              {"unknownExtra", 1}};
}

Json job(const char* phase) {
  return Json{{"id", "job-1"},  {"accountId", "acc-1"}, {"phase", phase},
              {"completed", 2}, {"updatedAt", "later"}, {"worker", "own key"}};
}

class WorkerCommands : public ::testing::Test {
 protected:
  WorkerCommands() {
    auto made = SidecarManager::create(runtime, resources.root(), resources.database(), sink);
    if (!made.ok()) throw std::runtime_error("bridge not created");
    services.emplace(std::move(made).value(), store, runtime.blocking());
  }

  SidecarManager& bridge() { return services->sidecar; }

  // How the fake answers later requests of each operation.
  void script(Json replies) {
    auto reply = run(runtime, bridge().send_request("script-" + std::to_string(++counter), "test.script", replies));
    ASSERT_TRUE(reply.ok());
    mark = lines().size();
  }

  std::vector<Json> lines() {
    auto reply = run(runtime, bridge().send_request("received-" + std::to_string(++counter), "test.received", nullptr));
    if (!reply.ok()) return {};
    std::vector<Json> frames;
    for (const auto& line : reply.value()) frames.push_back(Json::parse(line.get<std::string>()));
    frames.pop_back();  // this request's own line
    return frames;
  }

  // The frames the worker read since the last script, without the bridge's
  // own bookkeeping requests.
  std::vector<Json> sent() {
    auto all = lines();
    std::vector<Json> frames;
    for (std::size_t i = mark; i < all.size(); ++i) {
      const auto op = all[i].value("operation", "");
      if (op != "test.received" && op != "test.script") frames.push_back(all[i]);
    }
    return frames;
  }

  std::vector<std::string> operations_sent() {
    std::vector<std::string> ops;
    for (const auto& frame : sent()) ops.push_back(frame.value("operation", frame.value("type", "")));
    return ops;
  }

  static std::string key(const auto& outcome) { return outcome.ok() ? "ok" : outcome.error(); }

  rt::Runtime runtime{rt::RuntimeOptions().with_worker_threads(2)};
  FakeResources resources;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
  std::optional<WorkerServices> services;
  int counter = 0;
  std::size_t mark = 0;
};

const std::string kInterfaceId = "3f1c2a4e-0b1d-4c55-9a77-1e2f3a4b5c6d";

TEST_F(WorkerCommands, AppStateReadsBothListsInOrder) {
  script({{"archive.list_accounts", ok(Json::array({account("acc-1"), account("acc-2")}))},
          {"archive.sync_jobs", ok(Json::array({job("fetching_posts"), job("paused")}))}});
  auto state = run(runtime, get_app_state(*services));
  ASSERT_TRUE(state.ok()) << state.error();
  const OrderedJson& value = state.value();
  EXPECT_EQ(value.size(), 2u);
  ASSERT_EQ(value["accounts"].size(), 2u);
  EXPECT_EQ(value["accounts"][1]["id"], "acc-2");
  EXPECT_FALSE(value["accounts"][0].contains("unknownExtra"));
  ASSERT_EQ(value["syncJobs"].size(), 2u);
  EXPECT_EQ(value["syncJobs"][0].dump(),
            R"({"id":"job-1","accountId":"acc-1","phase":"fetching_posts","completed":2,"total":null,)"
            R"("startedAt":null,"updatedAt":"later","error":null})");
  EXPECT_EQ(operations_sent(), (std::vector<std::string>{"archive.list_accounts", "archive.sync_jobs"}));
  for (const auto& frame : sent()) {
    EXPECT_TRUE(frame["payload"].is_null());
    EXPECT_EQ(frame["id"].get<std::string>().size(), 36u);
  }
}

TEST_F(WorkerCommands, AppStateFailsOnUnreadableRepliesAfterBothRequests) {
  const std::pair<Json, Json> cases[] = {
      {ok(account("acc-1")), ok(Json::array())},                                            // an object, not a list
      {ok(Json::array({account("acc-1")})), ok(Json::array({Json{{"phase", "queued"}}}))},  // not a job
      {ok(Json::array()), ok(Json::array({job("cancelled")}))},                             // an unknown phase
      {ok(Json::array({Json{{"id", "a"}}})), ok(Json::array())},                            // not an account
      {ok(Json::array()), ok(job("queued"))},                                               // an object of jobs
  };
  for (const auto& [accounts, jobs] : cases) {
    script({{"archive.list_accounts", accounts}, {"archive.sync_jobs", jobs}});
    auto state = run(runtime, get_app_state(*services));
    EXPECT_EQ(key(state), "archive.error.localDatabase") << accounts.dump() << jobs.dump();
    EXPECT_EQ(operations_sent(), (std::vector<std::string>{"archive.list_accounts", "archive.sync_jobs"}));
  }
}

TEST_F(WorkerCommands, AppStateMissingUpdatedAtAndWorkerKeys) {
  Json stale = job("queued");
  stale.erase("updatedAt");
  script({{"archive.list_accounts", ok(Json::array())}, {"archive.sync_jobs", ok(Json::array({stale}))}});
  EXPECT_EQ(key(run(runtime, get_app_state(*services))), "archive.error.localDatabase");

  // A worker failure ends the command with the worker's own key; nothing
  // more is asked.
  script({{"archive.list_accounts", failure("archive.error.locked")}});
  EXPECT_EQ(key(run(runtime, get_app_state(*services))), "archive.error.locked");
  EXPECT_EQ(operations_sent(), (std::vector<std::string>{"archive.list_accounts"}));
}

TEST_F(WorkerCommands, ImportsNeedCredentialsThatCannotBeHadYet) {
  script({{"archive.start_sync", ok(job("queued"))}, {"archive.resume_sync", ok(job("queued"))}});
  EXPECT_EQ(key(run(runtime, start_import(*services, "acc-1"))), "sync.error.accountReconnect");
  EXPECT_EQ(key(run(runtime, resume_import(*services, "job-1"))), "sync.error.accountReconnect");
  EXPECT_TRUE(sent().empty());
}

TEST_F(WorkerCommands, ImportsSendTheAttachedPayloadAndReadTheJob) {
  std::vector<std::string> asked;
  services->attach_provider_credentials = [&asked](std::string operation,
                                                   Json payload) -> rt::Awaitable<Outcome<Json>> {
    asked.push_back(operation);
    payload["_nativeProvider"] = {{"accessToken", "token"}};
    co_return payload;
  };
  script({{"archive.start_sync", ok(job("queued"))},
          {"archive.resume_sync", ok(job("fetching_posts"))},
          {"archive.pause_sync", ok(job("paused"))}});
  auto started = run(runtime, start_import(*services, "acc-1"));
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_EQ(started.value()["phase"], "queued");
  EXPECT_FALSE(started.value().contains("worker"));
  auto resumed = run(runtime, resume_import(*services, "job-1"));
  ASSERT_TRUE(resumed.ok());
  auto paused = run(runtime, pause_import(*services, ""));
  ASSERT_TRUE(paused.ok());
  EXPECT_EQ(paused.value()["phase"], "paused");
  EXPECT_EQ(asked, (std::vector<std::string>{"archive.start_sync", "archive.resume_sync"}));

  const auto frames = sent();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0]["payload"].dump(), R"({"_nativeProvider":{"accessToken":"token"},"accountId":"acc-1"})");
  EXPECT_EQ(frames[1]["payload"].dump(), R"({"_nativeProvider":{"accessToken":"token"},"jobId":"job-1"})");
  // Pausing carries no credentials and the job id exactly as given.
  EXPECT_EQ(frames[2]["payload"].dump(), R"({"jobId":""})");

  script({{"archive.pause_sync", ok(Json::array())}});
  EXPECT_EQ(key(run(runtime, pause_import(*services, "job-1"))), "archive.error.localDatabase");
}

TEST_F(WorkerCommands, RelayRefusesReservedOperationsBeforeAnythingElse) {
  bool attached = false;
  services->attach_provider_credentials = [&attached](std::string, Json payload) -> rt::Awaitable<Outcome<Json>> {
    attached = true;
    co_return payload;
  };
  script({});
  for (const char* operation :
       {"internal.account_context", "internal.", "internal.account_tokens", "csv.export", "csv.preview_import",
        "archive.export_backup", "archive.preview_backup_import", "archive.apply_backup_import"}) {
    auto reply = run(runtime, sidecar_request(*services, kInterfaceId, operation, Json{{"accountId", "acc-1"}}));
    EXPECT_EQ(key(reply), "native.error.sidecarProtocol") << operation;
  }
  // Outside the allow-list: refused by the request path.
  for (const char* operation : {"internal", "archive.search ", "Archive.search", "test.echo"}) {
    EXPECT_EQ(key(run(runtime, sidecar_request(*services, kInterfaceId, operation, nullptr))),
              "native.error.sidecarProtocol")
        << operation;
  }
  EXPECT_FALSE(attached);
  EXPECT_TRUE(sent().empty());
}

TEST_F(WorkerCommands, RelayPassesResultsAndWorkerKeysThrough) {
  script({{"archive.sync_jobs", ok(Json::array({job("cancelled")}))},
          {"csv.apply_import", ok(Json{{"inserted", 1}, {"updated", 0}, {"skipped", 2}})},
          {"saved_views.delete", ok(nullptr)},
          {"archive.get_post", failure("archive.error.notFound")}});
  // The reply is returned unread, even one the core itself would refuse.
  auto jobs = run(runtime, sidecar_request(*services, kInterfaceId, "archive.sync_jobs", nullptr));
  ASSERT_TRUE(jobs.ok());
  EXPECT_EQ(jobs.value()[0]["phase"], "cancelled");
  auto applied = run(runtime, sidecar_request(*services, kInterfaceId, "csv.apply_import", {{"importId", "i"}}));
  ASSERT_TRUE(applied.ok());
  EXPECT_EQ(applied.value()["skipped"], 2);
  auto deleted = run(runtime, sidecar_request(*services, kInterfaceId, "saved_views.delete", {{"viewId", "v"}}));
  ASSERT_TRUE(deleted.ok());
  EXPECT_TRUE(deleted.value().is_null());
  EXPECT_EQ(key(run(runtime, sidecar_request(*services, kInterfaceId, "archive.get_post", {{"postId", "p"}}))),
            "archive.error.notFound");
  const auto frames = sent();
  ASSERT_EQ(frames.size(), 4u);
  for (const auto& frame : frames) EXPECT_EQ(frame["id"], kInterfaceId);
}

TEST_F(WorkerCommands, RelayedCredentialOperationsSendNothingWithoutCredentials) {
  script({{"social.search_keywords", ok(Json::array())}});
  for (const char* operation : {"archive.start_sync", "archive.resume_sync", "archive.video_source",
                                "archive.refresh_insights", "social.delete_post", "social.get_public_profile",
                                "social.list_public_profile_posts", "social.search_keywords"}) {
    auto reply = run(runtime, sidecar_request(*services, kInterfaceId, operation, {{"accountId", "acc-1"}}));
    EXPECT_EQ(key(reply), "sync.error.accountReconnect") << operation;
  }
  EXPECT_TRUE(sent().empty());
}

TEST_F(WorkerCommands, CredentialStepRunsBeforeTheRequestIdCheck) {
  int attached = 0;
  services->attach_provider_credentials = [&attached](std::string, Json payload) -> rt::Awaitable<Outcome<Json>> {
    ++attached;
    payload["_nativeProvider"] = Json::object();
    co_return payload;
  };
  script({{"social.search_keywords", ok(Json::array())}});
  EXPECT_EQ(key(run(runtime, sidecar_request(*services, "bad_id!", "social.search_keywords", Json::object()))),
            "native.error.sidecarProtocol");
  EXPECT_EQ(attached, 1);
  EXPECT_TRUE(sent().empty());
  auto reply = run(runtime, sidecar_request(*services, kInterfaceId, "social.search_keywords", Json::object()));
  ASSERT_TRUE(reply.ok());
  const auto frames = sent();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(frames[0]["payload"].contains("_nativeProvider"));
}

Json context(Json platform, Json provider_account_id) {
  return ok(Json{{"platform", std::move(platform)},
                 {"providerAccountId", std::move(provider_account_id)},
                 {"status", "connected"},
                 {"permissions", Json::array()},
                 {"tokenExpiresAt", nullptr}});
}

TEST_F(WorkerCommands, DisconnectDeletesTheAccountsOwnTokenEntry) {
  store->put("provider-token:threads:1789", "tokens");
  store->put("provider-token:threads:other", "kept");
  script({{"internal.account_context", context("threads", "1789")}, {"archive.disconnect_account", ok("worker")}});
  auto reply = run(runtime, sidecar_request(*services, kInterfaceId, "archive.disconnect_account",
                                            Json{{"accountId", "acc-1"}, {"extra", true}}));
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_TRUE(reply.value().is_null());
  EXPECT_FALSE(store->peek("provider-token:threads:1789"));
  EXPECT_TRUE(store->peek("provider-token:threads:other"));

  const auto frames = sent();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0]["operation"], "internal.account_context");
  EXPECT_EQ(frames[0]["payload"].dump(), R"({"accountId":"acc-1"})");
  EXPECT_NE(frames[0]["id"], kInterfaceId);
  EXPECT_EQ(frames[1]["operation"], "archive.disconnect_account");
  EXPECT_EQ(frames[1]["id"], kInterfaceId);
  EXPECT_EQ(frames[1]["payload"].dump(), R"({"accountId":"acc-1","extra":true})");

  // A missing entry is no error.
  script({});
  EXPECT_TRUE(run(runtime, disconnect_account(*services, kInterfaceId, {{"accountId", "acc-1"}})).ok());
}

TEST_F(WorkerCommands, DisconnectRefusesBadIdsAndUnusableContexts) {
  store->put("provider-token:threads:1789", "tokens");
  store->put("provider-token::1789", "not the account's");
  // Each refused before the worker removes anything and before any entry is touched.
  const std::pair<Json, Json> bad_payloads[] = {
      {Json{{"accountId", std::string(81, 'a')}}, {}},
      {Json{{"accountId", ""}}, {}},
      {Json{{"accountId", 7}}, {}},
      {Json::object(), {}},
      {Json(nullptr), {}},
  };
  script({{"internal.account_context", context("threads", "1789")}});
  for (const auto& [payload, unused] : bad_payloads) {
    EXPECT_EQ(key(run(runtime, sidecar_request(*services, kInterfaceId, "archive.disconnect_account", payload))),
              "account.error.invalidResponse")
        << payload.dump();
  }
  EXPECT_TRUE(sent().empty());

  const Json bad_contexts[] = {
      context("", "1789"),
      context("threads", ""),
      context(nullptr, "1789"),
      context("threads", 1789),
      context(std::string(257, 't'), "1789"),
      context("threads", std::string(257, '9')),
      ok(Json::array()),
  };
  for (const auto& reply : bad_contexts) {
    script({{"internal.account_context", reply}, {"archive.disconnect_account", ok(nullptr)}});
    EXPECT_EQ(key(run(runtime, disconnect_account(*services, kInterfaceId, {{"accountId", "acc-1"}}))),
              "account.error.invalidResponse")
        << reply.dump();
    EXPECT_EQ(operations_sent(), (std::vector<std::string>{"internal.account_context"}));
  }
  EXPECT_EQ(store->entries().size(), 2u);

  // The longest texts still name an entry.
  script({{"internal.account_context", context(std::string(256, 't'), std::string(256, '9'))},
          {"archive.disconnect_account", ok(nullptr)}});
  EXPECT_TRUE(run(runtime, disconnect_account(*services, kInterfaceId, {{"accountId", std::string(80, 'a')}})).ok());
}

TEST_F(WorkerCommands, DisconnectFailures) {
  store->put("provider-token:threads:1789", "tokens");
  script({{"internal.account_context", failure("archive.error.notFound")}});
  EXPECT_EQ(key(run(runtime, disconnect_account(*services, kInterfaceId, {{"accountId", "acc-1"}}))),
            "archive.error.notFound");

  // The worker refuses: the entry stays.
  script({{"internal.account_context", context("threads", "1789")},
          {"archive.disconnect_account", failure("archive.error.localDatabase")}});
  EXPECT_EQ(key(run(runtime, disconnect_account(*services, kInterfaceId, {{"accountId", "acc-1"}}))),
            "archive.error.localDatabase");
  EXPECT_TRUE(store->peek("provider-token:threads:1789"));

  // The store fails after the worker removed the account.
  script({{"archive.disconnect_account", ok(nullptr)}});
  store->fail(zadodad::secure_store::testing::Operation::delete_entry);
  EXPECT_EQ(key(run(runtime, disconnect_account(*services, kInterfaceId, {{"accountId", "acc-1"}}))),
            "account.error.secureStore");
  EXPECT_EQ(operations_sent(), (std::vector<std::string>{"internal.account_context", "archive.disconnect_account"}));
}

TEST_F(WorkerCommands, CancelReachesOnlyAPendingRequest) {
  script({});
  EXPECT_EQ(key(run(runtime, cancel_sidecar_request(*services, std::string(81, 'a')))), "native.error.sidecarProtocol");
  for (const std::string& id : {std::string("abcdefg"), std::string("abc_defgh"), kInterfaceId}) {
    auto reply = run(runtime, cancel_sidecar_request(*services, id));
    ASSERT_TRUE(reply.ok()) << id;
    EXPECT_TRUE(reply.value().is_null());
  }
  EXPECT_TRUE(sent().empty());

  const std::string waiting = "9a1c2a4e-0b1d-4c55-9a77-1e2f3a4b5c6d";
  auto pending = start(runtime, sidecar_request(*services, waiting, "archive.search", {{"silent", true}}));
  ASSERT_TRUE(eventually([&] { return sent().size() == 1; }));
  ASSERT_TRUE(run(runtime, cancel_sidecar_request(*services, waiting)).ok());
  ASSERT_TRUE(eventually([&] { return sent().size() == 2; }));
  const auto frames = sent();
  EXPECT_EQ(frames[1].dump(), R"({"id":")" + waiting + R"(","type":"cancel","version":1})");
  EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  run(runtime, bridge().shutdown());
}

}  // namespace
