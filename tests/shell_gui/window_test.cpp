// The real shell under a virtual display: the main window, the asset scheme,
// the invoke bridge with its permission table, events and navigation hooks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lib/app_config.hpp"
#include "lib/setup.hpp"
#include "runtime/runtime.hpp"
#include "shell/app.hpp"
#include "shell/testing.hpp"

namespace zadodad::gui_test {
const shell::AssetTable& spike_assets();
const shell::AssetTable& startup_assets();
}  // namespace zadodad::gui_test

namespace {

namespace fs = std::filesystem;
using namespace zadodad;
using nlohmann::json;
using shell::testing::spin_until;

// Origin of the internal asset scheme. Tests append paths such as /index.html and compare window
// URLs, page origins and refusal results against this exact text.
const std::string kInternal = "zadodad-app://localhost";

// Cases that put other pages in the window on purpose: every navigation is
// let through (without a filter the window refuses them).
shell::WindowHooks any_page() {
  // Only the navigation filter is set. page_load stays empty, so start() wraps nothing extra and
  // only counts Finished loads.
  shell::WindowHooks hooks;
  hooks.navigation = [](const std::string&) { return true; };
  return hooks;
}

// Fixture shared by every case. SetUp points the XDG folders at a fresh per-test root. start()
// builds the App with handle() as the invoke handler and opens the "main" window. It also counts
// Finished loads in finished_, so go() and show_html() can wait for exactly one more load than
// before.
class ShellWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // One folder per process, so parallel runs never share web storage.
    root_ = fs::path(GUI_OUTPUT_DIR) /
            (std::string(info->test_suite_name()) + "." + info->name() + "." + std::to_string(getpid()));
    // Clears what a previous run with the same test name and pid may have left, so no old web
    // storage carries into this case.
    fs::remove_all(root_);
    for (const char* dir : {"data", "config", "cache"}) fs::create_directories(root_ / dir);
    // Overwrite is 1, so the shell's data, config and cache land under root_. The first case
    // checks storage at data/<bundle id>/webview and the cache folders at cache/<bundle id>.
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
  }

  void TearDown() override {
    // Workers started by get_default_folder are joined first, so no thread is still resolving a
    // call while the window and the app are torn down.
    for (auto& worker : workers_) worker.join();
    // The window is dropped before the app it was created from.
    window_.reset();
    app_.reset();
    // This overload reports failure through the error code instead of throwing, so a cleanup
    // problem cannot turn into an exception in TearDown.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  shell::AppConfig config_with(const shell::AssetTable* assets) {
    // Starts from the production config and swaps only the asset table, so window records, policy
    // and size come from the real configuration.
    shell::AppConfig config = lib::build_app_config(lib::compiled_update_public_key());
    config.assets = assets;
    return config;
  }

  // A second call needs window_ and app_ reset first, as the restart case does. Assertion failures
  // return early from here, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
  void start(const shell::AssetTable* assets, shell::WindowHooks hooks = {}) {
    shell::Builder builder;
    // Every call that passes the shell's own checks lands in handle(). Its bool tells the shell
    // whether the command was known.
    builder.invoke_handler([this](shell::AppHandle&, shell::Invoke& call) { return handle(call); });
    auto built = builder.build(config_with(assets));
    ASSERT_TRUE(built.app) << built.error;
    app_ = std::move(built.app);
    // Reset because a restarted app opens a new window, whose first page must count as load 1.
    finished_ = 0;
    // The caller's hook is moved out and wrapped. The wrapper counts Finished first and then
    // forwards, so cases with their own page_load hook can still use go() and wait_for_loads().
    auto user_hook = std::move(hooks.page_load);
    hooks.page_load = [this, user_hook](shell::WebviewWindow& window, shell::PageLoadEvent event,
                                        const std::string& url) {
      if (event == shell::PageLoadEvent::Finished) ++finished_;
      if (user_hook) user_hook(window, event, url);
    };
    // The window is made from the "main" record of the built config, so its label, address and
    // size are the configured ones.
    const shell::WindowConfig* record = shell::find_window(app_->handle().config(), "main");
    ASSERT_NE(record, nullptr);
    auto created = app_->handle().create_window(*record, std::move(hooks));
    ASSERT_TRUE(created.window) << created.error;
    window_ = created.window;
    // Returns only after the start page has finished loading once.
    wait_for_loads(1);
  }

  void wait_for_loads(int count) {
    // count is absolute. After start() finished_ is 1, so a following go() waits until it reaches
    // 2.
    spin_until([&] { return finished_ >= count; });
  }

  void go(const std::string& url) {
    // Read before navigating, so a load that finished earlier cannot satisfy this wait.
    int before = finished_;
    window_->navigate(url);
    wait_for_loads(before + 1);
  }

  // Loads the markup under base_uri, so the page runs with that address and origin without any
  // network fetch.
  void show_html(const std::string& base_uri, const std::string& html = "<!doctype html><p>another page</p>") {
    int before = finished_;
    shell::testing::load_html(*window_, html, base_uri);
    wait_for_loads(before + 1);
  }

  // On failure the EXPECT records the error and a null json is returned, letting the case continue
  // to its own checks.
  json eval(const std::string& body) {
    std::string error;
    std::optional<std::string> result = shell::testing::evaluate_and_wait(*window_, body, &error);
    EXPECT_TRUE(result.has_value()) << error;
    return result ? json::parse(*result) : json();
  }

  // {"ok": true, "value": …} or {"ok": false, "type": typeof reason, "value": reason}
  json invoke(const std::string& command, const json& args = json::object()) {
    // The command is dumped as a JSON string, so quotes in it are escaped, and args become a
    // literal. For example, invoke("get_default_folder", {{"a",1}}) runs
    // invoke("get_default_folder", {"a":1}). The catch returns typeof reason so cases can prove
    // rejections are plain strings.
    return eval(
        "try {\n"
        "  return {ok: true, value: await window.__ZADODAD_BRIDGE__.invoke(" +
        json(command).dump() + ", " + args.dump() +
        ")};\n"
        "} catch (reason) {\n"
        "  return {ok: false, type: typeof reason, value: reason};\n"
        "}");
  }

  // Stand-in application commands.
  bool handle(shell::Invoke& call) {
    // Counts each call that reaches the handler, known or not. Cases compare before and after
    // values to show the shell refused a call before this point.
    ++handler_calls_;
    if (call.command == "get_app_state") {
      // The page receives exactly this string as the rejection.
      call.resolver.reject("test.error.failed");
      return true;
    }
    if (call.command == "get_default_folder") {
      // Answered later, from another thread, as a task body would.
      workers_.emplace_back([resolver = call.resolver, args = call.args] {
        resolver.resolve({{"echo", args}, {"list", {1, "two", nullptr}}});
      });
      return true;
    }
    // Returns true without ever resolving. The invoke case expects the page to be rejected with
    // invoke.error.noAnswer.
    if (call.command == "get_first_use_tour_state") return true;  // dropped unanswered
    // Unknown commands return false, which the invoke case expects to surface as a rejection
    // containing "not found".
    return false;
  }

  fs::path root_;
  std::unique_ptr<shell::App> app_;
  // Optional so it can be reset before app_, in TearDown and between the rounds of the restart
  // case.
  std::optional<shell::WebviewWindow> window_;
  // One thread per get_default_folder call, joined in TearDown.
  std::vector<std::thread> workers_;
  int finished_ = 0;
  int handler_calls_ = 0;
};

