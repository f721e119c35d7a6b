#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "archive_backup/pending_imports.hpp"
#include "lib/app_config.hpp"
#include "lib/plugins.hpp"
#include "lib/run.hpp"

namespace {

using namespace zadodad;

class Startup : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(Startup, UpdaterGetsTheWholeKeyUnlessItIsBlank) {
  struct Case {
    const char* text;
    bool has_key;
  };
  const Case cases[] = {
      {"", false}, {"   ", false}, {" \t\r\n\f\v", false}, {"KEY", true}, {"  KEY\n", true}, {"\tK E Y ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto updater = lib::make_updater_plugin(c.text);
    ASSERT_EQ(updater->public_key().has_value(), c.has_key);
    if (c.has_key) {
      EXPECT_EQ(*updater->public_key(), c.text);  // untrimmed
    }
  }
  auto compiled = lib::make_updater_plugin(lib::compiled_update_public_key());
  ASSERT_TRUE(compiled->public_key().has_value());
  EXPECT_EQ(compiled->public_key()->size(), 152u);
}

TEST_F(Startup, AssemblesPluginsInTheirFixedOrder) {
  lib::Startup startup = lib::default_startup();
  shell::Builder builder = lib::assemble(startup);
  EXPECT_EQ(builder.plugin_names(),
            (std::vector<std::string>{"dialog", "deep-link", "opener", "single-instance", "updater"}));
  // The pending backup imports are there, empty, before anything runs.
  auto pending = builder.state().try_get<archive_backup::ArchiveBackupRuntime>();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->take("any-id").error(), "archive.error.importExpired");
}

TEST_F(Startup, ConfigurationIsBuiltOnAThreadWithAnEightMebibyteStack) {
  EXPECT_EXIT(
      {
        lib::Startup startup = lib::default_startup();
        startup.make_config = []() -> shell::AppConfig {
          pthread_attr_t attr;
          size_t size = 0;
          pthread_getattr_np(pthread_self(), &attr);
          pthread_attr_getstacksize(&attr, &size);
          pthread_attr_destroy(&attr);
          throw std::runtime_error(size >= 8u * 1024 * 1024 ? "stack is large enough"
                                                            : "stack is " + std::to_string(size));
        };
        lib::run_with(std::move(startup));
      },
      ::testing::ExitedWithCode(101), "stack is large enough");
}

TEST_F(Startup, AConfigurationThreadThatCannotStartExits101) {
  EXPECT_EXIT(
      {
        lib::Startup startup = lib::default_startup();
        startup.config_thread_stack = std::size_t{1} << 47;  // the whole user address space
        lib::run_with(std::move(startup));
      },
      ::testing::ExitedWithCode(101), "^unable to create thread with 8MiB stack: [^\n]+\n$");
}

TEST_F(Startup, FailingConfigurationWritesOneLineAndExits101) {
  EXPECT_EXIT(
      {
        lib::Startup startup = lib::default_startup();
        startup.make_config = []() -> shell::AppConfig { throw std::runtime_error("no\nassets"); };
        lib::run_with(std::move(startup));
      },
      ::testing::ExitedWithCode(101), "^the generated application context panicked during creation: no assets\n$");
}

TEST_F(Startup, FailingSetupExits101BeforeAnyWindowExists) {
  EXPECT_EXIT(
      {
        lib::Startup startup = lib::default_startup();
        startup.setup = [](shell::AppHandle& app) -> shell::Status {
          if (!app.windows().empty()) return std::string("a window exists before set-up");
          return std::string("the archive folder is unavailable");
        };
        lib::run_with(std::move(startup));
      },
      ::testing::ExitedWithCode(101),
      "^Failed to setup app: error encountered during setup hook: the archive folder is unavailable\n$");
}

TEST_F(Startup, SetupWithoutAMainWindowRecordStops) {
  EXPECT_EXIT(
      {
        lib::Startup startup = lib::default_startup();
        startup.make_config = [] {
          shell::AppConfig config = lib::build_app_config(lib::compiled_update_public_key());
          config.windows.clear();
          return config;
        };
        // Reaching the next line means the application was never built: say why.
        if (auto error = lib::run_with(std::move(startup))) std::fprintf(stderr, "not built: %s\n", error->c_str());
      },
      ::testing::ExitedWithCode(101),
      "^Failed to setup app: error encountered during setup hook: The main window configuration is missing.\n$");
}

TEST_F(Startup, FailingApplicationBuildWritesErrorAndExits1) {
  EXPECT_EXIT(
      {
        setenv("DISPLAY", ":65000", 1);
        unsetenv("WAYLAND_DISPLAY");
        std::exit(lib::process_main(lib::default_startup()));
      },
      ::testing::ExitedWithCode(1), "^Error: the display could not be opened[^\n]*\n$");
}

}  // namespace
