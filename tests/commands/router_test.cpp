// The router: exact names, arguments read before any body, main-thread
// bodies inline, task bodies on the runtime, not-built bodies, and the
// bodies built so far end to end on a scratch configuration folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "commands/headless_app.hpp"
#include "commands/router.hpp"
#include "fakes/recording_opener.hpp"
#include "runtime/runtime.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zadodad;
using namespace zadodad::commands;
using support::Json;
using support::OrderedJson;

// What one routed call produced: whether the router took the name, whether the answer was already
// there when route returned, the answer itself and the thread that delivered it.
struct Outcome {
  bool routed = false;
  bool answered_inline = false;
  std::optional<CommandResult> answer;
  std::thread::id answered_on;
};

// Each test gets its own scratch folder and a headless app that manages one runtime, with the XDG
// config and data variables pointed inside that folder.
class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep separate tests and parallel runs apart, and the folder is
    // wiped first so files left by an earlier crashed run cannot be found.
    root_ = fs::temp_directory_path() / ("zadodad-router-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    // Set before the app is built, so the directories the app reads from the environment fall
    // under the scratch root instead of the user's home.
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    shell::AppConfig config;
    config.identifier = "com.dirozuvo.zadodad.app";
    app_ = zadodad::testing::headless_app(std::move(config));
    // The runtime is put into the app's managed state; it is shared by the fixture, which shuts it
    // down itself in TearDown.
    app_->manage(runtime_);
  }

  void TearDown() override {
    // The app is dropped before the runtime is shut down, and only then is the scratch folder
    // removed.
    app_.reset();
    runtime_->shutdown();
    fs::remove_all(root_);
  }

  // Routes one call and catches its answer through a promise, together with the thread the answer
  // callback ran on; a refused name leaves routed false and the future is never waited on.
  Outcome call(const Router& router, const std::string& name, Json args = Json::object()) {
    // Held by shared pointer because the answer callback is moved into the call and may run after
    // this frame on another thread.
    auto promise = std::make_shared<std::promise<std::pair<CommandResult, std::thread::id>>>();
    auto future = promise->get_future();
    CommandCall call;
    call.command = name;
    call.args = std::move(args);
    call.page_url = "zadodad-app://localhost/index.html";
    call.answer = [promise](CommandResult result) {
      promise->set_value({std::move(result), std::this_thread::get_id()});
    };
    Outcome outcome;
    outcome.routed = router.route(*app_, std::move(call));
    // A zero-length wait taken right after route returns, so true means the body had already
    // answered on the calling thread.
    outcome.answered_inline = future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    if (outcome.routed) {
      // Ten seconds bounds how long a task body may take before the failure is reported with the
      // command's name.
      EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready) << name;
      auto [result, thread] = future.get();
      outcome.answer = std::move(result);
      outcome.answered_on = thread;
    }
    return outcome;
  }

  // The error key of a failed answer, or a readable placeholder when there was no answer or it
  // succeeded, so a mismatch prints something useful.
  static std::string refusal(const Outcome& outcome) {
    return outcome.answer && !outcome.answer->ok() ? outcome.answer->error() : std::string("(no refusal)");
  }

  fs::path root_;
  std::shared_ptr<runtime::Runtime> runtime_ = std::make_shared<runtime::Runtime>();
  // Optional so TearDown can drop the app explicitly and a test can replace it with one built
  // around another opener.
  std::optional<shell::AppHandle> app_;
};

TEST_F(RouterTest, MatchesNamesExactlyAndCaseSensitively) {
  Router router(command_table(), landed_bodies());
  // Only the exact lowercase name routes: changed case, a trailing space, camel case, the empty
  // name and a shell plugin name all come back unrouted.
  for (const char* name :
       {"Get_app_state", "GET_APP_STATE", "get_app_state ", "getAppState", "", "plugin:app|version"}) {
    EXPECT_FALSE(call(router, name).routed) << name;
  }
  EXPECT_TRUE(call(router, "get_app_state").routed);
}

TEST_F(RouterTest, ACommandWhoseBodyIsNotBuiltAnswersTheGenericKey) {
  Router router(command_table(), landed_bodies());
  for (const auto& spec : command_table().commands) {
    // Only rows without a body and without arguments are called, because call sends an empty
    // argument object that argument reading would refuse before any body.
    if (spec.body || !spec.args.empty()) continue;
    Outcome outcome = call(router, spec.name);
    EXPECT_EQ(refusal(outcome), "common.error.unexpected") << spec.name;
  }
}

