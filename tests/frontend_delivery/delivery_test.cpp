// The remote release selection against a loopback HTTPS fake: the manifest
// fetch, the commands, the window hooks and the readiness watchdog on a
// manual clock, with the diagnostic lines byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_http_server.hpp"
#include "fakes/test_certificate.hpp"
#include "frontend_delivery/delivery.hpp"
#include "http/curl_client.hpp"
#include "runtime/runtime.hpp"

namespace {

using namespace std::chrono_literals;
using namespace zadodad;
using namespace zadodad::frontend_delivery;
using support::Url;
using test_fakes::FakeHttpServer;
using test_fakes::Script;

// Forty lowercase hex characters. The cases that trim one character or upper-case some letters are
// refused, so a release id must keep exactly this shape.
const std::string kDeliveryId = "0123456789abcdef0123456789abcdef01234567";
// The compiled-in page. The fixture's window starts here on the route "#/archive", and that route
// is carried into every navigation the tests expect.
const std::string kDeliveryInternal = "zadodad-app://localhost/index.html";
// Every diagnostic line starts with this prefix, including its trailing space, so captured stderr
// can be compared byte for byte.
const std::string kDiag = "zadodad frontend delivery diagnostic ";

// Builds compact manifest JSON with the keys in this order, and an entrypoint under the same
// release id. For example, manifest_for("ab") gives
// {"schemaVersion":1,"bridgeVersion":1,"releaseId":"ab","entrypoint":"/releases/ab/index.html"}.
// Passing bridge = 2 yields a manifest that must be refused.
std::string manifest_for(const std::string& id, int bridge = 1) {
  return R"({"schemaVersion":1,"bridgeVersion":)" + std::to_string(bridge) + R"(,"releaseId":")" + id +
         R"(","entrypoint":"/releases/)" + id + R"(/index.html"})";
}

// The expected text of one diagnostic line. The bridge and native versions are fixed, and "-"
// stands for an absent reason or release id. The trailing newline lets expected output for several
// lines be built by concatenation.
std::string line(const std::string& stage, const std::string& mode, const std::string& reason, const std::string& id) {
  return kDiag + "stage=" + stage + " mode=" + mode + " bridgeVersion=1 nativeAppVersion=1.3.0 reason=" + reason +
         " remoteReleaseId=" + id + "\n";
}

// Runs posted jobs at once on the posting thread.
class InlineMainThread final : public runtime::MainThreadPort {
 public:
  // Because a posted job finishes before post returns, any window work a hook asks for has already
  // happened when the test's next assertion runs.
  void post(Job job) override { job(); }
};

// A window whose address and navigations the test controls. Thread-safe:
// the task side reads it through the inline main thread.
class FakeWindow final : public FrontendWindow {
 public:
  // The address may later be set to nullopt through set_url, which models a window whose address
  // cannot be read.
  explicit FakeWindow(std::string url) : url_(std::move(url)) {}

  // Scripted answers are used first, one per call and in order. After they run out, each call
  // returns url_. For example, script_reads({A, B}) followed by three reads gives A, B, then url_.
  std::optional<std::string> current_url() override {
    std::lock_guard lock(mutex_);
    if (!scripted_.empty()) {
      auto next = scripted_.front();
      scripted_.pop_front();
      return next;
    }
    return url_;
  }
  // Every attempt is recorded, even a failed one, so navigations() also counts refused requests.
  // The hook is copied under the lock but called after the lock is released, so a hook that calls
  // back into this window does not deadlock on the non-recursive mutex.
  bool navigate(const std::string& url) override {
    std::function<void(const std::string&)> hook;
    {
      std::lock_guard lock(mutex_);
      navigations_.push_back(url);
      // A failed navigation leaves the address unchanged and does not run the hook.
      if (!navigation_works_) return false;
      url_ = url;
      hook = on_navigate_;
    }
    if (hook) hook(url);
    return true;
  }

  void set_url(std::optional<std::string> url) {
    std::lock_guard lock(mutex_);
    url_ = std::move(url);
  }
  // Answers for the next reads, before the current address again.
  void script_reads(std::deque<std::optional<std::string>> reads) {
    std::lock_guard lock(mutex_);
    scripted_ = std::move(reads);
  }
  void fail_navigations(bool fail) {
    std::lock_guard lock(mutex_);
    navigation_works_ = !fail;
  }
  void on_navigate(std::function<void(const std::string&)> hook) {
    std::lock_guard lock(mutex_);
    on_navigate_ = std::move(hook);
  }
  std::vector<std::string> navigations() {
    std::lock_guard lock(mutex_);
    return navigations_;
  }

