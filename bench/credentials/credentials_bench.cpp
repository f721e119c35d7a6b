// Prints p50 and p99 of attaching provider credentials to an import request
// (token not due, so no provider is asked) on the real keyring and the real
// archive worker, beside one keyring read and one account-context round trip
// measured alone in the same run, and beside them the baseline: one read
// through a new Secret Service connection and encryption session, the way
// every read went before the store kept one. Targets:
//   - a keyring read at most a quarter of a read through a new connection
//     (p50): the kept connection spares the handshake;
//   - attaching at most 1.25 times the sum of its parts (p50);
//   - no round failed.
//
//   build-bench/bench/credentials/bench_credentials [rounds]
//
// It never touches a person's own keyring: unless it already runs in the
// throw-away session of scripts/test-session, it starts itself again inside
// one. The worker must be built (scripts/build-js).

#include "commands/provider_access/credentials.hpp"
#include "common/report.hpp"
#include "http/curl_client.hpp"
#include "runtime/runtime.hpp"
#include "secure_store/keyring_store.hpp"
#include "support/time.hpp"
#include "support/uuid.hpp"

#include <unistd.h>

#define SECRET_API_SUBJECT_TO_CHANGE 1
#include <libsecret/secret.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace rt = zadodad::runtime;
namespace provider_access = zadodad::commands::provider_access;
using zadodad::support::Json;
using Clock = std::chrono::steady_clock;

namespace {

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto at = std::min(values.size() - 1, static_cast<std::size_t>(p / 100.0 * static_cast<double>(values.size())));
  return values[at];
}

struct Figures {
  double p50 = 0;
  double p99 = 0;
  int failures = 0;
};

template <class Step>
Figures measure(rt::Runtime& runtime, int rounds, Step step) {
  Figures figures;
  for (int i = 0; i < 50; ++i) {
    if (!runtime.block_on(step())) ++figures.failures;  // warm-up
  }
  std::vector<double> micros;
  micros.reserve(static_cast<std::size_t>(rounds));
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = Clock::now();
    const bool ok = runtime.block_on(step());
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    if (!ok) ++figures.failures;
  }
  figures.p50 = percentile(micros, 50);
  figures.p99 = percentile(micros, 99);
  return figures;
}

// One read the way every read went before the store kept its connection: a
// new connection and encryption session, the default collection's lock state,
// the search and the secret. Only the value's presence is looked at.
bool read_through_new_connection(const std::string& service_name, const std::string& account) {
  GError* error = nullptr;
  SecretService* service =
      secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (error) g_error_free(error);
  if (!service) return false;
  bool found = false;
  error = nullptr;
  gchar* collection = secret_service_read_alias_dbus_path_sync(service, "default", nullptr, &error);
  if (error) g_error_free(error);
  error = nullptr;
  GVariant* locked = collection ? g_dbus_connection_call_sync(
                                      g_dbus_proxy_get_connection(G_DBUS_PROXY(service)), "org.freedesktop.secrets",
                                      collection, "org.freedesktop.DBus.Properties", "Get",
                                      g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"),
                                      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, &error)
                                : nullptr;
  if (error) g_error_free(error);
  if (locked) {
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service_name.c_str()));
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    gchar** unlocked = nullptr;
    error = nullptr;
    secret_service_search_for_dbus_paths_sync(service, nullptr, attributes, nullptr, &unlocked, nullptr, &error);
    if (error) g_error_free(error);
    if (unlocked && unlocked[0]) {
      error = nullptr;
      SecretValue* value = secret_service_get_secret_for_dbus_path_sync(service, unlocked[0], nullptr, &error);
      if (error) g_error_free(error);
      found = value != nullptr;
      if (value) secret_value_unref(value);
    }
    g_strfreev(unlocked);
    g_hash_table_unref(attributes);
    g_variant_unref(locked);
  }
  g_free(collection);
  g_object_unref(service);
  return found;
}

// Runs this program again inside a private D-Bus session with a throw-away
// unlocked keyring. Returns only when that cannot be started.
void reexec_in_test_session(int argc, char** argv) {
  std::vector<std::string> words = {"dbus-run-session", "--", "bash",
                                    std::string(ZADODAD_BENCH_SOURCE_DIR) + "/scripts/test-session",
                                    fs::canonical("/proc/self/exe").string()};
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  std::vector<char*> args;
  for (auto& word : words) args.push_back(word.data());
  args.push_back(nullptr);
  ::execvp(args[0], args.data());
  std::perror("bench_credentials: dbus-run-session");
}

}  // namespace

