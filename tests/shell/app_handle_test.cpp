// An application handle without a display: its folders without the
// variables that usually name them, and its opener.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "commands/headless_app.hpp"
#include "scoped_environment.hpp"
#include "shell/app.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zadodad;

using zadodad::testing::ScopedEnvironment;

fs::path account_home() {
  struct passwd* entry = getpwuid(getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? fs::path(entry->pw_dir) : fs::path();
}

TEST(HeadlessAppHandle, FoldersWithoutTheirVariablesComeFromTheAccountsHome) {
  shell::AppConfig config;
  config.identifier = "com.example.app";
  shell::AppHandle app = zadodad::testing::headless_app(config);
  const fs::path home = account_home();
  ASSERT_FALSE(home.empty());
  struct Case {
    std::optional<std::string> home, config_home, data_home;
    fs::path config_dir, data_dir;
  };
  const Case cases[] = {
      {"/h", "/c", "/d", "/c/com.example.app", "/d/com.example.app"},
      {"/h", std::nullopt, std::nullopt, "/h/.config/com.example.app", "/h/.local/share/com.example.app"},
      {"/h", "relative", "", "/h/.config/com.example.app", "/h/.local/share/com.example.app"},
      {std::nullopt, "/c", "/d", "/c/com.example.app", "/d/com.example.app"},
      {std::nullopt, std::nullopt, std::nullopt, home / ".config/com.example.app",
       home / ".local/share/com.example.app"},
      {"relative", std::nullopt, std::nullopt, home / ".config/com.example.app", home / ".local/share/com.example.app"},
  };
  for (const Case& c : cases) {
    ScopedEnvironment environment(
        {{"HOME", c.home}, {"XDG_CONFIG_HOME", c.config_home}, {"XDG_DATA_HOME", c.data_home}});
    std::string error;
    EXPECT_EQ(app.app_config_dir(&error), c.config_dir) << error;
    EXPECT_EQ(app.app_data_dir(&error), c.data_dir) << error;
  }
}

TEST(HeadlessAppHandle, WithoutAnOpenerOpeningFailsWithAReason) {
  shell::AppHandle app = zadodad::testing::headless_app(shell::AppConfig{});
  EXPECT_EQ(app.opener().open_url("https://example.com/"), "this application has no desktop to open it with");
  EXPECT_EQ(app.opener().open_folder("/"), "this application has no desktop to open it with");
}

}  // namespace
