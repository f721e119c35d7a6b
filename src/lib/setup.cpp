#include "lib/setup.hpp"

#include "frontend_delivery/contract.hpp"
#include "frontend_delivery/delivery.hpp"
#include "frontend_delivery/shell_window.hpp"
#include "http/curl_client.hpp"
#include "identity_migration/identity_migration.hpp"
#include "desktop_menu/desktop_menu.hpp"
#include "lib/app_config.hpp"
#include "lib/intake.hpp"
#include "runtime/runtime.hpp"
#include "secure_store/os_secret_store.hpp"
#include "sidecar/task_progress.hpp"

#include <unistd.h>

#include <climits>
#include <system_error>

namespace zadodad::lib {

namespace fs = std::filesystem;

namespace {

// A handle that does not keep the application alive: services and hooks
// that the application itself holds must not hold it back.
class WeakApp {
 public:
  explicit WeakApp(const shell::AppHandle& app) : core_(app.core()) {}
  std::optional<shell::AppHandle> lock() const {
    auto core = core_.lock();
    if (!core) return std::nullopt;
    return shell::AppHandle(std::move(core));
  }

 private:
  std::weak_ptr<shell::detail::AppCore> core_;
};

std::shared_ptr<http::HttpClient> make_http_client(const shell::AppHandle& app) {
  auto runtime = app.try_state<runtime::Runtime>();
  if (!runtime) return nullptr;
  return std::make_shared<http::CurlHttpClient>(runtime->blocking());
}

}  // namespace

std::string internal_index_address() { return frontend_delivery::internal_frontend_address(); }

shell::WindowHooks main_window_hooks(NavigationDecisions decisions) {
  auto shared = std::make_shared<NavigationDecisions>(std::move(decisions));
  shell::WindowHooks hooks;
  hooks.navigation = [shared](const std::string& url) {
    if (!shared->allows_navigation(url)) return false;
    if (shared->is_internal_frontend_url(url)) return true;
    if (auto main = shared->find_main_window()) shared->on_navigation_intent(*main, url);
    return true;
  };
  hooks.page_load = [shared](shell::WebviewWindow& window, shell::PageLoadEvent event, const std::string& url) {
    if (event != shell::PageLoadEvent::Started) return;
    shared->start_remote_watchdog(window, url);
  };
  return hooks;
}

std::optional<fs::path> find_resource_directory() {
  char buffer[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return std::nullopt;
  // Installed, the resources sit beside the executable; in a build tree
  // they sit in the source folder above it.
  fs::path directory = fs::path(std::string(buffer, static_cast<std::size_t>(length))).parent_path();
  while (true) {
    std::error_code ec;
    if (fs::is_directory(directory / "resources" / "sidecar", ec)) return directory;
    if (directory == directory.parent_path()) return std::nullopt;
    directory = directory.parent_path();
  }
}

SetupServices default_setup_services() {
  SetupServices services;
  services.expected_identifier = std::string(kBundleIdentifier);
  services.former_identifier = std::string(kFormerBundleIdentifier);
  services.migrate_directory = [](const fs::path& current,
                                  const fs::path& former) -> support::Result<fs::path, std::string> {
    auto moved = identity_migration::ensure_zadodad_identity_data_dir(current, former);
    if (!moved.ok()) return support::fail(moved.error().text());
    return std::move(moved).value();
  };
  services.create_sidecar = [](const shell::AppHandle& app,
                               const fs::path& database) -> support::Result<sidecar::SidecarManager, std::string> {
    auto runtime = app.try_state<runtime::Runtime>();
    if (!runtime) return support::fail(std::string(sidecar::kUnavailableKey));
    // Progress waits in the sink's bounded queue for one delivery task on
    // the main thread at a time.
    auto sink = std::make_shared<sidecar::EmitterEventSink>(
        [weak = WeakApp(app)](std::string_view event, const support::OrderedJson& payload) {
          auto app = weak.lock();
          return app && app->emit(event, payload);
        },
        [weak = WeakApp(app)](std::function<void()> task) {
          auto app = weak.lock();
          return app && app->run_on_main_thread(std::move(task));
        });
    auto made = sidecar::SidecarManager::create(*runtime, find_resource_directory(), database, std::move(sink));
    if (!made.ok()) return support::fail(sidecar::map_sidecar_error(made.error()));
    return std::move(made).value();
  };
  services.create_secret_store = []() -> std::shared_ptr<secure_store::SecretStore> {
    return secure_store::OsSecretStore::create_default();
  };
  services.create_oauth = [](const shell::AppHandle& app, std::shared_ptr<secure_store::SecretStore> store,
                             sidecar::SidecarManager bridge) {
    // The secret store's calls block: they run on the runtime's pool.
    oauth::OAuthServiceOptions options;
    if (auto runtime = app.try_state<runtime::Runtime>()) options.blocking = &runtime->blocking();
    return oauth::OAuthService::create(std::move(store), std::move(bridge), make_http_client(app),
                                       oauth::broker_api_base_for_this_build(kAccountBrokerApiBase),
                                       std::move(options));
  };
  services.create_ads = [](const shell::AppHandle& app) {
    return ads::AdService::create(make_http_client(app), std::string(kPromotionsApiBase));
  };
  services.create_token_refresher = [](const shell::AppHandle& app) {
    return provider_token_refresh::ProviderTokenRefresher::create(make_http_client(app));
  };
  services.register_delivery = [](const shell::AppHandle& app,
                                  const std::string& address) -> support::Result<NavigationDecisions, std::string> {
    auto created = frontend_delivery::FrontendDeliveryState::create(address);
    if (!created.ok()) return support::fail(std::move(created).error());
    auto runtime = app.try_state<runtime::Runtime>();
    if (!runtime) return support::fail(std::string(frontend_delivery::kDeliveryUnavailable));
    frontend_delivery::FrontendDeliveryState state = std::move(created).value();
    app.manage(std::make_shared<frontend_delivery::FrontendDeliveryState>(state));
    // What the delivery's tasks and hooks use. Built here rather than with
    // the delivery's own helper so that nothing the application holds keeps
    // the application itself alive.
    auto delivery = std::make_shared<frontend_delivery::DeliveryServices>();
    delivery->spawn = [runtime](runtime::Awaitable<void> task) { runtime->spawn(std::move(task)); };
    delivery->clock = runtime->shared_clock();
    delivery->main_thread = &app.main_thread();
    delivery->readiness_timeout = frontend_delivery::readiness_timeout_for_this_build();
    // The delivery's requests trust a test authority only beside a loopback stand-in origin.
    if (auto authority = frontend_delivery::test_remote_authority_file()) {
      http::CurlClientOptions options;
      options.ca_file = std::move(*authority);
      delivery->http = std::make_shared<http::CurlHttpClient>(runtime->blocking(), options);
    } else {
      delivery->http = make_http_client(app);
    }
    delivery->registered_state = [weak = WeakApp(app)]() -> std::optional<frontend_delivery::FrontendDeliveryState> {
      auto app = weak.lock();
      if (!app) return std::nullopt;
      return frontend_delivery::registered_delivery_state(*app);
    };
    app.manage(delivery);

    NavigationDecisions decisions;
    decisions.allows_navigation = [state](const std::string& url) { return state.allows_navigation(url); };
    decisions.is_internal_frontend_url = [](const std::string& url) {
      return frontend_delivery::is_internal_frontend_url(url);
    };
    decisions.find_main_window = [weak = WeakApp(app)]() -> std::optional<shell::WebviewWindow> {
      auto app = weak.lock();
      if (!app) return std::nullopt;
      return app->get_window("main");
    };
    std::shared_ptr<const frontend_delivery::DeliveryServices> shared = delivery;
    decisions.on_navigation_intent = [shared](shell::WebviewWindow& window, const std::string& url) {
      frontend_delivery::on_navigation_intent(shared, std::make_shared<frontend_delivery::ShellFrontendWindow>(window),
                                              url);
    };
    decisions.start_remote_watchdog = [shared](shell::WebviewWindow& window, const std::string& url) {
      frontend_delivery::start_remote_watchdog(shared, std::make_shared<frontend_delivery::ShellFrontendWindow>(window),
                                               url, /*from_page_load=*/true);
    };
    return decisions;
  };
  services.create_window = [](const shell::AppHandle& app, const shell::WindowConfig& record,
                              shell::WindowHooks hooks) { return app.create_window(record, std::move(hooks)); };
  services.install_menu = [](const shell::AppHandle& app) { return desktop_menu::install(app); };
  services.start_deep_links = [](const shell::AppHandle& app) { return start_deep_links(app); };
  services.dispatch_deep_links = [](const shell::AppHandle& app, std::vector<std::string> urls) {
    dispatch_deep_links(app, urls);
  };
  services.register_deep_link_handler = [](const shell::AppHandle& app) { return register_deep_link_handler(app); };
  return services;
}

shell::Status run_setup(shell::AppHandle& app, const SetupServices& services) {
  // 1. The build's identity.
  if (app.config().identifier != services.expected_identifier) {
    return "The shell's bundle identifier \"" + app.config().identifier +
           "\" does not match the configured API environment (\"" + services.expected_identifier + "\")";
  }
  // 2.-3. The data directory, taken over from the former identity.
  std::string path_error;
  std::optional<fs::path> data_dir = app.app_data_dir(&path_error);
  if (!data_dir) return path_error;
  auto archive_dir = services.migrate_directory(*data_dir, data_dir->parent_path() / services.former_identifier);
  if (!archive_dir.ok()) return std::move(archive_dir).error();
  // 4.-5. The configuration directory, when it is another folder.
  std::optional<fs::path> config_dir = app.app_config_dir(&path_error);
  if (!config_dir) return path_error;
  if (*config_dir != *data_dir) {
    auto moved = services.migrate_directory(*config_dir, config_dir->parent_path() / services.former_identifier);
    if (!moved.ok()) return std::move(moved).error();
  }
  // 6.-11. The worker bridge and the shared services.
  auto bridge = services.create_sidecar(app, archive_dir.value() / kArchiveDatabaseName);
  if (!bridge.ok()) return std::move(bridge).error();
  std::shared_ptr<secure_store::SecretStore> store = services.create_secret_store();
  auto oauth = services.create_oauth(app, store, bridge.value());
  if (!oauth.ok()) return std::move(oauth).error();
  auto ads = services.create_ads(app);
  if (!ads.ok()) return std::move(ads).error();
  auto refresher = services.create_token_refresher(app);
  if (!refresher.ok()) return std::move(refresher).error();
  app.manage(std::make_shared<app_runtime::AppRuntime>(
      app_runtime::AppRuntime{std::move(store), std::move(ads).value(), std::move(oauth).value(),
                              std::move(bridge).value(), std::move(refresher).value()}));
  // 12.-14. The main window on the compiled-in interface.
  const shell::WindowConfig* record = shell::find_window(app.config(), "main");
  if (record == nullptr) return std::string(kMainWindowMissing);
  auto delivery = services.register_delivery(app, internal_index_address());
  if (!delivery.ok()) return std::move(delivery).error();
  auto created = services.create_window(app, *record, main_window_hooks(std::move(delivery).value()));
  if (!created.window) return created.error;
  // 15.-17. The menu and the deep links.
  if (auto failed = services.install_menu(app)) return failed;
  auto urls = services.start_deep_links(app);
  if (!urls.ok()) return std::move(urls).error();
  if (!urls.value().empty()) services.dispatch_deep_links(app, urls.value());
  return services.register_deep_link_handler(app);
}

shell::Status setup_app(shell::AppHandle& app) { return run_setup(app, default_setup_services()); }

}  // namespace zadodad::lib