// Checks the main window against its configured record: label, start address, title, size, default
// position, developer tools by build type, persistent storage and cache folder modes.
TEST_F(ShellWindow, OpensTheMainWindowFromItsRecord) {
  ASSERT_NO_FATAL_FAILURE(start(&gui_test::startup_assets()));
  EXPECT_EQ(window_->label(), "main");
  EXPECT_EQ(window_->url(), kInternal + "/index.html");
  EXPECT_EQ(shell::testing::window_title(*window_), "Zadodad");
  // The configured size, on a screen it fits (scripts/test-session's).
  const auto [area_width, area_height] = shell::testing::work_area(*window_);
  // ASSERT rather than EXPECT, so the 1440 by 900 size check never runs on a screen too small to
  // hold it.
  ASSERT_GE(area_width, 1440) << "run under a screen of at least 1440 by 900";
  ASSERT_GE(area_height, 900) << "run under a screen of at least 1440 by 900";
  EXPECT_EQ(shell::testing::window_size(*window_), std::make_pair(1440, 900));
  EXPECT_TRUE(shell::testing::window_position_is_default(*window_));
#ifdef NDEBUG
  EXPECT_FALSE(shell::testing::developer_tools_enabled(*window_));
#else
  EXPECT_TRUE(shell::testing::developer_tools_enabled(*window_));
#endif
  std::string storage;
  EXPECT_TRUE(shell::testing::storage_is_persistent(*window_, &storage));
  EXPECT_EQ(fs::path(storage), root_ / "data" / std::string(lib::kBundleIdentifier) / "webview");
  // Its cache keeps copies of the archive's media: closed to other users.
  const fs::path cache = root_ / "cache" / std::string(lib::kBundleIdentifier);
  for (const fs::path& folder : {cache, cache / "webview"}) {
    // symlink_status checks the folder's own mode rather than a link target's. owner_all is mode
    // 0700.
    EXPECT_EQ(fs::symlink_status(folder).permissions(), fs::perms::owner_all) << folder;
  }

  // Smaller than the minimum is refused; larger has no limit.
  shell::testing::request_size(*window_, 100, 100);
  // Resizing is asynchronous, so the case waits for the size to change before reading it.
  spin_until([&] { return shell::testing::window_size(*window_) != std::make_pair(1440, 900); });
  EXPECT_EQ(shell::testing::window_size(*window_), std::make_pair(390, 640));
  shell::testing::request_size(*window_, 2600, 1700);
  spin_until([&] { return shell::testing::window_size(*window_) != std::make_pair(390, 640); });
  EXPECT_EQ(shell::testing::window_size(*window_), std::make_pair(2600, 1700));
}

