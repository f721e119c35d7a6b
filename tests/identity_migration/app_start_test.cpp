// The application's first start in a throw-away home that a former release
// left behind: a data folder with a real worker database holding one
// account, a configuration folder with default-folder.json and a token item
// under the former keyring service. Set-up runs with every real operation
// (the real worker, the real keyring store, the real window); then the page
// lists the account, the store hands out the token and marks it taken over,
// and the former folders and item are as they were. A leftover lock file
// makes the real binary stop with status 101 and its one line.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "commands/invoke.hpp"
#include "identity_migration/scratch.hpp"
#include "lib/app_config.hpp"
#include "app_runtime/app_runtime.hpp"
#include "lib/setup.hpp"
#include "runtime/runtime.hpp"
#include "secure_store/keyring_store.hpp"
#include "secure_store/os_secret_store.hpp"
#include "shell/app.hpp"
#include "shell/testing.hpp"

extern char** environ;

namespace zadodad::identity_migration_gui_test {
const shell::AssetTable& startup_assets();
}  // namespace zadodad::identity_migration_gui_test

namespace {

namespace fs = std::filesystem;
using namespace zadodad;
using namespace zadodad::identity_migration::testing;
using nlohmann::json;
using shell::testing::spin_until;

const std::string kCurrentId(lib::kBundleIdentifier);
const std::string kFormerId(lib::kFormerBundleIdentifier);

void require_test_keyring() {
  const char* marker = std::getenv("ZADODAD_TEST_KEYRING");
  ASSERT_TRUE(marker != nullptr && std::string(marker) == "1")
      << "This test writes keyring items under the application's own services; run it only inside the "
         "throw-away keyring of `dbus-run-session -- bash scripts/test-session ctest ...`.";
}

class FirstStartAfterTheFormerRelease : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(GUI_OUTPUT_DIR) / ("identity-migration." + std::to_string(getpid()));
    fs::remove_all(root_);
    for (const char* dir : {"home", "data", "config", "cache"}) fs::create_directories(root_ / dir);
    setenv("HOME", (root_ / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    token_name_ = secure_store::provider_token_name("threads", "migrated-" + std::to_string(getpid()));
  }

  void TearDown() override {
    window_.reset();
    app_.reset();
    runtime_->shutdown();
    // The items this test made, under both services.
    secure_store::KeyringStore current{std::string(secure_store::kCurrentServiceName)};
    secure_store::KeyringStore former{std::string(secure_store::kFormerServiceName)};
    (void)current.delete_entry(token_name_);
    (void)current.delete_entry(secure_store::migration_marker_name(token_name_));
    (void)former.delete_entry(token_name_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // A database the real worker wrote: one connected account.
  void make_former_archive(const fs::path& database) {
    auto made = sidecar::SidecarManager::create(*runtime_, lib::find_resource_directory(), database, nullptr);
    ASSERT_TRUE(made.ok());
    sidecar::SidecarManager bridge = std::move(made).value();
    std::promise<sidecar::SidecarReply> done;
    auto reply = done.get_future();
    const json account = {{"platform", "threads"},
                          {"providerAccountId", "migrated-" + std::to_string(getpid())},
                          {"username", "ana.archive"},
                          {"displayName", "Ana"},
                          {"connectedAt", "2026-01-05T10:00:00Z"},
                          {"tokenExpiresAt", "2026-03-05T10:00:00Z"},
                          {"permissions", json::array({"threads_basic"})},
                          {"status", "connected"}};
    runtime_->spawn([](sidecar::SidecarManager bridge, json payload,
                       std::promise<sidecar::SidecarReply>* done) -> runtime::Awaitable<void> {
      auto reply = co_await bridge.send_request("former-release-1", "internal.account_register", payload);
      // The worker ends and closes its database before the copy is made.
      co_await bridge.shutdown();
      done->set_value(std::move(reply));
    }(bridge, json{{"account", account}}, &done));
    auto registered = reply.get();
    ASSERT_TRUE(registered.ok()) << registered.error().key();
  }

  json eval(const std::string& body) {
    std::string error;
    std::optional<std::string> result = shell::testing::evaluate_and_wait(*window_, body, &error);
    EXPECT_TRUE(result.has_value()) << error;
    return result ? json::parse(*result) : json();
  }

  json invoke(const std::string& command, const json& args = json::object()) {
    json reply =
        eval("try {\n  return {ok: true, value: await window.__ZADODAD_BRIDGE__.invoke(" + json(command).dump() + ", " +
             args.dump() + ")};\n} catch (reason) {\n  return {ok: false, value: reason};\n}");
    EXPECT_EQ(reply["ok"], true) << command << ": " << reply.dump();
    return reply["value"];
  }

  fs::path root_;
  std::string token_name_;
  std::shared_ptr<runtime::Runtime> runtime_ = std::make_shared<runtime::Runtime>();
  std::unique_ptr<shell::App> app_;
  std::optional<shell::WebviewWindow> window_;
};

TEST_F(FirstStartAfterTheFormerRelease, TheArchiveSettingAndTokenAreTakenOverAndTheFormerOnesKept) {
  ASSERT_NO_FATAL_FAILURE(require_test_keyring());
  const fs::path former_data = root_ / "data" / kFormerId;
  const fs::path former_config = root_ / "config" / kFormerId;
  ASSERT_NO_FATAL_FAILURE(make_former_archive(former_data / "vaultnest.sqlite3"));
  const std::string setting = R"({"path":"/home/ana/Instagram archive"})";
  write_bytes(former_config / "default-folder.json", setting);
  const std::string token = R"({"accessToken":"former-access","expiresAt":"2026-03-05T10:00:00Z"})";
  secure_store::KeyringStore former_service{std::string(secure_store::kFormerServiceName)};
  ASSERT_TRUE(former_service.set(token_name_, token).ok());
  const auto former_data_before = snapshot(former_data);
  const auto former_config_before = snapshot(former_config);

  shell::AppConfig config = lib::build_app_config(lib::compiled_update_public_key());
  config.assets = &identity_migration_gui_test::startup_assets();
  shell::Builder builder;
  builder.manage(runtime_);
  builder.invoke_handler(commands::make_invoke_handler());
  auto built = builder.build(std::move(config));
  ASSERT_TRUE(built.app) << built.error;
  app_ = std::move(built.app);
  shell::AppHandle handle = app_->handle();
  // Every step's real operation: the worker from the build's resources, the
  // keyring-backed store, the real window and its hooks.
  ASSERT_EQ(lib::run_setup(handle, lib::default_setup_services()), std::nullopt);
  window_ = handle.get_window("main");
  ASSERT_TRUE(window_);
  spin_until([&] { return !shell::testing::is_loading(*window_); });

  // The page reaches the migrated archive through the worker.
  json state = invoke("get_agreement_state", {{"locale", "en"}});
  invoke("accept_agreement",
         {{"locale", "en"}, {"version", state["document"]["version"]}, {"documentHash", state["documentHash"]}});
  json app_state = invoke("get_app_state");
  ASSERT_EQ(app_state["accounts"].size(), 1u) << app_state.dump();
  EXPECT_EQ(app_state["accounts"][0]["username"], "ana.archive");

  EXPECT_EQ(read_bytes(root_ / "config" / kCurrentId / "default-folder.json"), setting);
  // The window's web storage lives in the data folder, made by the copy.
  EXPECT_TRUE(fs::is_directory(root_ / "data" / kCurrentId / "webview"));

  // The application's store takes the token over on its first use.
  auto shared = handle.try_state<app_runtime::AppRuntime>();
  ASSERT_TRUE(shared);
  ASSERT_TRUE(dynamic_cast<secure_store::OsSecretStore*>(shared->secret_store.get()) != nullptr);
  auto got = shared->secret_store->get(token_name_);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value(), std::optional<std::string>(token));
  secure_store::KeyringStore current_service{std::string(secure_store::kCurrentServiceName)};
  auto marker = current_service.get(secure_store::migration_marker_name(token_name_));
  ASSERT_TRUE(marker.ok());
  EXPECT_EQ(marker.value(), std::optional<std::string>("complete"));
  auto copied = current_service.get(token_name_);
  ASSERT_TRUE(copied.ok());
  EXPECT_EQ(copied.value(), std::optional<std::string>(token));

  // The former release's folders and item are as they were.
  auto former_item = former_service.get(token_name_);
  ASSERT_TRUE(former_item.ok());
  EXPECT_EQ(former_item.value(), std::optional<std::string>(token));
  EXPECT_EQ(snapshot(former_config), former_config_before);
  for (const auto& [name, entry] : former_data_before) {
    // SQLite may refresh its shared-memory index beside a database it reads.
    if (name.ends_with("-shm")) continue;
    EXPECT_EQ(snapshot(former_data)[name], entry) << name;
  }
}

// The real binary, started in a home where an interrupted copy left its lock.
TEST(InterruptedFirstStart, ALeftoverLockStopsTheBinaryWithStatus101AndOneLine) {
  const fs::path home = fs::path(GUI_OUTPUT_DIR) / ("identity-migration-lock." + std::to_string(getpid()));
  fs::remove_all(home);
  for (const char* dir : {"home", "data", "config", "cache", "runtime"}) fs::create_directories(home / dir);
  fs::permissions(home / "runtime", fs::perms::owner_all);
  // The data folder's copy succeeds (so nothing before set-up made the
  // current folder, or it would hide the former database); the configuration
  // folder's copy finds the lock.
  make_database(home / "data" / kFormerId / "vaultnest.sqlite3", 3);
  write_bytes(home / "config" / kFormerId / "default-folder.json", R"({"path":null})");
  write_bytes(home / "config" / ".zadodad-identity-migration.lock", "zadodad-identity-migration-v1");

  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string variable(*entry);
    for (const char* replaced :
         {"HOME=", "XDG_DATA_HOME=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME=", "XDG_RUNTIME_DIR=", "ASAN_OPTIONS="}) {
      if (variable.starts_with(replaced)) variable.clear();
    }
    if (!variable.empty()) variables.push_back(variable);
  }
  for (const auto& [name, dir] : std::vector<std::pair<std::string, std::string>>{{"HOME", "home"},
                                                                                  {"XDG_DATA_HOME", "data"},
                                                                                  {"XDG_CONFIG_HOME", "config"},
                                                                                  {"XDG_CACHE_HOME", "cache"},
                                                                                  {"XDG_RUNTIME_DIR", "runtime"}}) {
    variables.push_back(name + "=" + (home / dir).string());
  }
  variables.push_back("ASAN_OPTIONS=detect_leaks=0");
  std::vector<char*> envp;
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::string program = APPLICATION_BINARY;
  char* argv[] = {program.data(), nullptr};
  pid_t child = -1;
  ASSERT_EQ(posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  std::string errors;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) errors.append(buffer, static_cast<size_t>(got));
  ::close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);

  const fs::path lock = fs::canonical(home / "config") / ".zadodad-identity-migration.lock";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 101) << "status " << status;
  EXPECT_EQ(errors,
            "Failed to setup app: error encountered during setup hook: An identity migration lock is present "
            "at \"" +
                lock.string() + "\"; preserving it and failing closed\n");
  EXPECT_EQ(count_rows(home / "data" / kCurrentId / "vaultnest.sqlite3"), 3);
  // No window was made: its web storage would live in the data folder.
  EXPECT_FALSE(fs::exists(home / "data" / kCurrentId / "webview"));
  EXPECT_FALSE(fs::exists(home / "config" / kCurrentId));
  EXPECT_EQ(read_bytes(lock), "zadodad-identity-migration-v1");
  fs::remove_all(home);
}

}  // namespace
