// Credentials and token health on the real keyring (the throw-away one of
// scripts/test-session) and the real archive worker built into resources/.

#include "commands/provider_access/accounts.hpp"
#include "commands/provider_access/credentials.hpp"
#include "provider_access/support.hpp"
#include "secure_store/keyring_store.hpp"
#include "secure_store/real_keyring.hpp"
#include "sidecar_commands/app_state.hpp"
#include "support/uuid.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace zadodad::provider_access_testing {
namespace {

using sidecar::testing::run;
using support::Json;

// Drives credentials end to end against the test keyring and the built archive worker. An account
// is registered in the worker and its token is written to the keyring. The test then runs token
// health, import start and the disconnect command through the bridge, in that order. The
// worker-only disconnect must come before the import is refused, and the disconnect command must
// come last, because that is where the keyring entry is removed. The helper returns the source
// root only when resources/sidecar/main.cjs exists. Otherwise it prints a notice on stderr that
// the worker went untested and returns no path, and the test then skips.
std::optional<std::filesystem::path> built_worker_root() {
  const std::filesystem::path root = sidecar::testing::env_or("ZADODAD_SOURCE_DIR", ".");
  if (std::filesystem::exists(root / "resources" / "sidecar" / "main.cjs")) return root;
  std::fprintf(stderr,
               "\n*** SKIPPED: the archive worker is not built (run scripts/build-js); credentials were NOT "
               "tested against the real worker ***\n\n");
  return std::nullopt;
}

TEST(RealKeyringAndWorker, AnAccountDisconnectedInTheWorkerIsRefusedByIt) {
  secure_store::testing::require_test_keyring();
  // require_test_keyring reports through a fatal gtest failure, which only ends the helper itself,
  // so the test has to check HasFatalFailure and return on its own.
  if (::testing::Test::HasFatalFailure()) return;
  const auto root = built_worker_root();
  if (!root) GTEST_SKIP() << "resources/sidecar/main.cjs is not built";

  sidecar::testing::TempDir data;
  runtime::Runtime runtime(runtime::RuntimeOptions().with_worker_threads(2));
  auto sink = std::make_shared<sidecar::testing::RecordingSink>();
  // The database path lies inside the temporary directory, so the worker starts each run without
  // any registered accounts.
  auto made = sidecar::SidecarManager::create(runtime, *root, data.path() / "vaultnest.sqlite3", sink);
  ASSERT_TRUE(made.ok()) << made.error().key();
  const sidecar::SidecarManager bridge = std::move(made).value();
  // Entries go under the service name from unique_test_service, so this test reads back only what
  // it wrote itself.
  auto store = std::make_shared<secure_store::KeyringStore>(secure_store::testing::unique_test_service());
  FakeProvider provider(runtime);
  // The refresher is bound to a FakeProvider, so provider.calls() can later show that no refresh
  // request was sent.
  commands::provider_access::ProviderAccess access{{store, &runtime.blocking()}, provider.refresher(), bridge};

  // A connected Threads account whose token has 60 days to run.
  const std::string expires_at =
      *support::format_rfc3339_seconds(*support::add_seconds(support::SystemClock::instance().now(), 60 * kDay));
  // An expiry 60 days away lies outside the 30-day refresh window, so the health query and the
  // import reach the keyring without any provider refresh.
  const Json account = {{"account",
                         {{"platform", "threads"},
                          {"providerAccountId", "17841400000000777"},
                          {"username", "credentials.test"},
                          {"displayName", nullptr},
                          {"avatarUrl", nullptr},
                          {"connectedAt", "2026-01-01T00:00:00.000Z"},
                          {"tokenExpiresAt", expires_at},
                          {"permissions", {"threads_basic"}},
                          {"status", "connected"}}}};
  const auto registered =
      run(runtime, bridge.send_request(support::new_uuid_v4(), "internal.account_register", account));
  ASSERT_TRUE(registered.ok()) << sidecar::testing::error_key(registered);
  const std::string account_id = registered.value().at("id").get<std::string>();
  // The entry name ends in the same provider account id that the stored tokens carry; the
  // refresher leaves alone an entry whose tokens name another account.
  const std::string entry = "provider-token:threads:17841400000000777";
  const std::string secret = "real-keyring-access-token";
  ASSERT_TRUE(store->set(entry, text_of(tokens(expires_at, secret, "17841400000000777"))).ok());

  auto health = run(runtime, commands::provider_access::get_account_token_health(bridge, access.refresher));
  ASSERT_TRUE(health.ok()) << health.error();
  // lastRefresh is null because the token was not due, so no refresh attempt was recorded for the
  // entry.
  EXPECT_EQ(health.value().dump(),
            R"([{"accountId":")" + account_id + R"(","expiresAt":")" + expires_at + R"(","lastRefresh":null}])");

  // Disconnected in the worker only: the token entry stays in the keyring.
  Json payload = {{"accountId", account_id}};
  // Sent straight to the worker rather than through the disconnect command, so only the worker's
  // account status changes and the keyring entry is kept.
  ASSERT_TRUE(run(runtime, bridge.request(support::new_uuid_v4(), "archive.disconnect_account", payload)).ok());

  sidecar_commands::WorkerServices services(bridge, store, runtime.blocking(),
                                            commands::provider_access::credential_attacher(access));
  ::testing::internal::CaptureStderr();
  // Stderr is captured so the check below can show that the stored secret never reaches the
  // diagnostics.
  auto started = run(runtime, sidecar_commands::start_import(services, account_id));
  const std::string diagnostics = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(started.ok());
  // The worker refuses the import for the disconnected account, and no provider call is made while
  // that happens.
  EXPECT_EQ(started.error(), "sync.error.accountReconnect");
  EXPECT_EQ(provider.calls(), 0u);
  EXPECT_EQ(diagnostics.find(secret), std::string::npos);

  health = run(runtime, commands::provider_access::get_account_token_health(bridge, access.refresher));
  ASSERT_TRUE(health.ok()) << health.error();
  // A disconnected account drops out of the health list even though its keyring entry is still
  // there.
  EXPECT_EQ(health.value().dump(), "[]");

  // The disconnect command finishes the job: the worker still answers for
  // the account, and the entry goes.
  auto done = run(runtime, commands::provider_access::disconnect_account(services, account_id));
  ASSERT_TRUE(done.ok()) << done.error();
  // The disconnect command still succeeds after the worker-side disconnect. A removed entry reads
  // back as ok with no value, not as an error.
  auto left = store->get(entry);
  ASSERT_TRUE(left.ok());
  EXPECT_EQ(left.value(), std::nullopt);
  // The bridge shuts down while the temporary data directory still exists, because data is
  // declared first and is destroyed last.
  run(runtime, bridge.shutdown());
}

}  // namespace
}  // namespace zadodad::provider_access_testing
