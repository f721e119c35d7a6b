// The bridge against the real archive worker built into resources/ (by
// scripts/build-js): both sides of the line protocol proven against each
// other.

#include "harness.hpp"

#include <cstdio>
#include <filesystem>
#include <optional>

using namespace zadodad::sidecar;
using namespace zadodad::sidecar::testing;
using zadodad::support::Json;
namespace rt = zadodad::runtime;

namespace {

// The resource folder holding the built worker; none (the case is skipped,
// loudly) when it has not been built.
std::optional<std::filesystem::path> built_worker_root() {
  const std::filesystem::path root = env_or("ZADODAD_SOURCE_DIR", ".");
  if (std::filesystem::exists(root / "resources" / "sidecar" / "main.cjs")) return root;
  std::fprintf(stderr,
               "\n*** SKIPPED: the archive worker is not built (run scripts/build-js); the bridge was NOT "
               "tested against the real worker ***\n\n");
  return std::nullopt;
}

}  // namespace

TEST(RealWorker, ListsAccountsAndReportsImportProgress) {
  const auto built = built_worker_root();
  if (!built) GTEST_SKIP() << "resources/sidecar/main.cjs is not built";
  const std::filesystem::path root = *built;

  TempDir data;
  rt::Runtime runtime(rt::RuntimeOptions().with_worker_threads(2));
  auto sink = std::make_shared<RecordingSink>();
  std::vector<std::string> diagnostics;
  SidecarOptions options;
  options.diagnostics = [&](std::string_view line) { diagnostics.emplace_back(line); };
  auto made = SidecarManager::create(runtime, root, data.path() / "vaultnest.sqlite3", sink, options);
  ASSERT_TRUE(made.ok()) << made.error().key();
  std::optional<SidecarManager> bridge(std::move(made).value());

  const auto empty = run(runtime, bridge->request("list-accounts-1", "archive.list_accounts", nullptr));
  ASSERT_TRUE(empty.ok()) << error_key(empty);
  EXPECT_EQ(empty.value(), Json::array());

  // An account the worker has no provider adapter for, so the import ends
  // without any network traffic.
  const Json account = {{"account",
                         {{"platform", "instagram"},
                          {"providerAccountId", "17841400000000001"},
                          {"username", "bridge.test"},
                          {"displayName", nullptr},
                          {"avatarUrl", nullptr},
                          {"connectedAt", "2026-01-01T00:00:00.000Z"},
                          {"tokenExpiresAt", nullptr},
                          {"permissions", Json::array()},
                          {"status", "connected"}}}};
  const auto registered =
      run(runtime, bridge->send_request("register-account-1", "internal.account_register", account));
  ASSERT_TRUE(registered.ok()) << error_key(registered);
  const std::string account_id = registered.value().at("id").get<std::string>();

  const auto listed = run(runtime, bridge->request("list-accounts-2", "archive.list_accounts", nullptr));
  ASSERT_TRUE(listed.ok()) << error_key(listed);
  ASSERT_EQ(listed.value().size(), 1u);
  EXPECT_EQ(listed.value()[0].at("id"), account_id);
  EXPECT_EQ(listed.value()[0].at("username"), "bridge.test");

  const Json start = {{"accountId", account_id},
                      {"_nativeProvider",
                       {{"platform", "instagram"},
                        {"accountId", account_id},
                        {"providerAccountId", "17841400000000001"},
                        {"accessToken", "not-a-real-token"},
                        {"permissions", Json::array()}}}};
  const auto job = run(runtime, bridge->request("start-import-1", "archive.start_sync", start));
  ASSERT_TRUE(job.ok()) << error_key(job);
  const std::string job_id = job.value().at("id").get<std::string>();

  // The job's reports pass the contract and reach the sink; it ends failed.
  ASSERT_TRUE(sink->wait_until([&](const std::vector<TaskProgress>& progress, auto&) {
    return std::any_of(progress.begin(), progress.end(),
                       [&](const TaskProgress& p) { return p.id == job_id && p.phase == "failed"; });
  }));
  for (const auto& p : sink->progress()) {
    EXPECT_EQ(p.kind, "sync");
    EXPECT_EQ(p.id, job_id);
    EXPECT_EQ(p.account_id, account_id);
  }
  EXPECT_TRUE(diagnostics.empty());

  const auto jobs = run(runtime, bridge->request("sync-jobs-1", "archive.sync_jobs", nullptr));
  ASSERT_TRUE(jobs.ok()) << error_key(jobs);
  auto guard = run(runtime, bridge->acquire_maintenance());
  EXPECT_TRUE(guard.ok()) << (guard.ok() ? "" : guard.error().key());
}

// Shutdown closes the worker's input; the worker then pauses its imports,
// closes its archive and exits by itself. The clock never moves here, so
// shutdown returns because the worker exited, not at the end of its wait.
TEST(RealWorker, ShutdownLetsTheWorkerCloseItsArchiveAndExit) {
  const auto built = built_worker_root();
  if (!built) GTEST_SKIP() << "resources/sidecar/main.cjs is not built";

  TempDir data;
  const auto database = data.path() / "vaultnest.sqlite3";
  auto clock = std::make_shared<rt::ManualClock>();
  rt::Runtime runtime(rt::RuntimeOptions().with_worker_threads(2).with_clock(clock));
  auto sink = std::make_shared<RecordingSink>();
  auto made = SidecarManager::create(runtime, *built, database, sink);
  ASSERT_TRUE(made.ok()) << made.error().key();
  std::optional<SidecarManager> bridge(std::move(made).value());

  const auto before = child_processes();
  const auto listed = run(runtime, bridge->request("list-accounts-3", "archive.list_accounts", nullptr));
  ASSERT_TRUE(listed.ok()) << error_key(listed);
  ASSERT_EQ(child_processes().size(), before.size() + 1);
  // Written to while it runs.
  ASSERT_TRUE(std::filesystem::exists(database.string() + "-wal"));

  auto guard = run(runtime, bridge->acquire_maintenance());
  ASSERT_TRUE(guard.ok()) << guard.error().key();
  run(runtime, bridge->shutdown());
  EXPECT_TRUE(eventually([&] { return child_processes() == before; }));
  // SQLite removes the write-ahead log when the last connection closes: the
  // worker closed its archive rather than being killed.
  EXPECT_FALSE(std::filesystem::exists(database.string() + "-wal"));
  EXPECT_FALSE(std::filesystem::exists(database.string() + "-shm"));
}