 private:
  // Guards every field below, because the hooks and the task side may use the window from
  // different threads.
  std::mutex mutex_;
  std::optional<std::string> url_;
  std::deque<std::optional<std::string>> scripted_;
  bool navigation_works_ = true;
  std::function<void(const std::string&)> on_navigate_;
  std::vector<std::string> navigations_;
};

class Delivery : public testing::Test {
 protected:
  // Starts the HTTPS fake and exports its origin in ZADODAD_TEST_REMOTE_ORIGIN. start_ is the
  // release page the manifest's entrypoint must resolve to at that origin.
  void SetUp() override {
    server_ = FakeHttpServer::start_https(tls_);
    origin_ = server_->url("");
    setenv("ZADODAD_TEST_REMOTE_ORIGIN", origin_.c_str(), 1);
    start_ = origin_ + "/releases/" + kDeliveryId + "/index.html";
    // The default route serves a valid manifest. Tests that need another answer call serve again,
    // which replaces this route.
    serve(Script::ok(manifest_for(kDeliveryId), "application/json"));

    // The state is kept in a shared_ptr, so that the services' registered_state callback and the
    // test's snapshot() see the same object.
    auto state = FrontendDeliveryState::create(kDeliveryInternal);
    ASSERT_TRUE(state.ok());
    state_ = std::make_shared<FrontendDeliveryState>(state.value());
    auto services = std::make_shared<DeliveryServices>();
    // Each spawned task's handle is stored. This lets watchdog_count() count how many watchdogs
    // were armed, and lets TearDown abort them. The lock is needed because spawn may be called
    // from runtime threads.
    services->spawn = [this](runtime::Awaitable<void> task) {
      std::lock_guard lock(spawned_mutex_);
      watchdogs_.push_back(runtime_.spawn(std::move(task)));
    };
    services->clock = clock_;
    services->main_thread = &main_thread_;
    services->http = http_;
    // Returns a copy of the shared state while registered_ is true. Setting registered_ to false
    // models a run that has no registered state.
    services->registered_state = [this]() -> std::optional<FrontendDeliveryState> {
      if (!registered_) return std::nullopt;
      return *state_;
    };
    services_ = services;
  }
  void TearDown() override {
    // A sleeping watchdog holds the services, which hold the clock it sleeps
    // on; ending the sleepers breaks that circle.
    std::vector<runtime::JoinHandle> handles;
    {
      std::lock_guard lock(spawned_mutex_);
      // The handles are copied and the lock is released before joining, so a spawn callback that
      // runs during block_on can still take spawned_mutex_.
      handles = watchdogs_;
    }
    for (auto& handle : handles) {
      handle.abort();
      runtime_.block_on(handle.join());
    }
    // Shutdown comes only after every watchdog has been aborted and joined. The environment
    // variable is then cleared so later tests do not inherit the fake origin.
    runtime_.shutdown();
    unsetenv("ZADODAD_TEST_REMOTE_ORIGIN");
  }

  void serve(Script script) { server_->route("GET", "/channels/stable.json", std::move(script)); }

  // Runs prepare_frontend to completion on the test runtime, against the fixture's shared state
  // and window.
  support::Result<FrontendContext, std::string> prepare() {
    return runtime_.block_on(prepare_frontend(services_, *state_, window_));
  }
  std::size_t watchdog_count() {
    std::lock_guard lock(spawned_mutex_);
    return watchdogs_.size();
  }
  // Moves the clock and waits until every watchdog it woke has ended (the
  // others keep sleeping).
  void advance(runtime::Duration by) {
    clock_->advance(by);
    // Polls for up to 5,000 rounds of 1 ms until the clock's sleeper count equals the number of
    // unfinished watchdogs. For example, with two live watchdogs and one of them woken, sleepers
    // drops to 1 at once, while live stays 2 until the woken task ends; then 1 == 1 and the loop
    // returns. If this never happens, the failure is recorded and the test continues.
    for (int spins = 0; spins < 5000; ++spins) {
      std::size_t live = 0;
      {
        std::lock_guard lock(spawned_mutex_);
        for (const auto& handle : watchdogs_) live += handle.is_finished() ? 0 : 1;
      }
      if (clock_->sleepers() == live) return;
      std::this_thread::sleep_for(1ms);
    }
    ADD_FAILURE() << "a woken watchdog did not end";
  }
  // The page-load hook for a page that started loading.
  void page_load(const std::string& url) { start_remote_watchdog(services_, window_, url, true); }
  // Copies the state's current snapshot, so later changes to the state do not alter values the
  // test has already read.
  DeliveryStateSnapshot snapshot() { return *state_->snapshot(); }

