#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "lib/app_config.hpp"
#include "shell/assets.hpp"

namespace {

using namespace zadodad;

TEST(AppConfig, PolicyHasSixDirectivesInOrderAnd253Characters) {
  const std::string csp = lib::content_security_policy();
  EXPECT_EQ(csp.size(), 253u);
  const char* directives[] = {"default-src 'self'",
                              "script-src 'self' 'wasm-unsafe-eval'",
                              "style-src 'self' 'unsafe-inline'",
                              "img-src 'self' asset: http://asset.localhost https: data:",
                              "media-src https://*.cdninstagram.com https://*.fbcdn.net",
                              "connect-src 'self' ipc: http://ipc.localhost"};
  std::string joined;
  for (const char* d : directives) joined += (joined.empty() ? "" : "; ") + std::string(d);
  EXPECT_EQ(csp, joined);
}

TEST(AppConfig, IdentityWindowAndPlugins) {
  shell::AppConfig config = lib::build_app_config(lib::compiled_update_public_key());
  EXPECT_EQ(config.identifier.size(), 24u);
  EXPECT_TRUE(std::regex_match(config.identifier, std::regex(R"([a-z]+(\.[a-z][a-z0-9-]*)+)")));
  EXPECT_EQ(config.version, "1.3.0");
  EXPECT_EQ(config.package.version, "1.3.0");
  EXPECT_EQ(config.package.authors, "Dirozuvo");

  ASSERT_EQ(config.windows.size(), 1u);
  const shell::WindowConfig* main = shell::find_window(config, "main");
  ASSERT_NE(main, nullptr);
  EXPECT_FALSE(main->create);
  EXPECT_EQ(main->url, "index.html");
  EXPECT_EQ(main->title, "Zadodad");
  EXPECT_EQ(main->width, 1440);
  EXPECT_EQ(main->height, 900);
  EXPECT_EQ(main->min_width, 390);
  EXPECT_EQ(main->min_height, 640);
  EXPECT_FALSE(main->max_width.has_value());
  EXPECT_FALSE(main->max_height.has_value());
  EXPECT_FALSE(main->center);
  EXPECT_FALSE(main->zoom_hotkeys_enabled);
  EXPECT_FALSE(main->incognito);
  EXPECT_FALSE(main->devtools.has_value());

  ASSERT_EQ(config.plugins.size(), 2u);
  EXPECT_EQ(config.plugins[0].name, "deep-link");
  EXPECT_EQ(config.plugins[0].settings.dump(), R"({"desktop":{"schemes":["zadodad"]}})");
  EXPECT_EQ(config.plugins[1].name, "updater");
  EXPECT_EQ(config.plugins[1].settings["pubkey"], std::string(lib::compiled_update_public_key()));
  EXPECT_EQ(config.plugins[1].settings["requireSignedVersion"], true);
  EXPECT_TRUE(config.plugins[1].settings["endpoints"].empty());

  EXPECT_EQ(config.default_window_icon.width, 32);
  EXPECT_EQ(config.default_window_icon.rgba.size(), 4096u);
}

TEST(AppConfig, PermissionTableGrantsEveryCommandToMainInBothContexts) {
  EXPECT_EQ(std::set<std::string>(lib::application_commands().begin(), lib::application_commands().end()).size(), 42u);
  EXPECT_EQ(std::set<std::string>(lib::core_default_commands().begin(), lib::core_default_commands().end()).size(),
            92u);
  const shell::PermissionTable table = lib::command_permissions();
  const std::string local = "zadodad-app://localhost/index.html";
  const std::string release = "https://" + std::string(lib::kRemoteInterfaceHost) +
                              "/releases/0123456789abcdef0123456789abcdef01234567/index.html";
  for (const auto* list : {&lib::application_commands(), &lib::core_default_commands()}) {
    for (const std::string& command : *list) {
      EXPECT_TRUE(table.allows(command, "main", local)) << command;
      EXPECT_TRUE(table.allows(command, "main", release)) << command;
      EXPECT_FALSE(table.allows(command, "settings", local)) << command;
    }
  }
  const std::string outside = "https://" + std::string(lib::kRemoteInterfaceHost) + "/channels/stable.json";
  EXPECT_FALSE(table.allows("get_app_state", "main", outside));
  EXPECT_FALSE(table.allows("get_app_state", "main", "https://elsewhere.test/releases/x/index.html"));
  EXPECT_FALSE(table.allows("plugin:dialog|message", "main", local));
  EXPECT_FALSE(table.allows("plugin:opener|open_url", "main", local));
  EXPECT_FALSE(table.allows("plugin:updater|check", "main", release));
}

// The compiled-in interface, whichever dist it came from.
TEST(AppConfig, CompiledAssetsServeAStartUpPageWhoseReferencesAllExist) {
  const shell::AssetTable& table = lib::compiled_assets();
  std::set<std::string> keys;
  for (const auto& asset : table.assets) {
    SCOPED_TRACE(std::string(asset.key));
    ASSERT_FALSE(asset.key.empty());
    EXPECT_EQ(asset.key.front(), '/');
    keys.insert(std::string(asset.key));
  }
  ASSERT_TRUE(keys.count("/index.html"));
  const std::regex reference(R"(/assets/[A-Za-z0-9_.-]+\.[A-Za-z0-9]+)");
  for (const auto& asset : table.assets) {
    auto body = shell::brotli_decode(asset.data, asset.size);
    ASSERT_TRUE(body.has_value()) << asset.key;
    std::string key(asset.key);
    if (key.ends_with(".png") || key.ends_with(".wasm")) continue;
    std::string text(body->begin(), body->end());
    for (std::sregex_iterator it(text.begin(), text.end(), reference), end; it != end; ++it) {
      std::string ref = it->str();
      while (!ref.empty() && ref.back() == '.') ref.pop_back();
      EXPECT_TRUE(keys.count(ref)) << key << " names " << ref;
    }
  }

  auto page = shell::serve_asset(table, "/");
  ASSERT_TRUE(page.has_value());
  std::string html(page->body.begin(), page->body.end());
  EXPECT_NE(html.find("data-slot=\"frontend-startup\""), std::string::npos);
  EXPECT_NE(html.find("role=\"status\""), std::string::npos);
  EXPECT_NE(html.find("aria-label=\"Zadodad\""), std::string::npos);
  EXPECT_TRUE(std::regex_search(
      html, std::regex(R"(<img src="data:image/png;base64,[A-Za-z0-9+/=]+" width="32" height="32" alt="")")));
  // No inline script or style: every script has a source, no style element
  // or attribute.
  EXPECT_FALSE(std::regex_search(html, std::regex(R"(<script(?![^>]*\ssrc=)[^>]*>)")));
  EXPECT_EQ(html.find("<style"), std::string::npos);
  EXPECT_EQ(html.find(" style="), std::string::npos);
}

}  // namespace
