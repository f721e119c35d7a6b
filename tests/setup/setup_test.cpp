// The set-up hook with fakes for each step's operation: the order of the
// steps, each failure's text, the folders it takes over, and what exists
// when it stops.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "commands/headless_app.hpp"
#include "frontend_delivery/delivery.hpp"
#include "frontend_delivery/delivery_state.hpp"
#include "lib/app_config.hpp"
#include "lib/setup.hpp"
#include "runtime/runtime.hpp"
#include "secure_store/memory_secret_store.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zadodad;

class SetupHook : public ::testing::Test {
 public:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("zadodad-setup-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    // The worker's files, so the bridge can be created (it starts nothing).
    for (const char* file :
         {"resources/runtime/node", "resources/sidecar/main.cjs", "resources/sidecar/database-worker.cjs"}) {
      fs::create_directories((root_ / "app" / file).parent_path());
      std::ofstream(root_ / "app" / file) << "";
    }
    saved_home_ = std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    config_ = lib::build_app_config(lib::compiled_update_public_key());
    services_ = fakes();
  }

  void TearDown() override {
    if (saved_home_) setenv("HOME", saved_home_->c_str(), 1);
    app_.reset();
    runtime_->shutdown();
    fs::remove_all(root_);
  }

  // The real operations where they touch nothing outside the scratch folder,
  // fakes for the bridge's files, the keyring, the window and the menu.
  lib::SetupServices fakes() {
    lib::SetupServices services = lib::default_setup_services();
    auto real_migrate = services.migrate_directory;
    services.migrate_directory = [this, real_migrate](const fs::path& current, const fs::path& former) {
      log_.push_back("migrate " + current.string());
      return real_migrate(current, former);
    };
    services.create_sidecar = [this](
                                  const shell::AppHandle&,
                                  const fs::path& database) -> support::Result<sidecar::SidecarManager, std::string> {
      log_.push_back("sidecar");
      database_ = database;
      auto made = sidecar::SidecarManager::create(*runtime_, root_ / "app", database, nullptr);
      if (!made.ok()) return support::fail(sidecar::map_sidecar_error(made.error()));
      return std::move(made).value();
    };
    services.create_secret_store = [this] {
      log_.push_back("secret store");
      return std::make_shared<secure_store::testing::MemorySecretStore>();
    };
    auto real_oauth = services.create_oauth;
    services.create_oauth = [this, real_oauth](const shell::AppHandle& app, auto store, auto bridge) {
      log_.push_back("oauth");
      return real_oauth(app, std::move(store), std::move(bridge));
    };
    auto real_ads = services.create_ads;
    services.create_ads = [this, real_ads](const shell::AppHandle& app) {
      log_.push_back("ads");
      return real_ads(app);
    };
    auto real_refresher = services.create_token_refresher;
    services.create_token_refresher = [this, real_refresher](const shell::AppHandle& app) {
      log_.push_back("token refresher");
      return real_refresher(app);
    };
    auto real_delivery = services.register_delivery;
    services.register_delivery = [this, real_delivery](const shell::AppHandle& app, const std::string& address) {
      log_.push_back("delivery " + address);
      return real_delivery(app, address);
    };
    services.create_window = [this](const shell::AppHandle&, const shell::WindowConfig& record,
                                    shell::WindowHooks hooks) {
      log_.push_back("window " + record.label);
      EXPECT_TRUE(hooks.navigation && hooks.page_load);
      shell::AppHandle::WindowResult result;
      result.window = shell::WebviewWindow(nullptr);
      return result;
    };
    services.install_menu = [this](const shell::AppHandle&) -> shell::Status {
      log_.push_back("menu");
      return std::nullopt;
    };
    services.start_deep_links =
        [this](const shell::AppHandle&) -> support::Result<std::vector<std::string>, std::string> {
      log_.push_back("start links");
      return start_links_;
    };
    services.dispatch_deep_links = [this](const shell::AppHandle&, std::vector<std::string> urls) {
      log_.push_back("dispatch " + std::to_string(urls.size()));
    };
    services.register_deep_link_handler = [this](const shell::AppHandle&) -> shell::Status {
      log_.push_back("register links");
      return std::nullopt;
    };
    return services;
  }

  shell::Status run() {
    app_ = zadodad::testing::headless_app(config_);
    app_->manage(runtime_);
    return lib::run_setup(*app_, services_);
  }

  bool has_window() const {
    for (const auto& line : log_) {
      if (line.rfind("window", 0) == 0) return true;
    }
    return false;
  }

