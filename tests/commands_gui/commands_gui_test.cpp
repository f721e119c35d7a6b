// The application's commands through the real window: the set-up hook, the
// bridge, the permission table, the gate and the router, from the
// compiled-in page and from a remote release page that is not the selected
// one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <vector>

#include "ads/ad_service.hpp"
#include "archive_backup/pending_imports.hpp"
#include "commands/invoke.hpp"
#include "commands/table.hpp"
#include "lib/app_config.hpp"
#include "app_runtime/app_runtime.hpp"
#include "lib/setup.hpp"
#include "fakes/fake_http_server.hpp"
#include "fakes/scripted_dialogs.hpp"
#include "fakes/test_certificate.hpp"
#include "http/curl_client.hpp"
#include "runtime/runtime.hpp"
#include "secure_store/memory_secret_store.hpp"
#include "shell/app.hpp"
#include "shell/testing.hpp"

namespace zadodad::commands_gui_test {
// Its address goes into the app configuration in SetUp, so the table must outlive the app.
const shell::AssetTable& startup_assets();
}  // namespace zadodad::commands_gui_test

namespace {

namespace fs = std::filesystem;
using namespace zadodad;
using nlohmann::json;
using shell::testing::spin_until;

// Each test builds a real app with the invoke handler, runs the application's setup hook with test
// services, and waits for the main window's first finished load; real_worker_ picks between a
// scripted worker in a temporary app folder and the worker built under the source tree.
class CommandsThroughTheWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // real_worker_ is set by the derived fixture's constructor, which runs before SetUp, so only
    // those tests can skip here.
    if (real_worker_ && !fs::exists(fs::path(SOURCE_DIR) / "resources" / "sidecar" / "main.cjs")) {
      GTEST_SKIP() << "resources/sidecar/main.cjs is not built (scripts/build-js)";
    }
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Named by test and process id under the GUI output folder, and removed first so files from an
    // earlier run cannot be found.
    root_ = fs::path(GUI_OUTPUT_DIR) / (std::string(info->name()) + "." + std::to_string(getpid()));
    fs::remove_all(root_);
    // The worker is the scripted stand-in; it starts at the first request.
    const fs::path resources = root_ / "app" / "resources";
    fs::create_directories(resources / "runtime");
    fs::create_directories(resources / "sidecar");
    // A link to the node executable and the scripted worker copied as main.cjs give root_/app the
    // resources layout the sidecar manager is started from below.
    fs::create_symlink(NODE_EXECUTABLE, resources / "runtime" / "node");
    fs::copy_file(fs::path(SIDECAR_FAKES) / "scripted_worker.cjs", resources / "sidecar" / "main.cjs");
    std::ofstream(resources / "sidecar" / "database-worker.cjs") << "'use strict';\n";
    for (const char* dir : {"data", "config", "cache"}) fs::create_directories(root_ / dir);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);

    // The application's own configuration built with the compiled update key, with only its assets
    // swapped for the test page.
    shell::AppConfig config = lib::build_app_config(lib::compiled_update_public_key());
    config.assets = &commands_gui_test::startup_assets();
    shell::Builder builder;
    // The same runtime is managed by the app and handed to the sidecar factories below.
    builder.manage(runtime_);
    builder.manage(std::make_shared<archive_backup::ArchiveBackupRuntime>());
    // The invoke handler is what carries the page's bridge calls into the commands.
    builder.invoke_handler(commands::make_invoke_handler());
    auto built = builder.build(std::move(config));
    // build reports failure through error rather than by throwing, and SetUp stops here when no
    // app was made.
    ASSERT_TRUE(built.app) << built.error;
    app_ = std::move(built.app);

    lib::SetupServices services = lib::default_setup_services();
    if (real_worker_) {
      // The real worker built into the source folder's resources/, its
      // progress handed to the page as the application does.
      services.create_sidecar = [this](
                                    const shell::AppHandle& app,
                                    const fs::path& database) -> support::Result<sidecar::SidecarManager, std::string> {
        // Weak so the sink does not keep the app core alive; once the core is gone, emitting and
        // posting to the main thread report false.
        std::weak_ptr<shell::detail::AppCore> weak = app.core();
        auto sink = std::make_shared<sidecar::EmitterEventSink>(
            [weak](std::string_view event, const support::OrderedJson& payload) {
              auto core = weak.lock();
              return core && shell::AppHandle(core).emit(event, payload);
            },
            [weak](std::function<void()> task) {
              auto core = weak.lock();
              return core && shell::AppHandle(core).run_on_main_thread(std::move(task));
            });
        // The source folder is the worker root here, so its resources/sidecar/main.cjs is the file
        // checked at the top of SetUp.
        auto made = sidecar::SidecarManager::create(*runtime_, fs::path(SOURCE_DIR), database, std::move(sink));
        // Creation failures are mapped to the string error that setup expects.
        if (!made.ok()) return support::fail(sidecar::map_sidecar_error(made.error()));
        return std::move(made).value();
      };
    } else {
      services.create_sidecar = [this](
                                    const shell::AppHandle&,
                                    const fs::path& database) -> support::Result<sidecar::SidecarManager, std::string> {
        // The scripted worker gets no event sink.
        auto made = sidecar::SidecarManager::create(*runtime_, root_ / "app", database, nullptr);
        if (!made.ok()) return support::fail(sidecar::map_sidecar_error(made.error()));
        return std::move(made).value();
      };
    }
    // Secrets are kept in memory so no test touches the desktop's real secret store.
    services.create_secret_store = [] { return std::make_shared<secure_store::testing::MemorySecretStore>(); };
    // The test shows a page of a release that is not the selected one, which
    // the real navigation filter refuses to load; this window loads anything.
    services.create_window = [this](const shell::AppHandle& app, const shell::WindowConfig& record,
                                    shell::WindowHooks) {
      // The hooks setup passes in are ignored and replaced by these two.
      shell::WindowHooks hooks;
      hooks.navigation = [](const std::string&) { return true; };
      hooks.page_load = [this](shell::WebviewWindow&, shell::PageLoadEvent event, const std::string&) {
        // Counts finished loads so a test can note the count and wait for the next one.
        if (event == shell::PageLoadEvent::Finished) ++finished_;
      };
      return app.create_window(record, std::move(hooks));
    };
    shell::AppHandle handle = app_->handle();
    // run_setup answers nullopt on success and an error otherwise; any error fails SetUp.
    ASSERT_EQ(lib::run_setup(handle, services), std::nullopt);
    window_ = handle.get_window("main");
    ASSERT_TRUE(window_);
    // Evaluations only start once the first page has finished loading.
    spin_until([&] { return finished_ >= 1; });
  }

  void TearDown() override {
    // The window handle goes before the app, and the folder is removed with the non-throwing
    // overload so a busy file cannot fail teardown.
    window_.reset();
    app_.reset();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Runs a script body in the page and parses the JSON text it returns; on failure it records a
  // test failure and returns a null json.
  json eval(const std::string& body) {
    std::string error;
    std::optional<std::string> result = shell::testing::evaluate_and_wait(*window_, body, &error);
    EXPECT_TRUE(result.has_value()) << error;
    return result ? json::parse(*result) : json();
  }

  // {"ok": true, "value": …} or {"ok": false, "value": the rejection}
  json invoke(const std::string& command, const json& args = json::object()) {
    // The command name is JSON-encoded so it stays one string literal, and the arguments are
    // inserted as JSON text, which the page reads as an object literal.
    return eval("try {\n  return {ok: true, value: await window.__ZADODAD_BRIDGE__.invoke(" + json(command).dump() +
                ", " + args.dump() + ")};\n} catch (reason) {\n  return {ok: false, value: reason};\n}");
  }

  // ASSERT in a helper only returns from the helper, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  void accept_agreement() {
    json state = invoke("get_agreement_state", {{"locale", "en"}});
    ASSERT_EQ(state["ok"], true) << state.dump();
    json accepted = invoke("accept_agreement", {{"locale", "en"},
                                                {"version", state["value"]["document"]["version"]},
                                                {"documentHash", state["value"]["documentHash"]}});
    ASSERT_EQ(accepted["ok"], true) << accepted.dump();
  }

  // A request straight to the worker, past the commands (the stand-in's
  // "test.*" operations), waited for while the main loop runs.
  json worker_request(const std::string& operation, const json& payload = json::object()) {
    // The sidecar manager is reached through the AppRuntime state that setup put on the app.
    auto shared = app_->handle().try_state<app_runtime::AppRuntime>();
    EXPECT_TRUE(shared);
    if (!shared) return json();
    auto promise = std::make_shared<std::promise<sidecar::SidecarReply>>();
    auto future = promise->get_future();
    // Every argument is taken by value because the coroutine runs on the runtime after this call's
    // locals may be gone; the promise is shared for the same reason.
    runtime_->spawn([](sidecar::SidecarManager bridge, std::string id, std::string operation, json payload,
                       std::shared_ptr<std::promise<sidecar::SidecarReply>> done) -> runtime::Awaitable<void> {
      done->set_value(co_await bridge.send_request(std::move(id), std::move(operation), std::move(payload)));
    }(shared->sidecar, "test-request-" + std::to_string(++worker_requests_), operation, payload, promise));
    spin_until([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    auto reply = future.get();
    // On failure the operation and the reply's error key are printed.
    EXPECT_TRUE(reply.ok()) << operation << ": " << (reply.ok() ? "" : std::string(reply.error().key()));
    return reply.ok() ? reply.value() : json();
  }

  // Every line the worker has read, parsed.
  std::vector<json> worker_lines() {
    std::vector<json> lines;
    // test.received answers with an array of strings, each a raw line the worker read, parsed one
    // by one here.
    for (const auto& line : worker_request("test.received")) lines.push_back(json::parse(line.get<std::string>()));
    return lines;
  }

  // The reply's JSON text as the page received it, members in their order.
  std::string reply_text(const std::string& command) {
    return eval("return JSON.stringify(await window.__ZADODAD_BRIDGE__.invoke(" + json(command).dump() + "));")
        .get<std::string>();
  }

  bool real_worker_ = false;
  fs::path root_;
  std::shared_ptr<runtime::Runtime> runtime_ = std::make_shared<runtime::Runtime>();
  std::unique_ptr<shell::App> app_;
  std::optional<shell::WebviewWindow> window_;
  // Raised only by the page-load hook.
  int finished_ = 0;
  // Raised once per request to build unique request ids.
  int worker_requests_ = 0;
};

TEST_F(CommandsThroughTheWindow, TheCompiledInPageReachesTheBodies) {
  EXPECT_EQ(window_->url(), "zadodad-app://localhost/index.html");

  json state = invoke("get_agreement_state", {{"locale", "en"}});
  ASSERT_EQ(state["ok"], true) << state.dump();
  EXPECT_EQ(state["value"]["accepted"], false);
  // Before acceptance the gate refuses get_app_state with the agreement key while agreement state
  // reads.
  EXPECT_EQ(invoke("get_app_state"), (json{{"ok", false}, {"value", "agreement.error.required"}}));
  // A number for locale is refused by argument reading, whose message names the type expected and
  // the one found.
  EXPECT_EQ(
      invoke("get_agreement_state", {{"locale", 5}}),
      (json{{"ok", false},
            {"value", "invalid args `locale` for command `get_agreement_state`: expected a string, found number"}}));

  json accepted = invoke("accept_agreement", {{"locale", "en"},
                                              {"version", state["value"]["document"]["version"]},
                                              {"documentHash", state["value"]["documentHash"]}});
  ASSERT_EQ(accepted["ok"], true) << accepted.dump();
  EXPECT_EQ(accepted["value"]["accepted"], true);
  // Nothing has been stored in the fresh config folder, so preferences read as null.
  EXPECT_EQ(invoke("get_app_preferences"), (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(reply_text("read_frontend_presentation"), R"({"entries":[],"initialized":false})");
  EXPECT_EQ(reply_text("get_frontend_context"),
            R"({"mode":"bundled","bridgeVersion":1,"appVersion":"1.3.0",)"
            R"("features":{"instagram":false,"discovery":true,"insights":true,"replies":true}})");
  // A name with wrong case gets the refusal text below instead of an error key.
  EXPECT_EQ(invoke("Get_app_preferences"),
            (json{{"ok", false}, {"value", "Command Get_app_preferences is not allowed on this page"}}));
}

TEST_F(CommandsThroughTheWindow, ThePageReachesTheWorkerThroughItsCommands) {
  ASSERT_NO_FATAL_FAILURE(accept_agreement());
  const json jobs = json::array({{{"id", "job-1"}, {"phase", "scripted"}}});
  worker_request("test.set_jobs", jobs);
  // The jobs set on the worker come back unchanged through sidecar_request.
  EXPECT_EQ(invoke("sidecar_request",
                   {{"requestId", "relay-jobs"}, {"operation", "archive.sync_jobs"}, {"payload", json::object()}}),
            (json{{"ok", true}, {"value", jobs}}));
  worker_request("test.set_jobs", json::array());
  // The worker is told to answer list_accounts with an empty list; with no jobs either,
  // get_app_state's reply has two empty arrays.
  worker_request("test.script", {{"archive.list_accounts", {{"ok", true}, {"result", json::array()}}}});
  EXPECT_EQ(reply_text("get_app_state"), R"({"accounts":[],"syncJobs":[]})");

  // Reserved and internal operations are refused before the bridge.
  int refused = 0;
  // The bare prefix internal. is refused as well as a full internal name and a reserved archive
  // operation.
  for (const char* operation : {"archive.export_backup", "internal.account_context", "internal."}) {
    // refused++ gives each refused call its own request id.
    EXPECT_EQ(invoke("sidecar_request", {{"requestId", std::string("relay-refused-") + std::to_string(refused++)},
                                         {"operation", operation},
                                         {"payload", {{"accountId", "a"}}}}),
              (json{{"ok", false}, {"value", "native.error.sidecarProtocol"}}))
        << operation;
  }
  // The worker's log holds only test operations and the two relayed ones, so none of the refused
  // operations reached it.
  for (const auto& line : worker_lines()) {
    const std::string operation = line.value("operation", "");
    EXPECT_TRUE(operation.rfind("test.", 0) == 0 || operation == "archive.sync_jobs" ||
                operation == "archive.list_accounts")
        << line.dump();
  }

  // A request the worker leaves pending, then its cancel.
  eval(
      "window.pendingReply = window.__ZADODAD_BRIDGE__.invoke('sidecar_request', {requestId: 'r-pending', "
      "operation: 'archive.sync_jobs', payload: {silent: true}}); return null;");
  // Fetches the worker's log afresh on each call, so the waits below poll until a matching line
  // appears.
  const auto has_line = [&](const std::function<bool(const json&)>& match) {
    for (const auto& line : worker_lines()) {
      if (match(line)) return true;
    }
    return false;
  };
  // The cancel is sent only after the worker has read the request, so it cannot overtake it.
  spin_until([&] { return has_line([](const json& line) { return line.value("id", "") == "r-pending"; }); });
  // The cancel is answered at once with null, while the pending request stays open.
  EXPECT_EQ(invoke("cancel_sidecar_request", {{"requestId", "r-pending"}}), (json{{"ok", true}, {"value", nullptr}}));
  spin_until([&] {
    return has_line(
        [](const json& line) { return line.value("type", "") == "cancel" && line.value("id", "") == "r-pending"; });
  });
  // The request still ends by the worker's answer.
  worker_request("test.late", {{"answer", "r-pending"}});
  EXPECT_EQ(eval("return await window.pendingReply;"), "late");
}

// A stand-in for the desktop's opener that only records.
class RecordingOpener final : public shell::Opener {
 public:
  // Records the URL and reports success by returning nullopt.
  std::optional<std::string> open_url(const std::string& url) override {
    opened.push_back(url);
    return std::nullopt;
  }
  // Records the folder as a string in the same log as URLs.
  std::optional<std::string> open_folder(const fs::path& folder) override {
    opened.push_back(folder.string());
    return std::nullopt;
  }
  // Every URL and folder handed over, in call order.
  std::vector<std::string> opened;
};

TEST_F(CommandsThroughTheWindow, TheDefaultFolderCommandsReachTheDialogsAndTheOpener) {
  const fs::path home = root_ / "home";
  fs::create_directories(home / "Desktop");
  fs::create_directories(home / "Exports");
  // HOME points at a scratch home with a Desktop, so the default folder resolves there.
  setenv("HOME", home.c_str(), 1);
  shell::AppHandle app = app_->handle();

  // Allowed before the agreement; with no stored choice the custom path is null and the scratch
  // Desktop is the default.
  EXPECT_EQ(reply_text("get_default_folder"),
            R"({"platform":"other","desktopPath":")" + (home / "Desktop").string() +
                R"(","customPath":null,"customAvailable":false,"desktopCloudService":null,"customCloudService":null})");
  ASSERT_NO_FATAL_FAILURE(accept_agreement());

  // The real folder chooser opens on the Desktop; the folder chosen in it is stored.
  eval("window.picked = window.__ZADODAD_BRIDGE__.invoke('pick_default_folder', {}); return true;");
  // The chooser opens while the command is still pending, so the test waits until its start folder
  // is the Desktop before answering it.
  spin_until([&] { return shell::testing::dialog_folder(app) == home / "Desktop"; });
  ASSERT_TRUE(shell::testing::accept_file_dialog(app, home / "Exports"));
  json picked = eval("return await window.picked;");
  EXPECT_EQ(picked["customPath"], (home / "Exports").string()) << picked.dump();
  EXPECT_EQ(picked["customAvailable"], true);
  // The choice is stored under the config folder and the bundle identifier as a JSON object with a
  // single path member.
  std::ifstream stored(root_ / "config" / lib::kBundleIdentifier / "default-folder.json");
  std::string text((std::istreambuf_iterator<char>(stored)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, R"({"path":")" + (home / "Exports").string() + R"("})");

  // The folder the dialogs start in goes to the opener.
  auto recording = std::make_unique<RecordingOpener>();
  RecordingOpener* opener = recording.get();
  // replace_opener returns the previous opener, which is put back at the end of the test.
  auto previous = shell::testing::replace_opener(app, std::move(recording));
  EXPECT_EQ(invoke("open_default_folder"), (json{{"ok", true}, {"value", nullptr}}));
  // The folder opened is the chosen Exports folder, not the Desktop.
  EXPECT_EQ(opener->opened, std::vector<std::string>{(home / "Exports").string()});
  shell::testing::replace_opener(app, std::move(previous));
}

TEST_F(CommandsThroughTheWindow, APageOfAnotherReleaseIsRefusedEveryCommand) {
  // A page on the remote host under a release id that is not the selected one.
  const std::string page = "https://" + std::string(lib::kRemoteInterfaceHost) +
                           "/releases/0123456789abcdef0123456789abcdef01234567/index.html";
  const int before = finished_;
  // load_html replaces the page, and the count taken before is used to wait for this load to
  // finish.
  shell::testing::load_html(*window_, "<!doctype html><p>another release</p>", page);
  spin_until([&] { return finished_ > before; });
  ASSERT_EQ(window_->url(), page);
  // The calls carry no arguments, so getting the origin key instead of an argument refusal shows
  // the origin is checked first, for every name in the table.
  for (const auto& name : commands::command_names()) {
    EXPECT_EQ(invoke(name), (json{{"ok", false}, {"value", "frontend.delivery.untrustedOrigin"}})) << name;
  }
  // The shell's own commands are outside the gate.
  EXPECT_EQ(invoke("plugin:app|version"), (json{{"ok", true}, {"value", "1.3.0"}}));
}

TEST_F(CommandsThroughTheWindow, OriginalPostsAndPromotionsOpenOnlyWhatTheCoreChecked) {
  ASSERT_NO_FATAL_FAILURE(accept_agreement());
  auto recording = std::make_unique<RecordingOpener>();
  RecordingOpener* opener = recording.get();
  // The previous opener returned here is dropped; the recording one stays for the rest of the
  // test.
  shell::testing::replace_opener(app_->handle(), std::move(recording));

  // An address on a host other than the one the core accepts is refused.
  EXPECT_EQ(invoke("open_original", {{"url", "https://threads.example.com/@a/post/1"}}),
            (json{{"ok", false}, {"value", "archive.error.invalidOriginal"}}));
  // Scheme and host are matched without regard to case and lowercased in the URL handed to the
  // opener, while the path keeps its case.
  EXPECT_EQ(invoke("open_original", {{"url", "HTTPS://WWW.Threads.net/@a/post/C1"}}),
            (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(opener->opened, std::vector<std::string>{"https://www.threads.net/@a/post/C1"});
  // The same out-of-range occurrence is refused through the bridge as it is by the router.
  EXPECT_EQ(
      invoke("fetch_zadodad_ad", {{"slot", "zadodadArchive"}, {"occurrence", 256}, {"locale", "en"}}),
      (json{{"ok", false},
            {"value", "invalid args `occurrence` for command `fetch_zadodad_ad`: expected an integer from 0 to 255"}}));

  // The promotions service is a loopback fake here; the application's own
  // service is swapped for one that trusts the fake's certificate.
  auto tls = test_fakes::TestCertificate::generate();
  auto server = test_fakes::FakeHttpServer::start_https(tls);
  const std::string id = "0b5c3d1e-2f40-4a8b-9c7d-6e5f4a3b2c1d";
  const std::string delivery = "7d2f1c3b-4a5e-4f60-8b9c-0d1e2f3a4b5c";
  const std::string promotion =
      R"({"id":")" + id + R"(","deliveryId":")" + delivery +
      R"(","partnerName":"Partner","title":"Title","description":"",)"
      R"("imageUrl":"https://images.example.com/a.png","ctaUrl":"https://example.com:443/go",)"
      R"("ctaLabel":"Go"})";
  server->route("GET", std::string(ads::kAdSlotPath), test_fakes::Script::ok(promotion, "application/json"));
  server->route("POST", std::string(ads::kEventPathPrefix) + id + "/impression", test_fakes::Script::status_only(204));
  http::CurlClientOptions options;
  options.ca_file = tls.ca_file();
  auto shared = app_->handle().try_state<app_runtime::AppRuntime>();
  ASSERT_TRUE(shared);
  shared->ads =
      ads::AdService::create(std::make_shared<http::CurlHttpClient>(runtime_->blocking(), options), server->url(""))
          .value();

  // A promotion that has not been fetched yet cannot be opened.
  EXPECT_EQ(invoke("open_zadodad_ad", {{"promotionId", id}}),
            (json{{"ok", false}, {"value", "promotion.error.unavailable"}}));
  // The promotion comes back as identical text, so its members and their order pass through
  // unchanged.
  EXPECT_EQ(eval("return JSON.stringify(await window.__ZADODAD_BRIDGE__.invoke('fetch_zadodad_ad', "
                 "{slot: 'zadodadSearch', occurrence: 2, locale: 'ko'}));"),
            promotion);
  // Two identical impressions both answer null, yet the server sees only one POST, so the repeat
  // is not sent.
  EXPECT_EQ(invoke("track_zadodad_ad", {{"promotionId", id}, {"deliveryId", delivery}, {"event", "impression"}}),
            (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(invoke("track_zadodad_ad", {{"promotionId", id}, {"deliveryId", delivery}, {"event", "impression"}}),
            (json{{"ok", true}, {"value", nullptr}}));
  // Once fetched, the promotion opens; the opener gets its call-to-action URL with the default
  // port 443 removed.
  EXPECT_EQ(invoke("open_zadodad_ad", {{"promotionId", id}}), (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(opener->opened.back(), "https://example.com/go");
  EXPECT_EQ(server->hits("POST", std::string(ads::kEventPathPrefix) + id + "/impression"), 1u);
  ASSERT_FALSE(server->requests().empty());
  // Slot and occurrence travel as one query value joined by a colon, which is percent-encoded.
  EXPECT_EQ(server->requests().front().query, "application=zadodad&slot=zadodadSearch%3A2&locale=ko");
}

// This platform has no installer images: a valid copy runs the whole
// preparation (lock, folders, the user id through the real runner) and
// finds nothing to do, so nothing is shown or written.
TEST_F(CommandsThroughTheWindow, OfferInstallerCleanupFindsNothingToDoHere) {
  ASSERT_NO_FATAL_FAILURE(accept_agreement());
  // A complete, distinct set of dialog texts, which the command accepts.
  const json copy = {{"title", "Move the installer to the Trash?"},
                     {"message",
                      "Zadodad is installed. Eject the installation disk and move its installer file to "
                      "the Trash? Your app and saved archive will stay where they are."},
                     {"moveToTrash", "Move to Trash"},
                     {"keep", "Keep"},
                     {"runningFromImageTitle", "Install Zadodad first"},
                     {"runningFromImageMessage", "Drag Zadodad to Applications, then open it from there."},
                     {"acknowledge", "OK"}};
  EXPECT_EQ(invoke("offer_installer_cleanup", {{"copy", copy}}), (json{{"ok", true}, {"value", nullptr}}));
  // Giving keep the same text as moveToTrash makes the copy ambiguous, and the body refuses it
  // with its own message.
  json ambiguous = copy;
  ambiguous["keep"] = "Move to Trash";
  EXPECT_EQ(invoke("offer_installer_cleanup", {{"copy", ambiguous}}),
            (json{{"ok", false}, {"value", "Installer dialog copy is empty, too long or ambiguous"}}));
  // A plain string where a record is expected fails argument reading.
  EXPECT_EQ(invoke("offer_installer_cleanup", {{"copy", "Move it"}}),
            (json{{"ok", false},
                  {"value",
                   "invalid args `copy` for command `offer_installer_cleanup`: invalid type: expected "
                   "struct InstallerCleanupCopy, found string"}}));
  // No state file and no temporary one anywhere under the folders.
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    // No file or folder name anywhere under the test root may contain installer-cleanup.
    EXPECT_EQ(entry.path().filename().string().find("installer-cleanup"), std::string::npos) << entry.path();
  }
}

}  // namespace

// The same window with the real archive worker and a scripted dialog host.
class FileCommandsThroughTheWindow : public CommandsThroughTheWindow {
 protected:
  // Set in the constructor so SetUp, which runs afterwards, starts the real worker and skips when
  // it is not built.
  FileCommandsThroughTheWindow() { real_worker_ = true; }
};

TEST_F(FileCommandsThroughTheWindow, BackupAndCsvFilesMakeTheRoundTripThroughTheRealWorker) {
  const fs::path home = root_ / "home";
  fs::create_directories(home / "Desktop");
  fs::create_directories(home / "Exports");
  setenv("HOME", home.c_str(), 1);
  shell::AppHandle app = app_->handle();
  // The raw pointer keeps scripting and inspecting the dialogs after their ownership passes to the
  // app.
  auto scripted = std::make_unique<zadodad::testing::ScriptedDialogs>();
  zadodad::testing::ScriptedDialogs* dialogs = scripted.get();
  shell::testing::replace_dialogs(app, std::move(scripted));
  // A listener collects every task-progress payload in the page, registered before any file
  // operation starts.
  eval(
      "window.progress = [];\n"
      "await window.__ZADODAD_BRIDGE__.listen('task-progress', (event) => window.progress.push(event.payload));\n"
      "return true;");
  // Texts for the cloud-folder warning, including a name for each cloud service kind.
  const json copy = {{"title", "Cloud folder"},
                     {"message", "{service} syncs this folder."},
                     {"chooseAnother", "Choose another"},
                     {"saveAnyway", "Save anyway"},
                     {"cancel", "Cancel"},
                     {"serviceNames",
                      {{"icloudDrive", "iCloud Drive"},
                       {"oneDrive", "OneDrive"},
                       {"dropbox", "Dropbox"},
                       {"googleDrive", "Google Drive"},
                       {"other", "a cloud service"}}}};

  // A backup can be taken before the agreement; reading one back needs it.
  const fs::path backup = home / "Exports" / "zadodad.backup.json";
  // Each dialog's answer is scripted just before the command that shows it.
  dialogs->script({shell::PathChoice(backup)});
  json exported = invoke("export_archive_backup", {{"cloudWarning", copy}});
  ASSERT_EQ(exported["ok"], true) << exported.dump();
  EXPECT_EQ(exported["value"]["path"], backup.string());
  EXPECT_TRUE(fs::is_regular_file(backup));
  // Reading a backup back is refused by the gate until the agreement is accepted.
  EXPECT_EQ(invoke("preview_archive_backup_import"), (json{{"ok", false}, {"value", "agreement.error.required"}}));
  ASSERT_NO_FATAL_FAILURE(accept_agreement());

  dialogs->script({shell::PathChoice(backup)});
  json preview = invoke("preview_archive_backup_import");
  ASSERT_EQ(preview["ok"], true) << preview.dump();
  // The preview answer has exactly two members, the import id and the preview.
  ASSERT_EQ(preview["value"].size(), 2u) << preview.dump();
  const std::string import_id = preview["value"]["importId"].get<std::string>();
  EXPECT_EQ(preview["value"]["preview"]["checksum"].get<std::string>().size(), 64u);
  EXPECT_EQ(preview["value"]["preview"]["partCount"], 1);
  json applied = invoke("apply_archive_backup_import", {{"importId", import_id}});
  EXPECT_EQ(applied["ok"], true) << applied.dump();
  // An import id is used once; applying it again answers importExpired.
  EXPECT_EQ(invoke("apply_archive_backup_import", {{"importId", import_id}}),
            (json{{"ok", false}, {"value", "archive.error.importExpired"}}));

  const fs::path csv = home / "Exports" / "zadodad.csv";
  // Two answers: the save path for the export, then the same file for the import preview.
  dialogs->script({shell::PathChoice(csv), shell::PathChoice(csv)});
  json csv_export =
      invoke("export_archive_csv",
             {{"requestId", "6f1c2a4e-0b1d-4c55-9a77-1e2f3a4b5c6d"},
              {"request", {{"filter", nullptr}, {"timezone", "UTC"}, {"sort", "newest"}, {"grouping", "all"}}},
              {"cloudWarning", copy}});
  ASSERT_EQ(csv_export["ok"], true) << csv_export.dump();
  EXPECT_TRUE(fs::is_regular_file(csv));
  json csv_preview = invoke("preview_archive_csv_import", {{"requestId", "7a2d3b5f-1c2e-4d66-8b88-2f3a4b5c6d7e"}});
  ASSERT_EQ(csv_preview["ok"], true) << csv_preview.dump();
  // The CSV import is applied by relaying csv.apply_import through sidecar_request, which lets
  // this operation through.
  json csv_applied = invoke("sidecar_request", {{"requestId", "8b3e4c60-2d3f-4e77-9c99-3a4b5c6d7e8f"},
                                                {"operation", "csv.apply_import"},
                                                {"payload", {{"importId", csv_preview["value"]["importId"]}}}});
  EXPECT_EQ(csv_applied["ok"], true) << csv_applied.dump();

  // The interface cannot name a file for the worker itself.
  const fs::path never = home / "Exports" / "relayed.backup.json";
  // A relayed export_backup naming its own path is refused, so the page cannot have the worker
  // write to a path it chose, and no file appears.
  EXPECT_EQ(invoke("sidecar_request", {{"requestId", "relay-backup-1"},
                                       {"operation", "archive.export_backup"},
                                       {"payload", {{"path", never.string()}}}}),
            (json{{"ok", false}, {"value", "native.error.sidecarProtocol"}}));
  EXPECT_FALSE(fs::exists(never));

  // Four dialogs in order, each starting in the Desktop, and none shown without a scripted answer.
  EXPECT_EQ(dialogs->kinds(), (std::vector<std::string>{"save", "open", "save", "open"}));
  for (const auto& shown : dialogs->shown()) EXPECT_EQ(shown.start_folder, home / "Desktop") << shown.kind;
  EXPECT_EQ(dialogs->unscripted(), 0u);
  // Each file kind's progress reached the page, through to its end.
  spin_until([&] {
    // Progress may arrive after the commands have answered, so the page is polled until each of
    // the four file kinds has a completed event.
    return eval(
               "return [...new Set(window.progress.filter((p) => p.phase === 'completed').map((p) => p.kind))]"
               ".sort();") == json{"backup-export", "backup-import", "csv-export", "csv-import"};
  });
}