TEST_F(RouterTest, RunsMainThreadBodiesInlineAndTasksOnTheRuntime) {
  BodyRegistry bodies;
  std::thread::id main_body_thread;
  // Records the body's thread so the test can show main-thread bodies run on the caller of route,
  // here the test thread.
  bodies.add_main_thread("get_first_use_tour_state", [&](CommandContext&) -> CommandResult {
    main_body_thread = std::this_thread::get_id();
    // Members deliberately out of alphabetical order: the dump below shows the answer keeps
    // insertion order.
    return OrderedJson{{"z", 1}, {"a", 2}};
  });
  // The context is taken by value, so the coroutine frame owns its copy once route has returned.
  bodies.add_task("get_app_state", [](CommandContext) -> runtime::Awaitable<CommandResult> {
    co_return OrderedJson{{"accounts", Json::array()}, {"syncJobs", Json::array()}};
  });
  Router router(command_table(), std::move(bodies));

  Outcome inline_call = call(router, "get_first_use_tour_state");
  // The answer was ready the moment route returned, so the main-thread body ran inside route.
  EXPECT_TRUE(inline_call.answered_inline);
  EXPECT_EQ(main_body_thread, std::this_thread::get_id());
  ASSERT_TRUE(inline_call.answer && inline_call.answer->ok());
  EXPECT_EQ(inline_call.answer->value().dump(), R"({"z":1,"a":2})") << "records keep their member order";

  Outcome task = call(router, "get_app_state");
  ASSERT_TRUE(task.answer && task.answer->ok());
  // The task body's answer arrived on a runtime thread, not the test thread.
  EXPECT_NE(task.answered_on, std::this_thread::get_id());
  EXPECT_EQ(task.answer->value().dump(), R"({"accounts":[],"syncJobs":[]})");
}

TEST_F(RouterTest, RefusesBadArgumentsBeforeAnyBodyRuns) {
  BodyRegistry bodies;
  int runs = 0;
  Json seen;
  // Counts runs and keeps the read arguments, so the test can show refused calls never reach the
  // body and compare two accepted calls.
  bodies.add_task("fetch_zadodad_ad", [&](CommandContext context) -> runtime::Awaitable<CommandResult> {
    ++runs;
    seen = context.args.values();
    co_return OrderedJson(nullptr);
  });
  Router router(command_table(), std::move(bodies));

  // 256 is one past the range the refusal names, 0 to 255, and is refused inline before the body.
  Outcome bad = call(router, "fetch_zadodad_ad", {{"slot", "zadodadArchive"}, {"occurrence", 256}, {"locale", "ko"}});
  EXPECT_TRUE(bad.answered_inline);
  EXPECT_EQ(refusal(bad),
            "invalid args `occurrence` for command `fetch_zadodad_ad`: expected an integer from 0 to 255");
  // With occurrence absent and locale missing, only locale is named, so occurrence is optional and
  // locale is required.
  Outcome missing = call(router, "fetch_zadodad_ad", {{"slot", "zadodadArchive"}});
  EXPECT_EQ(refusal(missing), "invalid args `locale` for command `fetch_zadodad_ad`: missing required key");
  EXPECT_EQ(runs, 0);

  ASSERT_TRUE(call(router, "fetch_zadodad_ad", {{"slot", "zadodadArchive"}, {"locale", "ko"}}).answer->ok());
  // Snapshot of the arguments read without occurrence, compared with those read from an explicit
  // null.
  Json absent = seen;
  ASSERT_TRUE(call(router, "fetch_zadodad_ad", {{"slot", "zadodadArchive"}, {"occurrence", nullptr}, {"locale", "ko"}})
                  .answer->ok());
  // Exactly the two accepted calls ran the body; the two refused ones did not.
  EXPECT_EQ(seen, absent) << "absent and null optional arguments read alike";
  EXPECT_EQ(runs, 2);
}

TEST_F(RouterTest, ABodyThatThrowsAnswersTheGenericKey) {
  BodyRegistry bodies;
  bodies.add_main_thread("get_app_preferences",
                         [](CommandContext&) -> CommandResult { throw std::runtime_error("x"); });
  bodies.add_task("get_app_state", [](CommandContext) -> runtime::Awaitable<CommandResult> {
    // The throw comes before co_return; the co_return is only there to make the lambda a
    // coroutine.
    throw std::runtime_error("y");
    co_return OrderedJson(nullptr);
  });
  Router router(command_table(), std::move(bodies));
  EXPECT_EQ(refusal(call(router, "get_app_preferences")), "common.error.unexpected");
  EXPECT_EQ(refusal(call(router, "get_app_state")), "common.error.unexpected");
}

