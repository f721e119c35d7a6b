// The real window under a virtual display moves to a remote release served
// by a loopback HTTPS fake (the test build's stand-in for the remote
// origin) and comes back to the compiled-in interface, route kept, when the
// release never reports ready or gives up.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "fakes/fake_http_server.hpp"
#include "fakes/test_certificate.hpp"
#include "frontend_delivery/delivery.hpp"
#include "frontend_delivery/shell_window.hpp"
#include "http/curl_client.hpp"
#include "lib/app_config.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "shell/app.hpp"
#include "shell/testing.hpp"

namespace zadodad::delivery_gui_test {
// The asset table start puts in the app config, so the main window opens on the compiled-in
// interface.
const shell::AssetTable& startup_assets();
}  // namespace zadodad::delivery_gui_test

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace zadodad;
using namespace zadodad::frontend_delivery;
using nlohmann::json;
using test_fakes::FakeHttpServer;
using test_fakes::Script;

// Release identifier named both in the channel manifest and in the start page path the fake
// serves.
const std::string kId = "89abcdef0123456789abcdef0123456789abcdef";
const std::string kInternal = "zadodad-app://localhost/index.html";

// With an empty script the page never calls the bridge, so it never reports ready or gives up.
std::string release_page(const std::string& script) {
  return "<!doctype html><html><head><title>release</title></head><body><p>release</p>" +
         (script.empty() ? std::string() : "<script>" + script + "</script>") + "</body></html>";
}

// Answers a prepare_frontend call from its task.
runtime::Awaitable<void> answer_prepare(std::shared_ptr<const DeliveryServices> services, FrontendDeliveryState state,
                                        std::shared_ptr<FrontendWindow> window, shell::Resolver resolver) {
  // The prepare reply is handed to the resolver by way of its text form; a failure rejects the
  // page's promise with the error code text.
  auto result = co_await prepare_frontend(services, state, window);
  if (result.ok()) {
    resolver.resolve(json::parse(to_json(result.value()).dump()));
  } else {
    resolver.reject(result.error());
  }
}