// On a screen smaller than the configured size the window opens as large as
// the work area, no larger. tests/shell_gui runs this case once more under
// a 1280 by 800 screen with ZADODAD_TEST_SMALL_SCREEN set.
TEST_F(ShellWindow, OpensWithinTheWorkArea) {
  ASSERT_NO_FATAL_FAILURE(start(&gui_test::startup_assets()));
  // The work area is the screen minus panels. The window is expected at min(configured, area) in
  // each axis; for example, a 1280 by 770 area gives a 1280 by 770 window.
  const auto [area_width, area_height] = shell::testing::work_area(*window_);
  ASSERT_GT(area_width, 0);
  ASSERT_GT(area_height, 0);
  // Only under the small-screen run must the area really be smaller. Otherwise this case simply
  // repeats the 1440 by 900 expectation.
  if (std::getenv("ZADODAD_TEST_SMALL_SCREEN") != nullptr) {
    ASSERT_LT(area_width, 1440);
    ASSERT_LT(area_height, 900);
  }
  const auto [width, height] = shell::testing::window_size(*window_);
  EXPECT_EQ(width, std::min(1440, area_width));
  EXPECT_EQ(height, std::min(900, area_height));
  EXPECT_LE(width, area_width);
  EXPECT_LE(height, area_height);
}

TEST_F(ShellWindow, ServesTheStartUpPageWithItsPolicyForRootAndUnknownPaths) {
  ASSERT_NO_FATAL_FAILURE(start(&gui_test::startup_assets()));
  // The root and an unknown path must get the same start-up page and policy as /index.html.
  for (const std::string path : {"/", "/no/such/page", "/index.html"}) {
    SCOPED_TRACE(path);
    go(kInternal + path);
    EXPECT_EQ(window_->url(), kInternal + path);
    // The violation listener is added before eval("1") is tried, so the event that blocked eval is
    // caught. Its originalPolicy is the enforced policy, compared with the header from fetching
    // the same address.
    json page = eval(R"JS(
      const violation = new Promise((resolve) =>
        document.addEventListener("securitypolicyviolation", (event) => resolve(event.originalPolicy), {once: true}));
      const response = await fetch(location.href);
      const status = document.querySelector('main[data-slot="frontend-startup"]');
      const image = status && status.querySelector("img");
      let evalBlocked = false;
      try { eval("1"); } catch (error) { evalBlocked = true; }
      return {
        role: status && status.getAttribute("role"),
        label: status && status.getAttribute("aria-label"),
        text: status && status.textContent.trim(),
        image: image && [image.naturalWidth, image.naturalHeight],
        evalBlocked,
        headerPolicy: response.headers.get("content-security-policy"),
        contentType: response.headers.get("content-type"),
        enforcedPolicy: await violation,
      };)JS");
    EXPECT_EQ(page["headerPolicy"], lib::content_security_policy());
    EXPECT_EQ(page["enforcedPolicy"], lib::content_security_policy());
    EXPECT_EQ(page["contentType"], "text/html");
    EXPECT_EQ(page["role"], "status");
    EXPECT_EQ(page["label"], "Zadodad");
    EXPECT_EQ(page["text"], "Zadodad");
    // A 32 by 32 natural size shows the image actually loaded under the policy.
    EXPECT_EQ(page["image"], json({32, 32}));
    EXPECT_EQ(page["evalBlocked"], true);
  }
}