TEST_F(RouterTest, ThePreferencesBodiesRoundTripTheirFile) {
  Router router(command_table(), landed_bodies());
  // With nothing stored yet in the fresh config folder, the preferences read as null.
  Outcome none = call(router, "get_app_preferences");
  ASSERT_TRUE(none.answer && none.answer->ok());
  EXPECT_TRUE(none.answer->value().is_null());

  Json preferences = {{"schemaVersion", 1},
                      {"locale", "ko"},
                      {"theme", "dark"},
                      {"colorTheme", "teal"},
                      {"timezone", "Asia/Seoul"},
                      {"followsDeviceTimezone", false},
                      {"automaticallyCheckUpdates", true},
                      {"updateNotifications", false}};
  // The record is sent under the preferences key, as the command's single argument.
  ASSERT_TRUE(call(router, "set_app_preferences", {{"preferences", preferences}}).answer->ok());
  Outcome stored = call(router, "get_app_preferences");
  ASSERT_TRUE(stored.answer && stored.answer->ok());
  // Compared as text, so member order is checked as well as the values.
  EXPECT_EQ(stored.answer->value().dump(),
            R"({"schemaVersion":1,"locale":"ko","theme":"dark","colorTheme":"teal","timezone":"Asia/Seoul",)"
            R"("followsDeviceTimezone":false,"automaticallyCheckUpdates":true,"updateNotifications":false})");

  Json unknown_zone = preferences;
  // An unknown time zone gets past argument reading but is refused by the body with the settings
  // key, not an invalid-args message.
  unknown_zone["timezone"] = "Mars/Olympus";
  EXPECT_EQ(refusal(call(router, "set_app_preferences", {{"preferences", unknown_zone}})),
            "settings.error.preferencesInvalid");
}

TEST_F(RouterTest, TheAgreementAndTourBodiesAnswerThroughTheRouter) {
  Router router(command_table(), landed_bodies());
  Outcome state = call(router, "get_agreement_state", {{"locale", "en"}});
  ASSERT_TRUE(state.answer && state.answer->ok());
  const OrderedJson& before = state.answer->value();
  EXPECT_FALSE(before.at("accepted").get<bool>());
  // The fr locale is refused with the agreement key, while en reads.
  EXPECT_EQ(refusal(call(router, "get_agreement_state", {{"locale", "fr"}})), "agreement.error.invalid");

  // Acceptance sends back the version and document hash just read, after which the state reads
  // accepted.
  Outcome accepted = call(router, "accept_agreement",
                          {{"locale", "en"},
                           {"version", before.at("document").at("version")},
                           {"documentHash", before.at("documentHash")}});
  ASSERT_TRUE(accepted.answer && accepted.answer->ok());
  EXPECT_TRUE(accepted.answer->value().at("accepted").get<bool>());

  EXPECT_TRUE(call(router, "get_first_use_tour_state").answer->value().is_null());
  // Variant names are case-sensitive: Completed is refused by argument reading, which lists the
  // lowercase choices.
  EXPECT_EQ(refusal(call(router, "save_first_use_tour_state", {{"status", "Completed"}})),
            "invalid args `status` for command `save_first_use_tour_state`: unknown variant, expected one of "
            "`completed`, `dismissed`");
  ASSERT_TRUE(call(router, "save_first_use_tour_state", {{"status", "completed"}}).answer->ok());
  Outcome tour = call(router, "get_first_use_tour_state");
  ASSERT_TRUE(tour.answer && tour.answer->ok());
  EXPECT_EQ(tour.answer->value().at("status"), "completed");
}

using zadodad::testing::RecordingOpener;

TEST_F(RouterTest, TheAgreementLinksOpenInTheBrowserBeforeAcceptance) {
  // The raw reference stays usable after the opener's ownership moves into the app below.
  auto owned = std::make_unique<RecordingOpener>();
  RecordingOpener& opener = *owned;
  shell::AppConfig config;
  config.identifier = "com.dirozuvo.zadodad.app";
  // Assigning the optional destroys the fixture's first app; the new one is given the same runtime
  // to manage.
  app_ = zadodad::testing::headless_app(std::move(config), std::move(owned));
  app_->manage(runtime_);
  Router router(command_table(), landed_bodies());

  Outcome opened = call(router, "open_agreement_link", {{"kind", "privacy"}, {"locale", "ko"}});
  ASSERT_TRUE(opened.answer && opened.answer->ok()) << refusal(opened);
  EXPECT_TRUE(opened.answer->value().is_null());
  EXPECT_EQ(opener.urls, std::vector<std::string>{"https://catalogue.zadodad.app/ko/quendal/privacy/"});

  // Terms in English is refused without reaching the opener; the license link does reach it, is
  // recorded, and then fails, so the log ends with two URLs under the same refusal key.
  EXPECT_EQ(refusal(call(router, "open_agreement_link", {{"kind", "terms"}, {"locale", "en"}})),
            "agreement.error.linkUnavailable");
  opener.failure = "no browser";
  EXPECT_EQ(refusal(call(router, "open_agreement_link", {{"kind", "license"}, {"locale", "en"}})),
            "agreement.error.linkUnavailable");
  EXPECT_EQ(opener.urls.size(), 2u);
}

}  // namespace