  // Members are initialised in declaration order. tls_ must come before server_ and http_, which
  // use it, and clock_ must come before runtime_, which is built on that clock.
  test_fakes::TestCertificate tls_ = test_fakes::TestCertificate::generate();
  std::unique_ptr<FakeHttpServer> server_;
  std::string origin_;
  std::string start_;
  std::shared_ptr<runtime::ManualClock> clock_ = std::make_shared<runtime::ManualClock>();
  runtime::Runtime runtime_{runtime::RuntimeOptions().with_clock(clock_)};
  // The HTTP client runs its blocking work on the runtime and trusts only the generated test CA.
  std::shared_ptr<http::CurlHttpClient> http_ =
      std::make_shared<http::CurlHttpClient>(runtime_.blocking(), http::CurlClientOptions{tls_.ca_file()});
  InlineMainThread main_thread_;
  std::shared_ptr<FrontendDeliveryState> state_;
  bool registered_ = true;
  std::shared_ptr<const DeliveryServices> services_;
  // Starts on the compiled-in page with a route. This is why every expected release navigation
  // ends in "#/archive".
  std::shared_ptr<FakeWindow> window_ = std::make_shared<FakeWindow>(kDeliveryInternal + "#/archive");
  std::mutex spawned_mutex_;
  std::vector<runtime::JoinHandle> watchdogs_;
};

TEST_F(Delivery, ManifestFetchCases) {
  // Each call performs a real HTTPS fetch against whatever script is currently routed for the
  // manifest path.
  auto fetch = [&] { return runtime_.block_on(fetch_frontend_entrypoint(*http_)); };
  auto ok = fetch();
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->href(), start_);
  auto request = server_->requests().back();
  EXPECT_EQ(request.header("Accept"), "application/json");

  // Exactly 8,192 bytes (padded with whitespace) is read.
  std::string exact = manifest_for(kDeliveryId);
  // Trailing spaces keep the JSON valid while bringing the body to exactly 8,192 bytes. The
  // chunked variant below sends the same body without a declared length.
  exact.append(8192 - exact.size(), ' ');
  serve(Script::ok(exact, "application/json"));
  EXPECT_TRUE(fetch().ok());
  Script chunked_exact = Script::ok(exact, "application/json");
  chunked_exact.mode = Script::Body::chunked;
  serve(chunked_exact);
  EXPECT_TRUE(fetch().ok());

  // One more byte, for 8,193 bytes in total.
  const std::string over = exact + " ";
  struct Case {
    const char* name;
    Script script;
  };
  Script chunked_over = Script::ok(over, "application/json");
  chunked_over.mode = Script::Body::chunked;
  // With 1,000-byte chunks, the 8,193 bytes arrive as eight full chunks and one of 193, so the
  // limit has to be counted across chunk boundaries.
  chunked_over.chunk_size = 1000;
  Script no_content = Script::status_only(204);
  // Each of these is refused with the same single error code. The "extra key" case inserts "x":1,
  // right after the opening brace, and the redirect points at a path whose hit count is checked
  // afterwards.
  std::vector<Case> cases = {
      {"8,193 bytes", Script::ok(over, "application/json")},
      {"8,193 bytes chunked", chunked_over},
      {"redirect", Script::redirect(origin_ + "/channels/other.json")},
      {"204 without a body", no_content},
      {"500", Script::status_only(500)},
      {"extra key", Script::ok(manifest_for(kDeliveryId).insert(1, R"("x":1,)"), "application/json")},
      {"upper-case release id",
       Script::ok(manifest_for("0123456789ABCDEF0123456789abcdef01234567"), "application/json")},
      {"entrypoint without leading slash",
       Script::ok(R"({"schemaVersion":1,"bridgeVersion":1,"releaseId":")" + kDeliveryId +
                      R"(","entrypoint":"releases/)" + kDeliveryId + R"(/index.html"})",
                  "application/json")},
      {"entrypoint naming another release",
       Script::ok(R"({"schemaVersion":1,"bridgeVersion":1,"releaseId":")" + kDeliveryId +
                      R"(","entrypoint":"/releases/fedcba9876543210fedcba9876543210fedcba98/index.html"})",
                  "application/json")},
      {"bridge version 2", Script::ok(manifest_for(kDeliveryId, 2), "application/json")},
      {"schema version 2", Script::ok(R"({"schemaVersion":2,"bridgeVersion":1,"releaseId":")" + kDeliveryId +
                                          R"(","entrypoint":"/releases/)" + kDeliveryId + R"(/index.html"})",
                                      "application/json")},
      {"39-digit id", Script::ok(manifest_for(kDeliveryId.substr(1)), "application/json")},
      {"not JSON", Script::ok("<html>", "text/html")},
  };
  for (auto& c : cases) {
    // Replacing the route before each fetch means each case is judged alone.
    serve(c.script);
    auto result = fetch();
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error(), "frontend.delivery.unavailable") << c.name;
  }
  // A nonzero hit count would mean the client followed the 302.
  EXPECT_EQ(server_->hits("GET", "/channels/other.json"), 0u) << "a redirect is never followed";
}

