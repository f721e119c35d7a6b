// begin_provider_connect and cancel_provider_connect through the router,
// with the application's shared runtime and a recording opener in place of
// the desktop's.
#include "commands/headless_app.hpp"
#include "commands/router.hpp"
#include "fakes/fake_broker.hpp"
#include "http/curl_client.hpp"
#include "app_runtime/app_runtime.hpp"
#include "oauth/pkce.hpp"
#include "secure_store/memory_secret_store.hpp"
#include "shell/internal.hpp"
#include "sidecar/harness.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>

namespace zadodad::oauth {
namespace {

using commands::CommandCall;
using commands::CommandResult;
using commands::Router;
using support::Json;

// Replaces the desktop opener: open_url records the URL and returns no error text, while
// open_folder always returns one.
class RecordingShellOpener final : public shell::Opener {
 public:
  std::optional<std::string> open_url(const std::string& url) override {
    std::lock_guard lock(mutex);
    urls.push_back(url);
    return std::nullopt;
  }
  std::optional<std::string> open_folder(const std::filesystem::path&) override { return "not in this test"; }

  std::mutex mutex;
  std::vector<std::string> urls;
};

class ConnectCommandsTest : public ::testing::Test {
 protected:
  // Assembles a headless app the way command handlers expect it. The recording opener is installed
  // in the core, the shared runtime is managed, and an AppRuntime bundling the store, ad service,
  // OAuth service, bridge and refresher is managed. service_ comes from the same created service,
  // so the test can inspect the slot the commands change.
  void SetUp() override {
    shell::AppConfig config;
    config.identifier = "com.dirozuvo.zadodad.app";
    app_ = zadodad::testing::headless_app(std::move(config));
    app_->core()->opener = std::unique_ptr<shell::Opener>(opener_);
    app_->manage(runtime_);
    auto client = std::make_shared<http::CurlHttpClient>(runtime_->blocking());
    auto bridge = sidecar::SidecarManager::create(*runtime_, resources_.root(), resources_.database(), nullptr);
    ASSERT_TRUE(bridge.ok());
    auto store = std::make_shared<secure_store::testing::MemorySecretStore>();
    auto oauth = OAuthService::create(store, bridge.value(), client, broker_->base_url());
    // The ad service is needed only to build AppRuntime; no test here calls it.
    auto ads = ads::AdService::create(client, "http://127.0.0.1:9");
    auto refresher = provider_token_refresh::ProviderTokenRefresher::create(client);
    ASSERT_TRUE(oauth.ok() && ads.ok() && refresher.ok());
    app_->manage(std::make_shared<app_runtime::AppRuntime>(app_runtime::AppRuntime{
        store, std::move(ads).value(), oauth.value(), std::move(bridge).value(), std::move(refresher).value()}));
    service_.emplace(std::move(oauth).value());
  }

  // The app is released before the runtime shuts down, the reverse of the setup order.
  void TearDown() override {
    app_.reset();
    runtime_->shutdown();
  }

  // The answer's JSON text, or its refusal.
  std::string call(const std::string& name, Json args = Json::object()) {
    auto promise = std::make_shared<std::promise<CommandResult>>();
    auto future = promise->get_future();
    CommandCall call;
    call.command = name;
    call.args = std::move(args);
    call.page_url = "zadodad-app://localhost/index.html";
    call.answer = [promise](CommandResult result) { promise->set_value(std::move(result)); };
    if (!router_.route(*app_, std::move(call))) return "(not routed)";
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return "(no answer)";
    auto result = future.get();
    return result.ok() ? result.value().dump() : result.error();
  }

  std::shared_ptr<runtime::Runtime> runtime_ = std::make_shared<runtime::Runtime>();
  sidecar::testing::FakeResources resources_;
  std::unique_ptr<test_fakes::FakeBroker> broker_ = test_fakes::FakeBroker::start();
  RecordingShellOpener* opener_ = new RecordingShellOpener();  // owned by the application
  std::optional<shell::AppHandle> app_;
  std::optional<OAuthService> service_;
  // The real command table is used, so argument parsing is exercised as well.
  Router router_{commands::command_table(), commands::landed_bodies()};
};

// Through the router, begin answers null and opens one URL carrying the issued state, and a second
// begin is refused while the first waits. Cancel empties the slot, a cancel with nothing pending
// still answers null, and null capabilities are accepted.
TEST_F(ConnectCommandsTest, BeginOpensTheBrowserAndCancelEndsTheAttempt) {
  EXPECT_EQ(call("begin_provider_connect", {{"platform", "threads"}, {"capabilities", {"insights"}}}), "null");
  ASSERT_EQ(broker_->issued().size(), 1u);
  EXPECT_EQ(broker_->issued().front().capabilities, std::vector<std::string>{"insights"});
  ASSERT_EQ(opener_->urls.size(), 1u);
  EXPECT_EQ(validate_authorization_url(opener_->urls.front()).value(), broker_->issued().front().state);
  EXPECT_EQ(call("begin_provider_connect", {{"platform", "threads"}}), "account.error.connectionInProgress");
  EXPECT_EQ(call("cancel_provider_connect"), "null");
  EXPECT_FALSE(service_->slot()->snapshot());
  EXPECT_EQ(call("cancel_provider_connect"), "null");  // nothing pending is no failure
  EXPECT_EQ(call("begin_provider_connect", {{"platform", "threads"}, {"capabilities", nullptr}}), "null");
}

// Refusals carry the same keys as direct calls. The one exception is an unknown capability, which
// fails in argument parsing with the router's invalid-args message. None of them reaches the
// broker or the browser.
TEST_F(ConnectCommandsTest, RefusalsThroughTheRouter) {
  EXPECT_EQ(call("begin_provider_connect", {{"platform", "instagram"}, {"expectedAccountId", "acc-1"}}),
            "account.error.provider");
  EXPECT_EQ(call("begin_provider_connect", {{"platform", "threads"}, {"expectedAccountId", ""}}),
            "account.error.invalidResponse");
  const std::string unknown = call("begin_provider_connect", {{"platform", "threads"}, {"capabilities", {"posting"}}});
  // rfind from position 0 can only match at the start, so this is a prefix check.
  EXPECT_EQ(unknown.rfind("invalid args `capabilities` for command `begin_provider_connect`: ", 0), 0u) << unknown;
  EXPECT_TRUE(broker_->requests().empty());
  EXPECT_TRUE(opener_->urls.empty());
}

}  // namespace
}  // namespace zadodad::oauth