  fs::path data_dir() const { return root_ / "data" / std::string(lib::kBundleIdentifier); }
  fs::path config_dir() const { return root_ / "config" / std::string(lib::kBundleIdentifier); }

  fs::path root_;
  std::optional<std::string> saved_home_;
  shell::AppConfig config_;
  lib::SetupServices services_;
  std::vector<std::string> log_;
  std::vector<std::string> start_links_;
  fs::path database_;
  std::shared_ptr<runtime::Runtime> runtime_ = std::make_shared<runtime::Runtime>();
  std::optional<shell::AppHandle> app_;
};

TEST_F(SetupHook, RunsItsStepsInOrderAndRegistersTheSharedState) {
  start_links_ = {"zadodad://oauth/callback?state=s&code=c"};
  ASSERT_EQ(run(), std::nullopt);
  const std::vector<std::string> expected = {
      "migrate " + data_dir().string(),
      "migrate " + config_dir().string(),
      "sidecar",
      "secret store",
      "oauth",
      "ads",
      "token refresher",
      "delivery zadodad-app://localhost/index.html",
      "window main",
      "menu",
      "start links",
      "dispatch 1",
      "register links",
  };
  EXPECT_EQ(log_, expected);
  EXPECT_EQ(database_, data_dir() / "vaultnest.sqlite3");
  EXPECT_TRUE(fs::is_directory(data_dir()));
  EXPECT_TRUE(fs::is_directory(config_dir()));
  auto shared = app_->try_state<app_runtime::AppRuntime>();
  ASSERT_NE(shared, nullptr);
  EXPECT_NE(shared->secret_store, nullptr);
  EXPECT_EQ(shared->oauth.broker_api_base(), lib::kAccountBrokerApiBase);
  EXPECT_EQ(shared->oauth.secret_store(), shared->secret_store) << "one store, shared";
  EXPECT_TRUE(app_->has_state<frontend_delivery::FrontendDeliveryState>());
}

// The delivery the window's hooks use waits this build's readiness time,
// which a test-door build lengthens on request.
TEST_F(SetupHook, TheDeliveryWaitsThisBuildsReadinessTime) {
  setenv("ZADODAD_TEST_READINESS_SECONDS", "90", 1);
  ASSERT_EQ(run(), std::nullopt);
  auto delivery = app_->try_state<frontend_delivery::DeliveryServices>();
  ASSERT_NE(delivery, nullptr);
  EXPECT_EQ(delivery->readiness_timeout, frontend_delivery::readiness_timeout_for_this_build());
#ifdef ZADODAD_TEST_DOORS
  EXPECT_EQ(delivery->readiness_timeout, std::chrono::seconds(90));
#endif
  unsetenv("ZADODAD_TEST_READINESS_SECONDS");
}

TEST_F(SetupHook, WithoutStartLinksNothingIsDispatched) {
  ASSERT_EQ(run(), std::nullopt);
  for (const auto& line : log_) EXPECT_NE(line.rfind("dispatch", 0), 0u) << line;
}

TEST_F(SetupHook, IdenticalDataAndConfigurationFoldersMigrateOnce) {
  setenv("XDG_CONFIG_HOME", (root_ / "data").c_str(), 1);
  ASSERT_EQ(run(), std::nullopt);
  int migrations = 0;
  for (const auto& line : log_) migrations += line.rfind("migrate", 0) == 0 ? 1 : 0;
  EXPECT_EQ(migrations, 1);
}

TEST_F(SetupHook, AMissingMainRecordStopsAfterTheServicesExist) {
  config_.windows.clear();
  EXPECT_EQ(run(), std::string("The main window configuration is missing."));
  EXPECT_TRUE(app_->has_state<app_runtime::AppRuntime>());
  EXPECT_FALSE(app_->has_state<frontend_delivery::FrontendDeliveryState>());
  EXPECT_FALSE(has_window());
  EXPECT_EQ(log_.back(), "token refresher");
}