// Writes a PNG of the start page and checks its size.
TEST_F(ShellWindow, WritesASnapshotOfTheStartUpPage) {
  ASSERT_NO_FATAL_FAILURE(start(&gui_test::startup_assets()));
  const fs::path png = root_ / "startup-page.png";
  bool done = false;
  bool written = false;
  shell::testing::snapshot_png(*window_, png.string(), [&](bool ok) {
    written = ok;
    done = true;
  });
  spin_until([&] { return done; });
  ASSERT_TRUE(written);
  std::ifstream in(png, std::ios::binary);
  // Reads 24 bytes: the 8-byte PNG signature, the IHDR chunk's length and type, then width at
  // offset 16 and height at offset 20, both big-endian.
  std::string header(24, '\0');
  in.read(header.data(), 24);
  ASSERT_EQ(header.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // Casting each byte to unsigned char avoids sign extension for bytes of 0x80 and above.
  auto be32 = [&](std::size_t at) {
    return (static_cast<unsigned char>(header[at]) << 24) | (static_cast<unsigned char>(header[at + 1]) << 16) |
           (static_cast<unsigned char>(header[at + 2]) << 8) | static_cast<unsigned char>(header[at + 3]);
  };
  EXPECT_EQ(be32(16), 1440u);
  EXPECT_EQ(be32(20), 900u);
  // Closed before the rename moves the file.
  in.close();
  // Kept under the build folder for a look.
  fs::rename(png, fs::path(GUI_OUTPUT_DIR) / "startup-page.png");
}

// Two rounds in the same root_. The first expects storedBefore to be null, the second "1", so the
// value the page stored must survive a full restart.
TEST_F(ShellWindow, PagesHaveASecureOriginModulesAndLocalStorageThatSurvivesARestart) {
  const std::string results = "return window.spikeResults || null;";
  for (const json& stored_before : {json(nullptr), json("1")}) {
    ASSERT_NO_FATAL_FAILURE(start(&gui_test::spike_assets()));
    json spike;
    // The assignment inside the condition keeps the last non-null result for the checks below.
    spin_until([&] { return !(spike = eval(results)).is_null(); });
    EXPECT_EQ(spike["origin"], kInternal);
    EXPECT_EQ(spike["secure"], true);
    // A version 4 UUID: the third group starts with 4 and the fourth with 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(spike["uuid"].get<std::string>(),
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_EQ(spike["imported"], 42);
    EXPECT_EQ(spike["dynamic"], 42);
    EXPECT_EQ(spike["evalBlocked"], true);
    EXPECT_EQ(spike["storedBefore"], stored_before);
    // Both are dropped so the next round is a real restart, not a reload.
    window_.reset();
    app_.reset();
  }
}

TEST_F(ShellWindow, InvokesFromTheInternalOriginResolveWithJsonAndRejectWithBareStrings) {
  ASSERT_NO_FATAL_FAILURE(start(&gui_test::startup_assets()));
  // The flag is true and an assignment leaves it true, so the property cannot be overwritten from
  // the page.
  EXPECT_EQ(eval("return window.__ZADODAD_NATIVE__ === true;"), true);
  EXPECT_EQ(eval("window.__ZADODAD_NATIVE__ = false; return window.__ZADODAD_NATIVE__;"), true);
  EXPECT_EQ(eval("return Object.isFrozen(window.__ZADODAD_BRIDGE__);"), true);

  struct Case {
    const char* command;
    json args;
    bool ok;
    json value;            // the resolved value, or the exact rejection
    const char* contains;  // or a part of the rejection text
  };
  // Four of these reach the handler: get_app_state, get_default_folder, get_first_use_tour_state
  // and get_agreement_state, which is unknown and becomes "not found". plugin:app|version is
  // answered by the shell. GET_APP_STATE shows the permission lookup is case-sensitive. Array
  // arguments are refused before the handler.
  const Case cases[] = {
      {"plugin:app|version", json::object(), true, "1.3.0", nullptr},
      {"get_app_state", json::object(), false, "test.error.failed", nullptr},
      {"get_default_folder", {{"a", 1}}, true, {{"echo", {{"a", 1}}}, {"list", {1, "two", nullptr}}}, nullptr},
      {"get_first_use_tour_state", json::object(), false, "invoke.error.noAnswer", nullptr},
      {"get_agreement_state", json::object(), false, nullptr, "not found"},
      {"plugin:window|title", json::object(), false, nullptr, "not found"},
      {"plugin:dialog|message", json::object(), false, nullptr, "not allowed"},
      {"GET_APP_STATE", json::object(), false, nullptr, "not allowed"},
      {"get_app_state", json::array({1}), false, nullptr, "arguments"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    json answer = invoke(c.command, c.args);
    EXPECT_EQ(answer["ok"], c.ok) << answer.dump();
    if (!c.ok) {
      // Every rejection must be a bare string, never an Error object.
      EXPECT_EQ(answer["type"], "string") << answer.dump();
    }
    if (c.contains == nullptr) {
      EXPECT_EQ(answer["value"], c.value) << answer.dump();
    } else {
      EXPECT_NE(answer["value"].get<std::string>().find(c.contains), std::string::npos) << answer.dump();
    }
  }
  // Only allowed application commands reached the handler.
  EXPECT_EQ(handler_calls_, 4);
}

TEST_F(ShellWindow, OtherOriginsAreRefusedBeforeAnyHandlerRuns) {
  ASSERT_NO_FATAL_FAILURE(start(&gui_test::startup_assets(), any_page()));
  const std::string host = std::string(lib::kRemoteInterfaceHost);
  struct Case {
    std::string page;
    bool allowed;
  };
  // Refused are another host, the remote host outside /releases/, a host that only starts with it,
  // and the http localhost form. Only the remote host under /releases/<hash>/index.html over https
  // is allowed.
  const Case cases[] = {
      {"https://elsewhere.example/", false},
      {"https://" + host + "/channels/stable.html", false},
      {"https://" + host + ".elsewhere.example/releases/0123456789abcdef0123456789abcdef01234567/index.html", false},
      {"http://zadodad-app.localhost/index.html", false},
      {"https://" + host + "/releases/0123456789abcdef0123456789abcdef01234567/index.html", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    // Loaded by show_html under each address, so the page has that origin without any network
    // request.
    show_html(c.page);
    ASSERT_EQ(window_->url(), c.page);
    const int calls = handler_calls_;
    json answer = invoke("get_app_state");
    EXPECT_EQ(answer["ok"], false);
    EXPECT_EQ(answer["type"], "string");
    if (c.allowed) {
      EXPECT_EQ(answer["value"], "test.error.failed");
      EXPECT_EQ(handler_calls_, calls + 1);
    } else {
      // A refusal must leave handler_calls_ unchanged.
      EXPECT_EQ(answer["value"], "Command get_app_state is not allowed on this page");
      EXPECT_EQ(handler_calls_, calls);
    }
    // The plugin command is gated by the same origin rule.
    EXPECT_EQ(invoke("plugin:app|version")["ok"], c.allowed);
  }
}

// Every frame can reach the channel, but only the top frame's client holds
// its token: a frame posting directly (same origin or not), and page script
// going round the client, are refused before the permission table or any
// handler sees the call.
TEST_F(ShellWindow, OnlyTheTopFramesClientCanUseTheChannel) {
  ASSERT_NO_FATAL_FAILURE(start(&gui_test::spike_assets(), any_page()));
  // Reply to a raw channel message from a caller without the client's token.
  const json refused = {{"ok", false}, {"error", "invoke.error.untrustedCaller"}};
  // The test expects each frame to post one report to the top page, carrying its origin, whether
  // it sees the bridge, and four channel replies.
  show_html(kInternal + "/frames.html", R"HTML(<!doctype html>
    <script>
      window.frameReports = [];
      addEventListener("message", (event) => frameReports.push(event.data));
    </script>
    <iframe src="zadodad-app://localhost/frame.html"></iframe>
    <iframe src="zadodad-app://elsewhere/frame.html"></iframe>)HTML");
  ASSERT_EQ(window_->url(), kInternal + "/frames.html");
  const int calls = handler_calls_;

  // Waits for both frames, one on the internal origin and one on another host of the same scheme.
  spin_until([&] { return eval("return frameReports.length;") == 2; });
  json reports = eval("return frameReports;");
  std::set<std::string> origins;
  for (const json& report : reports) {
    SCOPED_TRACE(report.dump());
    origins.insert(report["origin"].get<std::string>());
    EXPECT_EQ(report["bridge"], false);
    ASSERT_EQ(report["replies"].size(), 4u);
    for (const json& reply : report["replies"]) EXPECT_EQ(reply, refused);
  }
  EXPECT_EQ(origins, (std::set<std::string>{kInternal, "zadodad-app://elsewhere"}));

  // The top page's own script posting without the client is refused too.
  EXPECT_EQ(eval("return JSON.parse(await window.webkit.messageHandlers.zadodadInvoke.postMessage(\n"
                 "  JSON.stringify({cmd: 'plugin:app|version', args: {}})));"),
            refused);
  EXPECT_EQ(handler_calls_, calls);

  // The client itself still works on the same page.
  EXPECT_EQ(invoke("plugin:app|version"), json({{"ok", true}, {"value", "1.3.0"}}));
  EXPECT_EQ(invoke("get_app_state"), json({{"ok", false}, {"type", "string"}, {"value", "test.error.failed"}}));
  // Only get_app_state reached the handler; plugin:app|version was answered without it.
  EXPECT_EQ(handler_calls_, calls + 1);
}

// While a navigation to the internal page starts, the web view's address
// already names that page but the old document still runs: its calls are
// judged by its own origin, not by the address it is leaving for.
TEST_F(ShellWindow, ALeavingPageGetsNoRightsOfThePageItNavigatesTo) {
  std::optional<json> answer;
  bool armed = false;  // only the navigation away from the other page
  bool asked = false;
  shell::WindowHooks hooks = any_page();
  hooks.page_load = [&](shell::WebviewWindow& window, shell::PageLoadEvent event, const std::string& url) {
    // Acts once, only when the internal page's load starts after the other page was shown. The
    // script may still run in the leaving document.
    if (!armed || event != shell::PageLoadEvent::Started || url != kInternal + "/index.html" || asked) return;
    asked = true;
    shell::testing::evaluate(
        window,
        "const origin = location.origin;\n"
        "try {\n"
        "  return {origin, ok: true, value: await window.__ZADODAD_BRIDGE__.invoke('get_app_state')};\n"
        "} catch (reason) {\n"
        "  return {origin, ok: false, value: reason};\n"
        "}",
        [&](std::optional<std::string> value, std::string) { answer = value ? json::parse(*value) : json(nullptr); });
  };
  ASSERT_NO_FATAL_FAILURE(start(&gui_test::startup_assets(), std::move(hooks)));
  show_html("https://elsewhere.example/");
  armed = true;
  const int calls = handler_calls_;
  window_->navigate(kInternal + "/index.html");
  spin_until([&] { return answer.has_value(); });
  ASSERT_TRUE(asked);
  ASSERT_TRUE(answer->is_object()) << answer->dump();
  // Which document ran the script depends on timing, so both outcomes are accepted, each with its
  // own check.
  if ((*answer)["origin"] == "https://elsewhere.example") {
    EXPECT_EQ(*answer, json({{"origin", "https://elsewhere.example"},
                             {"ok", false},
                             {"value", "Command get_app_state is not allowed on this page"}}));
    EXPECT_EQ(handler_calls_, calls);
  } else {
    // The new page had already taken over: it holds the rights itself.
    EXPECT_EQ((*answer)["origin"], kInternal);
  }
}

// A page holding the bridge sends arguments nested far past the reader's
// limit: it gets the argument error, no handler sees the call, and the
// window goes on answering. (The page's own JSON.stringify gives up at some
// 45,000 levels, so 50,000 may already be refused on the page's side.)
TEST_F(ShellWindow, DeeplyNestedArgumentsAreRefusedAndTheWindowLives) {
  ASSERT_NO_FATAL_FAILURE(start(&gui_test::startup_assets()));
  const json argument_error = "Command get_app_state needs its arguments as one object";
  // The loop wraps depth minus one times starting from [], so 30,000 gives 30,000 nested arrays
  // inside the argument object.
  for (const int depth : {30'000, 50'000}) {
    SCOPED_TRACE(depth);
    json answer = eval(
        "let deep = [];\n"
        "for (let i = 1; i < " +
        std::to_string(depth) +
        "; i += 1) deep = [deep];\n"
        "try {\n"
        "  return {ok: true, value: await window.__ZADODAD_BRIDGE__.invoke('get_app_state', {deep})};\n"
        "} catch (reason) {\n"
        "  return {ok: false, value: reason};\n"
        "}");
    EXPECT_EQ(answer["ok"], false) << answer.dump();
    // The page-side serialization error is accepted only at 50,000 levels. Every other answer must
    // be the argument error.
    if (depth < 45'000 || answer["value"] != "invoke.error.unserializableArguments") {
      EXPECT_EQ(answer["value"], argument_error);
    }
    // Stays 0 across both depths, since get_app_state never reaches the handler in this loop.
    EXPECT_EQ(handler_calls_, 0);
    EXPECT_TRUE(window_->is_open());
    // The window must still answer an ordinary call after each deep one.
    EXPECT_EQ(invoke("plugin:app|version"), json({{"ok", true}, {"value", "1.3.0"}}));
  }
  // Ordinary nesting still passes the reader and reaches the handler.
  EXPECT_EQ(invoke("get_app_state", {{"shallow", {{"a", json::array({1})}}}})["value"], "test.error.failed");
}

// Without a navigation filter of its own (no set-up hook installed one), the
// window stays on the compiled-in interface.
TEST_F(ShellWindow, AWindowWithoutAFilterRefusesToLeaveTheInterface) {
  std::vector<std::string> started;
  shell::WindowHooks hooks;
  hooks.page_load = [&](shell::WebviewWindow&, shell::PageLoadEvent event, const std::string& url) {
    if (event == shell::PageLoadEvent::Started) started.push_back(url);
  };
  ASSERT_NO_FATAL_FAILURE(start(&gui_test::startup_assets(), std::move(hooks)));
  // Another host, about:blank, and another host on the internal scheme.
  for (const std::string url : {"https://elsewhere.example/", "about:blank", "zadodad-app://elsewhere/index.html"}) {
    SCOPED_TRACE(url);
    window_->navigate(url);
    // Waits for loading to stop rather than for a Finished load, since a refused navigation
    // produces none.
    spin_until([&] { return !shell::testing::is_loading(*window_); });
    EXPECT_EQ(window_->url(), kInternal + "/index.html");
  }
  // Its own pages still open.
  go(kInternal + "/next");
  EXPECT_EQ(window_->url(), kInternal + "/next");
  // Only the two internal pages ever started, so the refused navigations never began loading.
  EXPECT_EQ(started, (std::vector<std::string>{kInternal + "/index.html", kInternal + "/next"}));
}

TEST_F(ShellWindow, EventsFromAnotherThreadArriveInOrderUntilUnlistened) {
  ASSERT_NO_FATAL_FAILURE(start(&gui_test::startup_assets()));
  eval(R"JS(
    window.got = [];
    window.probes = 0;
    window.stop = await window.__ZADODAD_BRIDGE__.listen("task-progress", (event) => got.push(event.payload));
    await window.__ZADODAD_BRIDGE__.listen("probe", () => { probes += 1; });
    return true;)JS");

  // The handle is copied so the coroutine below can emit through it.
  shell::AppHandle app = app_->handle();
  std::vector<json> sent;
  // Each payload carries a closing script tag, quotes and a non-ASCII letter, so the page must
  // receive the text intact.
  for (int i = 0; i < 10; ++i) sent.push_back({{"n", i}, {"text", "</script><b>\"" + std::to_string(i) + "\"\u00e9"}});
  std::vector<int> accepted(10, 0);
  runtime::Runtime runtime;
  // block_on runs the coroutine to completion, so all ten emits are done before the checks below.
  runtime.block_on([&]() -> runtime::Awaitable<void> {
    for (int i = 0; i < 10; ++i) accepted[i] = app.emit("task-progress", sent[i]) ? 1 : 0;
    co_return;
  }());
  EXPECT_EQ(accepted, std::vector<int>(10, 1));
  spin_until([&] { return eval("return got.length;") == 10; });
  // Same order and content as sent.
  EXPECT_EQ(eval("return got;"), json(sent));

  // After unlistening nothing more arrives; the probe shows later events did.
  eval("await window.stop(); return true;");
  // Events arrive in order, so once the probe has landed this task-progress event would have
  // arrived too. got.length staying at 10 shows it was dropped.
  EXPECT_TRUE(app.emit("task-progress", {{"n", 10}}));
  EXPECT_TRUE(app.emit("probe", nullptr));
  spin_until([&] { return eval("return probes;") == 1; });
  EXPECT_EQ(eval("return got.length;"), 10);

  // A name with spaces, and an empty name, are refused: emit returns false.
  EXPECT_FALSE(app.emit("not a name", nullptr));
  EXPECT_FALSE(app.emit("", nullptr));

  // A record keeps its declared member order on the way to the page.
  eval(R"JS(
    window.keys = null;
    await window.__ZADODAD_BRIDGE__.listen("ordered", (event) => { keys = Object.keys(event.payload); });
    return true;)JS");
  // ordered_json keeps insertion order, which Object.keys on the page must reproduce.
  nlohmann::ordered_json record;
  record["taskId"] = "t";
  record["kind"] = "sync";
  record["completed"] = 1;
  EXPECT_TRUE(app.emit("ordered", record));
  spin_until([&] { return eval("return keys !== null;") == true; });
  EXPECT_EQ(eval("return keys;"), json({"taskId", "kind", "completed"}));
}

TEST_F(ShellWindow, NavigationFilterDecidesAndPageLoadHookSeesStartedAndFinished) {
  std::vector<std::pair<shell::PageLoadEvent, std::string>> loads;
  std::vector<std::string> asked;
  shell::WindowHooks hooks;
  hooks.navigation = [&](const std::string& url) {
    asked.push_back(url);
    // Any address containing /blocked is refused.
    return url.find("/blocked") == std::string::npos;
  };
  hooks.page_load = [&](shell::WebviewWindow&, shell::PageLoadEvent event, const std::string& url) {
    loads.emplace_back(event, url);
  };
  ASSERT_NO_FATAL_FAILURE(start(&gui_test::startup_assets(), std::move(hooks)));
  window_->navigate(kInternal + "/blocked");
  // Waits until the filter has been asked about /blocked before navigating on, so the refusal is
  // decided first.
  spin_until([&] { return std::find(asked.begin(), asked.end(), kInternal + "/blocked") != asked.end(); });
  go(kInternal + "/next");
  EXPECT_EQ(window_->url(), kInternal + "/next");
  using E = shell::PageLoadEvent;
  // No entries for /blocked: a refused navigation produces neither Started nor Finished.
  const std::vector<std::pair<E, std::string>> expected = {{E::Started, kInternal + "/index.html"},
                                                           {E::Finished, kInternal + "/index.html"},
                                                           {E::Started, kInternal + "/next"},
                                                           {E::Finished, kInternal + "/next"}};
  EXPECT_EQ(loads, expected);
}

// The interface's own build, served by the shell, boots and replaces the
// start-up page (its commands are unknown here, so it mounts its fallback).
TEST_F(ShellWindow, TheBuiltInterfaceMountsInTheWindow) {
  // The folder name ends with startup-dist when only the start-up page is compiled in.
  if (std::string(ZADODAD_INTERFACE_DIST).ends_with("startup-dist")) {
    GTEST_SKIP() << "web/dist was not built; only the start-up page is compiled in";
  }
  ASSERT_NO_FATAL_FAILURE(start(&lib::compiled_assets()));
  // Mounted means the root has children and the start-up status element is gone.
  spin_until([&] {
    return eval(
               "const root = document.getElementById('root');\n"
               "return !!root && root.childElementCount > 0 &&\n"
               "  !root.querySelector('[data-slot=\"frontend-startup\"]');") == true;
  });
  bool done = false;
  shell::testing::snapshot_png(*window_, std::string(GUI_OUTPUT_DIR) + "/interface.png", [&](bool ok) {
    EXPECT_TRUE(ok);
    done = true;
  });
  spin_until([&] { return done; });
}

// Appends its name to the shared log on initialize and returns an empty Status, which counts as
// success.
class NamedPlugin : public shell::Plugin {
 public:
  NamedPlugin(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
  std::string_view name() const override { return name_; }
  shell::Status initialize(shell::AppHandle&) override {
    log_->push_back(name_);
    return std::nullopt;
  }

 private:
  std::string name_;
  // Not owned; it points at the case's local log, which outlives the built app.
  std::vector<std::string>* log_;
};

TEST_F(ShellWindow, RunCallsPluginsThenSetupOnceAndReturnsTheExitCode) {
  struct Case {
    const char* name;
    // app.exit(7) makes run() return 7, and closing the only window makes it return 0.
    bool close_window;  // closing the last window ends the loop with 0
    int expected;
  };
  for (const Case& c : {Case{"exit", false, 7}, Case{"close", true, 0}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> log;
    shell::Builder builder;
    // The shared runtime the set-up's services run on, as start-up registers it.
    builder.manage(std::make_shared<runtime::Runtime>());
    builder.plugin(std::make_unique<NamedPlugin>("first", &log))
        .plugin(std::make_unique<NamedPlugin>("second", &log))
        .setup([&](shell::AppHandle& app) -> shell::Status {
          log.push_back("setup");
          // Any error status from setup_app is returned unchanged.
          if (shell::Status status = lib::setup_app(app)) return status;
          auto window = app.get_window("main");
          if (!window) return std::string("no main window");
          if (c.close_window) {
            window->close();
          } else {
            app.exit(7);
          }
          return std::nullopt;
        });
    auto built = builder.build(config_with(&gui_test::startup_assets()));
    ASSERT_TRUE(built.app) << built.error;
    EXPECT_EQ(built.app->run(), c.expected);
    // Plugins initialize in registration order, then setup runs, each exactly once.
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "setup"}));
  }
}

}  // namespace