TEST_F(Delivery, DeclaredOversizeFailsAtOnceAndAStalledServerAtTheTimeLimit) {
  // The head declares 8,193 bytes and then nothing comes: only the declared
  // length can end this before the time limit (a long one here, so a busy
  // machine cannot blur the difference).
  Script declared = Script::ok(std::string(8193, ' '), "application/json");
  declared.mode = Script::Body::stall_after_head;
  declared.partial_bytes = 0;
  serve(declared);
  // Measures wall time on the steady clock. The manual clock does not drive network timeouts.
  auto started = std::chrono::steady_clock::now();
  auto refused = runtime_.block_on(fetch_frontend_entrypoint(*http_, 30s));
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(refused.ok());
  EXPECT_LT(took, 15s) << "the declared length is refused before reading";

  Script stalled = Script::ok(manifest_for(kDeliveryId), "application/json");
  stalled.mode = Script::Body::stall_before_head;
  serve(stalled);
  started = std::chrono::steady_clock::now();
  // Uses the default limit. The bounds below let a stalled head end no earlier than 2.9 s and well
  // before 8 s.
  auto timed_out = runtime_.block_on(fetch_frontend_entrypoint(*http_));
  took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(timed_out.ok());
  EXPECT_GE(took, 2900ms);
  EXPECT_LT(took, 8s);
  // Stops the fake, which is still holding the stalled connection, before the fixture tears down.
  server_->stop();
}

TEST_F(Delivery, PrepareMovesToTheReleaseAndTheWatchdogBringsItBack) {
  testing::internal::CaptureStderr();
  auto context = prepare();
  ASSERT_TRUE(context.ok()) << context.error();
  EXPECT_EQ(to_json(context.value())["mode"], "remote");
  // The selection navigates once, to the release page with the route copied from the compiled-in
  // page.
  EXPECT_EQ(window_->navigations(), std::vector<std::string>{start_ + "#/archive"});
  // A successful selection arms exactly one watchdog.
  EXPECT_EQ(watchdog_count(), 1u);
  // The load of the start page the core asked for arms nothing more.
  page_load(start_ + "#/archive");
  EXPECT_EQ(watchdog_count(), 1u);
  EXPECT_EQ(snapshot().generation, 2u);

  // Waits until the watchdog is asleep on the manual clock, so that the advances below are sure to
  // reach it.
  ASSERT_TRUE(clock_->wait_for_sleepers(1));
  // At 7.999 s nothing happens. The next 1 ms reaches 8 s, and the watchdog navigates back to the
  // compiled-in page with the same route.
  advance(8s - 1ms);
  EXPECT_EQ(window_->navigations().size(), 1u) << "not yet";
  advance(1ms);
  EXPECT_EQ(window_->navigations(),
            (std::vector<std::string>{start_ + "#/archive", "zadodad-app://localhost/index.html#/archive"}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), line("remote_selected", "remote", "-", kDeliveryId) +
                                                        line("fallback", "bundled", "watchdog-timeout", kDeliveryId));
  EXPECT_FALSE(snapshot().remote_active);

  // The compiled-in page starts again; its attempt is refused silently.
  testing::internal::CaptureStderr();
  // The second attempt in the same run is refused without a fetch and without a diagnostic line.
  auto again = prepare();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "frontend.delivery.unavailable");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(server_->hits("GET", "/channels/stable.json"), 1u) << "at most one fetch per run";
}