// Each failing step stops the hook with its own text; no later step runs and,
// up to the window's own step, no window exists. (The data and configuration
// folders are always found: without their variables and HOME they come from
// the account's entry, tests/shell/app_handle_test.cpp.)
TEST_F(SetupHook, EachFailingStepStopsWithItsText) {
  struct Step {
    const char* what;
    std::function<void(SetupHook&)> break_it;
    std::string text;
    const char* last_step;  // the last line of the log; empty: nothing ran
  };
  const std::string fail_text = "the step failed";
  const std::vector<Step> steps = {
      {"identity", [](SetupHook& t) { t.config_.identifier = "com.example.other"; },
       "The shell's bundle identifier \"com.example.other\" does not match the configured API environment "
       "(\"com.dirozuvo.zadodad.app\")",
       ""},
      {"data migration",
       [&](SetupHook& t) {
         t.services_.migrate_directory = [&, &t = t](const fs::path& current,
                                                     const fs::path&) -> support::Result<fs::path, std::string> {
           t.log_.push_back("migrate " + current.string());
           return support::fail(fail_text);
         };
       },
       fail_text, ""},
      {"configuration migration",
       [&](SetupHook& t) {
         auto real = t.services_.migrate_directory;
         t.services_.migrate_directory = [&, real, &t = t](
                                             const fs::path& current,
                                             const fs::path& former) -> support::Result<fs::path, std::string> {
           if (current == t.config_dir()) return support::fail(fail_text);
           return real(current, former);
         };
       },
       fail_text, nullptr},
      {"worker bridge", [](SetupHook& t) { fs::remove(t.root_ / "app" / "resources" / "sidecar" / "main.cjs"); },
       "native.error.sidecarUnavailable", "sidecar"},
      {"connect service",
       [](SetupHook& t) {
         t.services_.create_oauth = [](const shell::AppHandle&, auto store, auto bridge) {
           return oauth::OAuthService::create(std::move(store), std::move(bridge), nullptr, "https://broker.test");
         };
       },
       "The account connection could not reach Dirozuvo. Check the internet connection and try again.", "secret store"},
      {"promotion service",
       [](SetupHook& t) {
         t.services_.create_ads = [](const shell::AppHandle&) { return ads::AdService::create(nullptr, "x"); };
       },
       std::string(ads::kClientUnavailable), "oauth"},
      {"token refresher",
       [](SetupHook& t) {
         t.services_.create_token_refresher = [](const shell::AppHandle&) {
           return provider_token_refresh::ProviderTokenRefresher::create(nullptr);
         };
       },
       "The token refresh client could not be created", "ads"},
      {"delivery state",
       [&](SetupHook& t) {
         t.services_.register_delivery =
             [&](const shell::AppHandle&,
                 const std::string&) -> support::Result<lib::NavigationDecisions, std::string> {
           return support::fail(std::string("frontend.delivery.unavailable"));
         };
       },
       "frontend.delivery.unavailable", "token refresher"},
      {"window",
       [](SetupHook& t) {
         t.services_.create_window = [](const shell::AppHandle&, const shell::WindowConfig&, shell::WindowHooks) {
           shell::AppHandle::WindowResult result;
           result.error = "the display is gone";
           return result;
         };
       },
       "the display is gone", "delivery zadodad-app://localhost/index.html"},
      {"menu",
       [&](SetupHook& t) {
         t.services_.install_menu = [&](const shell::AppHandle&) -> shell::Status { return fail_text; };
       },
       fail_text, "window main"},
      {"start links",
       [&](SetupHook& t) {
         t.services_.start_deep_links =
             [&](const shell::AppHandle&) -> support::Result<std::vector<std::string>, std::string> {
           return support::fail(fail_text);
         };
       },
       fail_text, "menu"},
      {"link handler",
       [&](SetupHook& t) {
         t.services_.register_deep_link_handler = [&](const shell::AppHandle&) -> shell::Status { return fail_text; };
       },
       fail_text, "start links"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    log_.clear();
    app_.reset();
    config_ = lib::build_app_config(lib::compiled_update_public_key());
    services_ = fakes();
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    if (saved_home_) setenv("HOME", saved_home_->c_str(), 1);
    fs::remove_all(root_ / "app");
    for (const char* file :
         {"resources/runtime/node", "resources/sidecar/main.cjs", "resources/sidecar/database-worker.cjs"}) {
      fs::create_directories((root_ / "app" / file).parent_path());
      std::ofstream(root_ / "app" / file) << "";
    }
    step.break_it(*this);
    EXPECT_EQ(run(), step.text);
    // Steps after the window leave it to the process's end (status 101),
    // which comes before the loop ever shows it.
    const bool before_window = &step - steps.data() < 9;
    if (before_window) {
      EXPECT_FALSE(has_window());
    }
    if (step.last_step != nullptr) {
      if (*step.last_step == '\0') {
        EXPECT_TRUE(log_.empty() || log_.back().rfind("migrate", 0) == 0);
      } else {
        ASSERT_FALSE(log_.empty());
        EXPECT_EQ(log_.back(), step.last_step);
      }
    }
  }
}

}  // namespace
