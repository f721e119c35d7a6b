#pragma once

// The set-up hook: runs once on the main thread when the loop is ready and,
// in a fixed order, checks the build's identity, takes over the former
// identity's folders, creates the worker bridge and the shared services
// (AppRuntime), registers the frontend delivery state, builds the main
// window with its navigation filter and page-load hook, installs the menu
// and takes in the deep links that started the application. The first step
// that fails ends the start with its text; nothing is retried or undone.

#include "app_runtime/app_runtime.hpp"
#include "secure_store/secret_store.hpp"
#include "shell/app.hpp"
#include "support/result.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zadodad::lib {

inline constexpr std::string_view kArchiveDatabaseName = "vaultnest.sqlite3";
inline constexpr std::string_view kMainWindowMissing = "The main window configuration is missing.";

// The address of the compiled-in interface's start page.
std::string internal_index_address();

// What the main window's two hooks ask of frontend delivery.
struct NavigationDecisions {
  std::function<bool(const std::string& url)> allows_navigation;
  std::function<bool(const std::string& url)> is_internal_frontend_url;
  std::function<std::optional<shell::WebviewWindow>()> find_main_window;
  std::function<void(shell::WebviewWindow& window, const std::string& url)> on_navigation_intent;
  // Called for a page that started loading (the from-page-load case).
  std::function<void(shell::WebviewWindow& window, const std::string& url)> start_remote_watchdog;
};

// The navigation filter: refused when delivery refuses; the compiled-in
// interface at once; anything else allowed after telling delivery of the
// intent (when the main window exists). The page-load hook passes started
// loads on, never finished ones.
shell::WindowHooks main_window_hooks(NavigationDecisions decisions);

// Each step's operation. The defaults are the application's own; tests
// replace single ones.
struct SetupServices {
  std::string expected_identifier;
  std::string former_identifier;
  std::function<support::Result<std::filesystem::path, std::string>(const std::filesystem::path& current,
                                                                    const std::filesystem::path& former)>
      migrate_directory;
  std::function<support::Result<sidecar::SidecarManager, std::string>(const shell::AppHandle& app,
                                                                      const std::filesystem::path& database)>
      create_sidecar;
  std::function<std::shared_ptr<secure_store::SecretStore>()> create_secret_store;
  std::function<support::Result<oauth::OAuthService, std::string>(
      const shell::AppHandle& app, std::shared_ptr<secure_store::SecretStore> store, sidecar::SidecarManager bridge)>
      create_oauth;
  std::function<support::Result<ads::AdService, std::string>(const shell::AppHandle& app)> create_ads;
  std::function<support::Result<provider_token_refresh::ProviderTokenRefresher, std::string>(
      const shell::AppHandle& app)>
      create_token_refresher;
  // Creates and registers the delivery state for the compiled-in interface's
  // address; answers what the main window's hooks ask of it.
  std::function<support::Result<NavigationDecisions, std::string>(const shell::AppHandle& app,
                                                                  const std::string& internal_address)>
      register_delivery;
  std::function<shell::AppHandle::WindowResult(const shell::AppHandle& app, const shell::WindowConfig& record,
                                               shell::WindowHooks hooks)>
      create_window;
  std::function<shell::Status(const shell::AppHandle& app)> install_menu;
  std::function<support::Result<std::vector<std::string>, std::string>(const shell::AppHandle& app)> start_deep_links;
  std::function<void(const shell::AppHandle& app, std::vector<std::string> urls)> dispatch_deep_links;
  std::function<shell::Status(const shell::AppHandle& app)> register_deep_link_handler;
};

SetupServices default_setup_services();

shell::Status run_setup(shell::AppHandle& app, const SetupServices& services);
shell::Status setup_app(shell::AppHandle& app);

// The folder that holds "resources/" (the worker's runtime and scripts):
// the executable's own folder or the nearest one above it that has one.
std::optional<std::filesystem::path> find_resource_directory();

}  // namespace zadodad::lib