class DeliveryWindow : public ::testing::Test {
 protected:
  // Each test gets its own directory, keyed by test name and process id, cleared of leftovers
  // first. The XDG variables point the app's data, config and cache into it.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = fs::path(GUI_OUTPUT_DIR) / (std::string("delivery.") + info->name() + "." + std::to_string(getpid()));
    fs::remove_all(root_);
    for (const char* dir : {"data", "config", "cache"}) fs::create_directories(root_ / dir);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);

    // HTTPS fake using the generated test certificate; the same certificate is trusted by the curl
    // client and by the window in start.
    server_ = FakeHttpServer::start_https(tls_, std::chrono::seconds(120));
    origin_ = server_->url("");
    // Read by the contract and the permission table of this test build.
    setenv("ZADODAD_TEST_REMOTE_ORIGIN", origin_.c_str(), 1);
    start_page_ = origin_ + "/releases/" + kId + "/index.html";
    // Channel manifest whose entrypoint path equals start_page_ without the origin; the page at
    // that path is added per test by serve_release.
    server_->route("GET", "/channels/stable.json",
                   Script::ok(R"({"schemaVersion":1,"bridgeVersion":1,"releaseId":")" + kId +
                                  R"(","entrypoint":"/releases/)" + kId + R"(/index.html"})",
                              "application/json"));
  }

  // Window and app are released before the runtime shuts down and the server stops. The variable
  // is unset so later tests in the process start without it.
  void TearDown() override {
    window_.reset();
    app_.reset();
    runtime_.shutdown();
    server_->stop();
    unsetenv("ZADODAD_TEST_REMOTE_ORIGIN");
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing in TearDown.
    fs::remove_all(root_, ignored);
  }

  void serve_release(const std::string& script) {
    server_->route("GET", "/releases/" + kId + "/index.html", Script::ok(release_page(script), "text/html"));
  }

  // Opens the main window on the compiled-in interface with the delivery's
  // hooks and commands, as the application wires them. With a clock of the
  // test's own, the readiness time passes only when the test moves it.
  void start(runtime::Duration readiness_timeout, std::shared_ptr<runtime::Clock> clock = nullptr) {
    // The application's own config, with only the asset table swapped for the test one.
    shell::AppConfig config = lib::build_app_config(lib::compiled_update_public_key());
    config.assets = &delivery_gui_test::startup_assets();
    shell::Builder builder;
    // Every bridge invoke from any window goes through route.
    builder.invoke_handler([this](shell::AppHandle&, shell::Invoke& call) { return route(call); });
    auto built = builder.build(std::move(config));
    ASSERT_TRUE(built.app) << built.error;
    app_ = std::move(built.app);
    shell::AppHandle app = app_->handle();

    auto state = FrontendDeliveryState::create(internal_frontend_address());
    ASSERT_TRUE(state.ok());
    // The state is registered with the app, so route can find it through
    // registered_delivery_state; the hooks get a copy that shares it.
    app.manage(std::make_shared<FrontendDeliveryState>(state.value()));
    auto services = application_delivery_services(
        app, runtime_,
        std::make_shared<http::CurlHttpClient>(runtime_.blocking(), http::CurlClientOptions{tls_.ca_file()}));
    services->readiness_timeout = readiness_timeout;
    // Without a clock argument the services keep their own, and the readiness time passes in real
    // time.
    if (clock) services->clock = std::move(clock);
    // The delivery spawns only its readiness watchdogs; counted, so a test
    // knows when every one has made its decision.
    services->spawn = [this](runtime::Awaitable<void> watchdog) {
      ++watchdogs_started_;
      runtime_.spawn(
          [](runtime::Awaitable<void> watchdog, std::shared_ptr<std::atomic<int>> ended) -> runtime::Awaitable<void> {
            co_await std::move(watchdog);
            ++*ended;
          }(std::move(watchdog), watchdogs_ended_));
    };
    services_ = services;

    const shell::WindowConfig* record = shell::find_window(app.config(), "main");
    ASSERT_NE(record, nullptr);
    auto created = app.create_window(*record, main_window_hooks(app, state.value(), services_));
    ASSERT_TRUE(created.window) << created.error;
    window_ = created.window;
    ASSERT_TRUE(shell::testing::allow_tls_certificate(*window_, tls_.cert_file(), "127.0.0.1"));
    // start returns only once the compiled-in page has finished loading.
    spin_until([&] { return window_->url() == kInternal && !shell::testing::is_loading(*window_); }, 20s);
  }

  // Returns false for commands it does not know, or before a delivery state is registered.
  bool route(shell::Invoke& call) {
    auto state = registered_delivery_state(app_->handle());
    if (!state) return false;
    ShellFrontendWindow window(call.webview);
    if (call.command == "prepare_frontend") {
      runtime_.spawn(
          answer_prepare(services_, *state, std::make_shared<ShellFrontendWindow>(call.webview), call.resolver));
      return true;
    }
    auto reply = [&](const support::Result<void, std::string>& result) {
      if (result.ok())
        call.resolver.resolve(nullptr);
      else
        call.resolver.reject(result.error());
      return true;
    };
    if (call.command == "frontend_ready") return reply(frontend_ready(*state, window));
    if (call.command == "recover_frontend") return reply(recover_frontend(*state, window));
    if (call.command == "get_frontend_context") {
      auto context = get_frontend_context(*state, window);
      if (context.ok())
        call.resolver.resolve(json::parse(to_json(context.value()).dump()));
      else
        call.resolver.reject(context.error());
      return true;
    }
    return false;
  }

  // Drives the main loop until done holds. FAIL returns only from this helper, which is why
  // callers wrap it in ASSERT_NO_FATAL_FAILURE.
  void spin_until(const std::function<bool()>& done, std::chrono::seconds guard) {
    const auto deadline = std::chrono::steady_clock::now() + guard;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) {
        FAIL() << "timed out; the window shows " << window_->url().value_or("(unreadable)");
      }
      shell::testing::iterate_main_loop();
    }
  }

  void run_script(const std::string& body) {
    bool done = false;
    // The result is ignored; only completion is awaited.
    shell::testing::evaluate(*window_, body, [&](std::optional<std::string>, std::string) { done = true; });
    spin_until([&] { return done; }, 10s);
  }

  // The text a script returns ("" when it fails).
  std::string script_text(const std::string& body) {
    std::string text;
    bool done = false;
    shell::testing::evaluate(*window_, body, [&](std::optional<std::string> value, std::string) {
      // The value comes as JSON text and is read as a string; a failed script leaves text empty.
      if (value) text = json::parse(*value).get<std::string>();
      done = true;
    });
    spin_until([&] { return done; }, 10s);
    return text;
  }

  std::string document_title() { return script_text("return document.title;"); }

  // The compiled-in page goes to a route of its own and asks for a release.
  void ask_for_release() {
    // The route is set first, and the test waits for it in the address, so the attempt starts from
    // "#/archive" and the release is expected to carry it.
    run_script("location.hash = '/archive'; return true;");
    spin_until([&] { return window_->url() == kInternal + "#/archive"; }, 10s);
    // The rejection is swallowed in the page; the tests watch the window address and the state
    // instead.
    run_script("window.__ZADODAD_BRIDGE__.invoke('prepare_frontend').catch(() => {}); return true;");
  }

  // Reads the state registered in start.
  DeliveryStateSnapshot snapshot() { return *registered_delivery_state(app_->handle())->snapshot(); }

  fs::path root_;
  test_fakes::TestCertificate tls_ = test_fakes::TestCertificate::generate();
  std::unique_ptr<FakeHttpServer> server_;
  std::string origin_;
  std::string start_page_;
  runtime::Runtime runtime_;
  std::shared_ptr<const DeliveryServices> services_;
  std::atomic<int> watchdogs_started_ = 0;
  // Held in a shared_ptr so each watchdog wrapper owns a reference to the counter.
  std::shared_ptr<std::atomic<int>> watchdogs_ended_ = std::make_shared<std::atomic<int>>(0);
  std::unique_ptr<shell::App> app_;
  std::optional<shell::WebviewWindow> window_;
};