TEST_F(Delivery, PageLoadBeforeTheArmingStepStillArmsOneWatchdog) {
  // The start page begins loading inside the navigation request, before
  // prepare_frontend reaches its own arming step.
  window_->on_navigate([this](const std::string& url) { page_load(url); });
  ASSERT_TRUE(prepare().ok());
  EXPECT_EQ(watchdog_count(), 1u);
  auto s = snapshot();
  EXPECT_TRUE(s.watchdog_armed);
  EXPECT_FALSE(s.reload_pending);
  EXPECT_EQ(s.generation, 2u);
}

TEST_F(Delivery, ReadyInTimeHoldsUntilTheNextReload) {
  ASSERT_TRUE(prepare().ok());
  page_load(start_ + "#/archive");
  ASSERT_TRUE(clock_->wait_for_sleepers(1));
  // A ready report at 7.9 s stops that watchdog. Advancing to the full 8 s afterwards causes no
  // navigation.
  advance(7900ms);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(frontend_ready(*state_, *window_).ok());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), line("ready", "remote", "-", kDeliveryId));
  advance(100ms);
  EXPECT_EQ(window_->navigations().size(), 1u) << "the ready release stays";

  // A reload the core did not announce needs its own ready report.
  page_load(start_ + "#/archive");
  EXPECT_EQ(watchdog_count(), 2u);
  ASSERT_TRUE(clock_->wait_for_sleepers(1));
  advance(8s);
  ASSERT_EQ(window_->navigations().size(), 2u);
  EXPECT_EQ(window_->navigations()[1], kDeliveryInternal + "#/archive");
}

TEST_F(Delivery, ReloadIntentsAndRouteChanges) {
  ASSERT_TRUE(prepare().ok());
  page_load(start_ + "#/archive");
  ASSERT_TRUE(frontend_ready(*state_, *window_).ok());
  const auto before = watchdog_count();
  // An in-page route change of the release arms nothing.
  on_navigation_intent(services_, window_, start_ + "#/settings");
  EXPECT_EQ(watchdog_count(), before);
  // A reload of the showing page arms once, however often it is asked.
  on_navigation_intent(services_, window_, start_ + "#/archive");
  on_navigation_intent(services_, window_, start_ + "#/archive");
  EXPECT_EQ(watchdog_count(), before + 1);
  // The load that follows an announced reload adds nothing, because the intent already armed its
  // watchdog.
  page_load(start_ + "#/archive");
  EXPECT_EQ(watchdog_count(), before + 1);
  // Without a registered state the hooks do nothing.
  registered_ = false;
  page_load(start_ + "#/archive");
  on_navigation_intent(services_, window_, start_ + "#/archive");
  EXPECT_EQ(watchdog_count(), before + 1);
}

TEST_F(Delivery, CompiledInPageLoadsNeverArm) {
  // The compiled-in page loads before and after the selection, and neither load arms a watchdog.
  page_load(kDeliveryInternal);
  ASSERT_TRUE(prepare().ok());
  const auto armed = watchdog_count();
  page_load(kDeliveryInternal + "#/archive");
  on_navigation_intent(services_, window_, kDeliveryInternal);
  EXPECT_EQ(watchdog_count(), armed);
}

TEST_F(Delivery, ManifestFailureFallsBackForTheRun) {
  // Bridge version 2 makes the manifest unusable. The attempt still counts as started, so the
  // later valid manifest is never tried in this run.
  serve(Script::ok(manifest_for(kDeliveryId, 2), "application/json"));
  testing::internal::CaptureStderr();
  auto result = prepare();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "frontend.delivery.unavailable");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), line("fallback", "bundled", "manifest-unavailable", "-"));
  EXPECT_TRUE(window_->navigations().empty());
  EXPECT_TRUE(snapshot().attempt_started);
  EXPECT_EQ(watchdog_count(), 0u);
  serve(Script::ok(manifest_for(kDeliveryId), "application/json"));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(prepare().ok());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(Delivery, PrepareRefusalsAndFailures) {
  // From a release page: refused at the attempt, silently.
  window_->set_url(start_);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(prepare().ok());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(snapshot().attempt_started);

  // An unreadable address, or a route that is not one.
  window_->set_url(std::nullopt);
  EXPECT_FALSE(prepare().ok());
  // "#archive" has no leading slash, so it is not treated as a route.
  window_->set_url(kDeliveryInternal + "#archive");
  EXPECT_FALSE(prepare().ok());
  EXPECT_FALSE(snapshot().attempt_started);
  EXPECT_EQ(server_->hits("GET", "/channels/stable.json"), 0u);
}