int main(int argc, char** argv) {
  const char* marker = std::getenv("ZADODAD_TEST_KEYRING");
  if (!marker || std::string(marker) != "1") {
    reexec_in_test_session(argc, argv);
    return 1;
  }
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 1000;
  const fs::path root = ZADODAD_BENCH_SOURCE_DIR;
  if (!fs::exists(root / "resources" / "sidecar" / "main.cjs")) {
    std::fprintf(stderr, "bench_credentials: the archive worker is not built (run scripts/build-js)\n");
    return 1;
  }
  const fs::path data = fs::temp_directory_path() / ("zadodad-bench-credentials-" + std::to_string(::getpid()));
  fs::create_directories(data);

  const int fresh_rounds = std::max(20, rounds / 10);
  zadodad::bench::Report report(
      "bench_credentials",
      std::to_string(rounds) + " sequential rounds each after 50 uncounted ones (token not due); the baseline " +
          std::to_string(fresh_rounds) + " rounds",
      "one read through a new Secret Service connection and encryption session (the way before the store kept one)");

  Figures attach, keyring, context, fresh;
  {
    rt::Runtime runtime(rt::RuntimeOptions().with_worker_threads(2));
    auto made = zadodad::sidecar::SidecarManager::create(runtime, root, data / "vaultnest.sqlite3", nullptr);
    if (!made.ok()) {
      std::fprintf(stderr, "bench_credentials: the worker bridge could not be created\n");
      return 1;
    }
    const zadodad::sidecar::SidecarManager bridge = std::move(made).value();
    auto store = std::make_shared<zadodad::secure_store::KeyringStore>("app.zadodad.bench.credentials." +
                                                                       std::to_string(::getpid()));
    auto client = std::make_shared<zadodad::http::CurlHttpClient>(runtime.blocking());
    auto refresher = zadodad::provider_token_refresh::ProviderTokenRefresher::create(client).value();
    const provider_access::ProviderAccess services{{store, &runtime.blocking()}, refresher, bridge};

    // One connected Threads account whose token has 60 days to run, known
    // to the worker with the same expiry (so nothing is reported).
    const std::string expires_at = *zadodad::support::format_rfc3339_seconds(
        *zadodad::support::add_seconds(zadodad::support::SystemClock::instance().now(), 60 * 86'400));
    const Json account = {{"account",
                           {{"platform", "threads"},
                            {"providerAccountId", "17841400000000001"},
                            {"username", "bench"},
                            {"displayName", nullptr},
                            {"avatarUrl", nullptr},
                            {"connectedAt", "2026-01-01T00:00:00.000Z"},
                            {"tokenExpiresAt", expires_at},
                            {"permissions", {"threads_basic"}},
                            {"status", "connected"}}}};
    auto registered =
        runtime.block_on(bridge.send_request(zadodad::support::new_uuid_v4(), "internal.account_register", account));
    if (!registered.ok()) {
      std::fprintf(stderr, "bench_credentials: the account could not be registered\n");
      return 1;
    }
    const std::string account_id = registered.value().at("id").get<std::string>();
    const std::string entry = "provider-token:threads:17841400000000001";
    const std::string tokens = R"({"accessToken":"bench-access-token","refreshToken":null,"expiresAt":")" + expires_at +
                               R"(","providerAccountId":"17841400000000001"})";
    if (!store->set(entry, tokens).ok()) {
      std::fprintf(stderr, "bench_credentials: the keyring refused the token entry\n");
      return 1;
    }

    attach = measure(runtime, rounds, [&]() -> rt::Awaitable<bool> {
      Json payload = {{"accountId", account_id}};
      auto attached =
          co_await provider_access::attach_provider_credentials(services, "archive.start_sync", std::move(payload));
      co_return attached.ok();
    });
    keyring = measure(runtime, rounds, [&]() -> rt::Awaitable<bool> {
      auto get = [store, entry] { return store->get(entry); };
      auto value = co_await runtime.blocking().run(std::move(get));
      co_return value.ok() && value.value().has_value();
    });
    context = measure(runtime, rounds, [&]() -> rt::Awaitable<bool> {
      auto reply = co_await bridge.account_context(zadodad::support::new_uuid_v4(), account_id);
      co_return reply.ok();
    });
    fresh = measure(runtime, fresh_rounds, [&]() -> rt::Awaitable<bool> {
      auto read = [service = store->service(), entry] { return read_through_new_connection(service, entry); };
      co_return co_await runtime.blocking().run(std::move(read));
    });

    (void)store->delete_entry(entry);
    runtime.block_on(bridge.shutdown());
  }
  std::error_code ec;
  fs::remove_all(data, ec);

  std::printf("%-44s %10s %10s\n", "", "p50 (us)", "p99 (us)");
  std::printf("%-44s %10.1f %10.1f\n", "attach_provider_credentials", attach.p50, attach.p99);
  std::printf("%-44s %10.1f %10.1f\n", "keyring get alone (kept connection)", keyring.p50, keyring.p99);
  std::printf("%-44s %10.1f %10.1f\n", "account context round trip alone", context.p50, context.p99);
  std::printf("%-44s %10.1f %10s\n", "sum of the parts", keyring.p50 + context.p50, "");
  std::printf("%-44s %10.1f %10.1f\n", "baseline: a read through a new connection", fresh.p50, fresh.p99);
  report.target("keyring read p50 <= 0.25x a read through a new connection", keyring.p50 <= 0.25 * fresh.p50,
                zadodad::bench::format("%.2f ms against %.2f ms (%.2fx)", keyring.p50 / 1000, fresh.p50 / 1000,
                                       keyring.p50 / fresh.p50));
  const double parts = keyring.p50 + context.p50;
  report.target(
      "attach p50 <= 1.25x the sum of its parts", attach.p50 <= 1.25 * parts,
      zadodad::bench::format("%.2f ms against %.2f ms (%.2fx)", attach.p50 / 1000, parts / 1000, attach.p50 / parts));
  const int failures = attach.failures + keyring.failures + context.failures + fresh.failures;
  report.target("no round failed", failures == 0, std::to_string(failures) + " failed");
  return report.finish();
}