TEST_F(DeliveryWindow, MovesToAReleaseThatReportsReady) {
  // The release reports ready only when the context says remote, then records the outcome in the
  // document title.
  serve_release(
      "window.__ZADODAD_BRIDGE__.invoke('get_frontend_context')"
      ".then((c) => c.mode === 'remote' ? window.__ZADODAD_BRIDGE__.invoke('frontend_ready') : null)"
      ".then(() => { document.title = 'ready'; }, (e) => { document.title = 'failed: ' + e; });");
  auto clock = std::make_shared<runtime::ManualClock>();
  // A manual clock: the readiness time passes only when the test advances it.
  ASSERT_NO_FATAL_FAILURE(start(2s, clock));
  ASSERT_NO_FATAL_FAILURE(ask_for_release());
  ASSERT_NO_FATAL_FAILURE(spin_until([&] { return snapshot().ready; }, 20s));
  EXPECT_EQ(window_->url(), start_page_ + "#/archive");
  ASSERT_NO_FATAL_FAILURE(spin_until([&] { return document_title() == "ready"; }, 10s));
  // Past the readiness time the release stays: every watchdog armed for it
  // wakes and ends without sending the window back.
  const int armed = watchdogs_started_;
  ASSERT_GE(armed, 1);
  // Waits until every armed watchdog sleeps on the clock, so the advance below reaches all of
  // them.
  ASSERT_TRUE(clock->wait_for_sleepers(static_cast<std::size_t>(armed)));
  // Exactly the 2 s readiness time given to start.
  clock->advance(2s);
  ASSERT_NO_FATAL_FAILURE(spin_until([&] { return *watchdogs_ended_ == armed; }, 20s));
  ASSERT_NO_FATAL_FAILURE(spin_until([&] { return !shell::testing::is_loading(*window_); }, 10s));
  EXPECT_EQ(window_->url(), start_page_ + "#/archive");
  // Ready kept the selection: the release is still active past its readiness time.
  EXPECT_TRUE(snapshot().remote_active);
}

TEST_F(DeliveryWindow, ReturnsWithTheRouteWhenTheReleaseNeverReportsReady) {
  serve_release("");
  auto clock = std::make_shared<runtime::ManualClock>();
  ASSERT_NO_FATAL_FAILURE(start(1500ms, clock));
  ASSERT_NO_FATAL_FAILURE(ask_for_release());
  ASSERT_NO_FATAL_FAILURE(spin_until([&] { return window_->url() == start_page_ + "#/archive"; }, 20s));
  // The release never reports ready; its readiness time passes.
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  clock->advance(1500ms);
  ASSERT_NO_FATAL_FAILURE(spin_until([&] { return window_->url() == kInternal + "#/archive"; }, 20s));
  EXPECT_FALSE(snapshot().remote_active);
  ASSERT_NO_FATAL_FAILURE(spin_until([&] { return !shell::testing::is_loading(*window_); }, 10s));
  // The compiled-in page is trusted again; a second attempt is refused. The
  // answer is read from the script itself: the page's own start may still set
  // its title after the script ran.
  std::string answer;
  // The answer comes from the script's own result, because the title may still change when the
  // page's startup finishes.
  ASSERT_NO_FATAL_FAILURE(answer = script_text("return await window.__ZADODAD_BRIDGE__.invoke('prepare_frontend').then("
                                               "() => 'accepted', (e) => String(e));"));
  EXPECT_EQ(answer, "frontend.delivery.unavailable");
}

TEST_F(DeliveryWindow, ReturnsWhenTheReleaseGivesUp) {
  // The release gives up at once, so the 20 s real-time readiness limit never comes into play.
  serve_release("window.__ZADODAD_BRIDGE__.invoke('recover_frontend');");
  ASSERT_NO_FATAL_FAILURE(start(20s));
  ASSERT_NO_FATAL_FAILURE(ask_for_release());
  // Selected, then given up: the selection is gone again.
  ASSERT_NO_FATAL_FAILURE(spin_until([&] { return snapshot().generation >= 3 && !snapshot().remote_active; }, 20s));
  ASSERT_NO_FATAL_FAILURE(spin_until([&] { return window_->url() == kInternal + "#/archive"; }, 20s));
  EXPECT_TRUE(snapshot().attempt_started);
}

TEST_F(DeliveryWindow, ReturnsAfterTheRealEightSeconds) {
  serve_release("");
  ASSERT_NO_FATAL_FAILURE(start(kReadinessTimeout));
  ASSERT_NO_FATAL_FAILURE(ask_for_release());
  ASSERT_NO_FATAL_FAILURE(spin_until([&] { return window_->url() == start_page_ + "#/archive"; }, 20s));
  const auto arrived = std::chrono::steady_clock::now();
  ASSERT_NO_FATAL_FAILURE(spin_until([&] { return window_->url() == kInternal + "#/archive"; }, 30s));
  // The bound is below the readiness time, because timing starts only when the test sees the
  // release address, after the watchdog may already be counting.
  EXPECT_GE(std::chrono::steady_clock::now() - arrived, 6s);
}

}  // namespace