TEST_F(Delivery, WindowLeavingTheCompiledInPageDuringTheFetch) {
  // The first two address reads return the compiled-in page and then a foreign page. Later reads
  // return the window's own address. The change of page is reported as startup-failure, and no
  // navigation is attempted.
  window_->script_reads({kDeliveryInternal, std::string("https://example.com/")});
  testing::internal::CaptureStderr();
  EXPECT_FALSE(prepare().ok());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), line("fallback", "bundled", "startup-failure", kDeliveryId));
  EXPECT_TRUE(window_->navigations().empty());
  EXPECT_FALSE(snapshot().remote_active);
}

TEST_F(Delivery, NavigationRequestFailure) {
  window_->fail_navigations(true);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(prepare().ok());
  // The selection has already been announced when the navigation request fails, so two lines are
  // expected. The generation still reaches 2, but no watchdog is armed.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), line("remote_selected", "remote", "-", kDeliveryId) +
                                                        line("fallback", "bundled", "navigation", kDeliveryId));
  auto s = snapshot();
  EXPECT_FALSE(s.remote_active);
  EXPECT_EQ(s.generation, 2u);
  EXPECT_EQ(watchdog_count(), 0u);
}

TEST_F(Delivery, WatchdogWhoseWayBackFailsRestoresTheRelease) {
  ASSERT_TRUE(prepare().ok());
  window_->fail_navigations(true);
  ASSERT_TRUE(clock_->wait_for_sleepers(1));
  testing::internal::CaptureStderr();
  // The watchdog's way back fails. The second line reports mode remote, the release stays active,
  // and every readiness flag is cleared.
  advance(8s);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), line("fallback", "bundled", "watchdog-timeout", kDeliveryId) +
                                                        line("fallback", "remote", "navigation", kDeliveryId));
  auto s = snapshot();
  EXPECT_TRUE(s.remote_active);
  EXPECT_FALSE(s.ready);
  EXPECT_FALSE(s.watchdog_armed);
  EXPECT_FALSE(s.reload_pending);
  // No watchdog counts now; a reload arms one again.
  page_load(start_ + "#/archive");
  EXPECT_EQ(watchdog_count(), 2u);
}

TEST_F(Delivery, RecoverFromTheReleaseAndNotFromElsewhere) {
  testing::internal::CaptureStderr();
  // Recovery from the compiled-in page is refused silently.
  EXPECT_FALSE(recover_frontend(*state_, *window_).ok());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  ASSERT_TRUE(prepare().ok());
  // Recovery works from any route of the release. It goes back with the route saved at selection
  // ("#/archive"), not the current route "#/elsewhere".
  window_->set_url(start_ + "#/elsewhere");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(recover_frontend(*state_, *window_).ok());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), line("fallback", "bundled", "startup-failure", kDeliveryId));
  EXPECT_EQ(window_->navigations().back(), kDeliveryInternal + "#/archive");
  EXPECT_EQ(get_frontend_context(*state_, *window_)->mode, FrontendMode::bundled);
}

TEST_F(Delivery, RecoverWhoseWayBackFailsKeepsTheRelease) {
  ASSERT_TRUE(prepare().ok());
  window_->fail_navigations(true);
  testing::internal::CaptureStderr();
  // When the way back fails, the error is returned, both lines are logged, and the release page
  // stays current in both the state and the context.
  auto result = recover_frontend(*state_, *window_);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "frontend.delivery.unavailable");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), line("fallback", "bundled", "startup-failure", kDeliveryId) +
                                                        line("fallback", "remote", "navigation", kDeliveryId));
  EXPECT_TRUE(snapshot().remote_active);
  EXPECT_EQ(get_frontend_context(*state_, *window_)->mode, FrontendMode::remote);
}

TEST_F(Delivery, ContextAndReadyFromEachPage) {
  auto bundled = get_frontend_context(*state_, *window_);
  ASSERT_TRUE(bundled.ok());
  EXPECT_EQ(bundled->mode, FrontendMode::bundled);

  testing::internal::CaptureStderr();
  ASSERT_TRUE(frontend_ready(*state_, *window_).ok());
  // Before any selection, a ready report from the compiled-in page logs mode bundled with no
  // release id, and the generation stays 0.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), line("ready", "bundled", "-", "-"));
  EXPECT_EQ(snapshot().generation, 0u);

  FakeWindow stranger("https://example.com/");
  EXPECT_FALSE(get_frontend_context(*state_, stranger).ok());
  EXPECT_FALSE(frontend_ready(*state_, stranger).ok());
  // The address is emptied afterwards through set_url(nullopt), so reads return nothing.
  FakeWindow unreadable("");
  unreadable.set_url(std::nullopt);
  EXPECT_FALSE(get_frontend_context(*state_, unreadable).ok());

  ASSERT_TRUE(prepare().ok());
  // During the selection the compiled-in page hears "remote" too.
  FakeWindow internal(kDeliveryInternal);
  // While a selection is underway, the compiled-in page also gets mode remote. A page of another
  // release is refused both a context and a ready report.
  EXPECT_EQ(get_frontend_context(*state_, internal)->mode, FrontendMode::remote);
  EXPECT_EQ(get_frontend_context(*state_, *window_)->mode, FrontendMode::remote);
  FakeWindow other_release(origin_ + "/releases/fedcba9876543210fedcba9876543210fedcba98/index.html");
  EXPECT_FALSE(get_frontend_context(*state_, other_release).ok());
  EXPECT_FALSE(frontend_ready(*state_, other_release).ok());
}

// A test-door build takes a longer readiness time from the environment, and
// nothing that would shorten it or does not read as whole seconds.
TEST(DeliveryReadinessTime, OnlyATestDoorBuildLengthensIt) {
  struct Case {
    const char* text;
    std::chrono::seconds lengthened;  // 0: the users' time stays
  };
  const Case cases[] = {
      {"90", std::chrono::seconds(90)},
      {"8", std::chrono::seconds(8)},
      {"600", std::chrono::seconds(600)},
      {"7", {}},
      {"0", {}},
      {"601", {}},
      {"", {}},
      {" 90", {}},
      {"90 ", {}},
      {"+90", {}},
      {"-90", {}},
      {"90s", {}},
      {"9.5", {}},
      {"0x5a", {}},
      {"99999999999999999999", {}},
  };
  // With the variable unset, every build keeps kReadinessTimeout.
  unsetenv("ZADODAD_TEST_READINESS_SECONDS");
  EXPECT_EQ(readiness_timeout_for_this_build(), kReadinessTimeout);
  for (const auto& c : cases) {
    setenv("ZADODAD_TEST_READINESS_SECONDS", c.text, 1);
#ifdef ZADODAD_TEST_DOORS
    // In a build with test doors, only plain decimal whole seconds from 8 to 600 take effect.
    // Every other case in the table keeps the default time.
    const runtime::Duration expected = c.lengthened.count() != 0 ? runtime::Duration(c.lengthened) : kReadinessTimeout;
#else
    const runtime::Duration expected = kReadinessTimeout;
#endif
    EXPECT_EQ(readiness_timeout_for_this_build(), expected) << '"' << c.text << '"';
  }
  unsetenv("ZADODAD_TEST_READINESS_SECONDS");
}

TEST(DeliveryDiagnostic, LineForAUrlThatIsNoReleaseShowsADash) {
  // With no test origin set, an address that is not a release shows "-" as its id, while a release
  // path on another origin still shows its id.
  unsetenv("ZADODAD_TEST_REMOTE_ORIGIN");
  auto internal = Url::parse(kDeliveryInternal);
  EXPECT_EQ(format_delivery_diagnostic(DiagnosticStage::fallback, FrontendMode::bundled,
                                       DiagnosticReason::startup_failure, internal),
            line("fallback", "bundled", "startup-failure", "-"));
  auto release = Url::parse("https://zadodad.dirozuvo.com/releases/" + kDeliveryId + "/index.html#/a");
  EXPECT_EQ(format_delivery_diagnostic(DiagnosticStage::ready, FrontendMode::remote, std::nullopt, release),
            line("ready", "remote", "-", kDeliveryId));
}

}  // namespace
