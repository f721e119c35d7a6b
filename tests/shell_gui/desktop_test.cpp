// The desktop side of the real shell under a virtual display: second starts
// and their links, the menu's settings item and its shortcut, the menu's
// language, the Edit shortcuts in a text field, and dialogs awaited from
// tasks.
#include <gtest/gtest.h>

#include <glib.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "agreement/agreement.hpp"
#include "desktop_menu/desktop_menu.hpp"
#include "http/curl_client.hpp"
#include "lib/app_config.hpp"
#include "app_runtime/app_runtime.hpp"
#include "lib/intake.hpp"
#include "runtime/runtime.hpp"
#include "shell/app.hpp"
#include "shell/single_instance.hpp"
#include "shell/testing.hpp"

extern char** environ;

namespace zadodad::gui_test {
const shell::AssetTable& startup_assets();
}  // namespace zadodad::gui_test

namespace {

namespace fs = std::filesystem;
using namespace zadodad;
using nlohmann::json;
using shell::testing::iterate_main_loop;

// Turns the loop until `done`, at most `seconds`; false on time-out.
bool turn_loop_until(const std::function<bool()>& done, int seconds = 30) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    usleep(1000);
  }
  return true;
}

std::vector<std::string> oauth_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("oauth diagnostic", 0) == 0) lines.push_back(line);
  }
  return lines;
}

class DesktopShell : public ::testing::Test {
 protected:
  void SetUp() override {
    // Short, so the runtime folder's socket path fits a socket address.
    char pattern[] = "/tmp/zadodad-gui.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    for (const char* dir : {"data", "config", "cache", "runtime"}) fs::create_directories(root_ / dir);
    fs::permissions(root_ / "runtime", fs::perms::owner_all);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
  }

  void TearDown() override {
    instance_.reset();
    window_.reset();
    app_.reset();
    if (runtime_) runtime_->shutdown();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // The application as set-up leaves it: the main window, the menu, the
  // deep-link handler and the single-instance service.
  void start() {
    shell::Builder builder;
    builder.invoke_handler([](shell::AppHandle& app, shell::Invoke& call) {
      if (call.command != "set_settings_menu_locale") return false;
      auto locale = call.args.find("locale");
      if (locale == call.args.end() || !locale->is_string()) {
        call.resolver.reject("invalid args");
        return true;
      }
      auto done = desktop_menu::set_settings_menu_locale(app, locale->get<std::string>());
      if (done.ok()) {
        call.resolver.resolve(nullptr);
      } else {
        call.resolver.reject(done.error());
      }
      return true;
    });
    shell::AppConfig config = lib::build_app_config(lib::compiled_update_public_key());
    config.assets = &gui_test::startup_assets();
    auto built = builder.build(std::move(config));
    ASSERT_TRUE(built.app) << built.error;
    app_ = std::move(built.app);
    shell::AppHandle app = app_->handle();
    int loaded = 0;
    shell::WindowHooks hooks;
    hooks.page_load = [&loaded](shell::WebviewWindow&, shell::PageLoadEvent event, const std::string&) {
      if (event == shell::PageLoadEvent::Finished) ++loaded;
    };
    auto created = app.create_window(*shell::find_window(app.config(), "main"), std::move(hooks));
    ASSERT_TRUE(created.window) << created.error;
    window_ = created.window;
    ASSERT_EQ(desktop_menu::install(app), std::nullopt);
    ASSERT_EQ(lib::register_deep_link_handler(app), std::nullopt);
    instance_ = std::make_unique<shell::SingleInstancePlugin>(&lib::on_second_start);
    ASSERT_EQ(instance_->initialize(app), std::nullopt);
    ASSERT_TRUE(turn_loop_until([&] { return loaded >= 1; }));
  }

  // The shared services the callback tasks run with: a connect service
  // with no attempt pending (its broker and worker are never reached).
  void register_runtime() {
    runtime_ = std::make_shared<runtime::Runtime>();
    shell::AppHandle app = app_->handle();
    app.manage(runtime_);
    const fs::path resources = root_ / "resources";
    for (const char* file : {"runtime/node", "sidecar/main.cjs", "sidecar/database-worker.cjs"}) {
      fs::create_directories((resources / file).parent_path());
      std::ofstream(resources / file).put('\n');
    }
    auto bridge = sidecar::SidecarManager::create(*runtime_, root_, root_ / "data" / "archive.sqlite3", nullptr);
    ASSERT_TRUE(bridge.ok());
    auto client = std::make_shared<http::CurlHttpClient>(runtime_->blocking());
    auto oauth = oauth::OAuthService::create(nullptr, bridge.value(), client, "http://127.0.0.1:9/v1/quendal");
    auto ads = ads::AdService::create(client, "http://127.0.0.1:9");
    auto refresher = provider_token_refresh::ProviderTokenRefresher::create(client);
    ASSERT_TRUE(oauth.ok() && ads.ok() && refresher.ok());
    app.manage(std::make_shared<app_runtime::AppRuntime>(
        app_runtime::AppRuntime{nullptr, std::move(ads).value(), std::move(oauth).value(), std::move(bridge).value(),
                                std::move(refresher).value()}));
  }

  void accept_agreement() {
    auto dir = [this]() -> std::optional<fs::path> { return app_->handle().app_config_dir(); };
    auto state = agreement::get_agreement_state(dir, "en");
    ASSERT_TRUE(state.ok());
    ASSERT_TRUE(agreement::accept_agreement(dir, "en", agreement::kAgreementVersion, state->document_hash).ok());
  }

  json eval(const std::string& body) {
    std::optional<std::string> result;
    bool done = false;
    shell::testing::evaluate(*window_, body, [&](std::optional<std::string> value, std::string) {
      result = std::move(value);
      done = true;
    });
    EXPECT_TRUE(turn_loop_until([&] { return done; }));
    EXPECT_TRUE(result.has_value());
    return result ? json::parse(*result) : json();
  }

  json invoke(const std::string& command, const json& args) {
    return eval("try { return {ok: true, value: await window.__ZADODAD_BRIDGE__.invoke(" + json(command).dump() + ", " +
                args.dump() + ")}; } catch (reason) { return {ok: false, value: reason}; }");
  }

  // Starts the real application binary as a second start; its exit status.
  int second_start(const std::vector<std::string>& links) {
    std::vector<std::string> arguments{ZADODAD_BINARY};
    arguments.insert(arguments.end(), links.begin(), links.end());
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, ZADODAD_BINARY, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    if (spawned != 0) return -1;
    int status = 0;
    // The running application answers on this loop, so it keeps turning.
    bool ended = turn_loop_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60);
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "the second start did not end";
      return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path root_;
  std::shared_ptr<runtime::Runtime> runtime_;
  std::unique_ptr<shell::App> app_;
  std::optional<shell::WebviewWindow> window_;
  std::unique_ptr<shell::SingleInstancePlugin> instance_;
};

TEST_F(DesktopShell, SecondStartsHandTheirLinksToTheRunningApplicationAndEnd) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(accept_agreement());
  ASSERT_NO_FATAL_FAILURE(register_runtime());
  eval(
      "window.retryable = [];\n"
      "await window.__ZADODAD_BRIDGE__.listen('provider-connect-retryable-error', (e) => retryable.push(e.payload));\n"
      "return true;");
  window_->hide();
  ASSERT_TRUE(turn_loop_until([&] { return !window_->is_visible(); }));

  ::testing::internal::CaptureStderr();
  int status = second_start({"zadodad://oauth/callback?state=abc&code=secret-code",
                             "zadodad://oauth/callback?state=abc&code=c&code=d", "--not-a-link"});
  int empty_status = second_start({});
  // The invalid link's event and the callback task's: no attempt was ever
  // started, so the valid callback is a retryable "expired".
  EXPECT_TRUE(turn_loop_until([&] { return eval("return retryable.length;") == 2; }));
  std::string err = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(status, 0);
  EXPECT_EQ(empty_status, 0);
  std::vector<std::string> intake;
  std::vector<std::string> task;
  for (const auto& line : oauth_lines(err))
    (line.find("redemption_") != std::string::npos ? task : intake).push_back(line);
  EXPECT_EQ(intake, (std::vector<std::string>{
                        "oauth diagnostic stage=deep_link_received count=2",
                        "oauth diagnostic stage=callback_unrecognized scheme=true host=true path=true "
                        "fragment=false query_count=3 state_valid=true",
                        "oauth diagnostic stage=deep_link_received count=0",
                    }));
  EXPECT_EQ(task, (std::vector<std::string>{"oauth diagnostic stage=redemption_started",
                                            "oauth diagnostic stage=redemption_failed attempt_ended=false"}));
  EXPECT_EQ(err.find("secret-code"), std::string::npos);
  EXPECT_EQ(eval("return retryable.slice().sort();"), json({"account.error.expired", "account.error.invalidResponse"}));
  // The running window stays as it was.
  EXPECT_FALSE(window_->is_visible());
}

// Without a runtime folder the running application listens in the user's
// cache folder, however deep that is: a second start of the real binary
// finds it there, hands its link over and ends.
TEST_F(DesktopShell, ASecondStartReachesTheRunningApplicationThroughADeepCacheFolder) {
  const fs::path cache = root_ / "cache" / std::string(200 - (root_ / "cache").string().size() - 1, 'c');
  ASSERT_EQ(cache.string().size(), 200u);
  unsetenv("XDG_RUNTIME_DIR");
  setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(accept_agreement());
  ASSERT_NO_FATAL_FAILURE(register_runtime());
  const std::string identifier = app_->handle().config().identifier;
  EXPECT_TRUE(fs::is_socket(cache / identifier / "instance" / "socket"));

  ::testing::internal::CaptureStderr();
  int status = second_start({"zadodad://oauth/callback?state=abc&code=c&code=d"});
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(oauth_lines(err), (std::vector<std::string>{
                                  "oauth diagnostic stage=deep_link_received count=1",
                                  "oauth diagnostic stage=callback_unrecognized scheme=true host=true path=true "
                                  "fragment=false query_count=3 state_valid=true",
                              }));
}

TEST_F(DesktopShell, CtrlCommaWithTheWindowHiddenShowsItAndTheInterfaceOpensSettings) {
  ASSERT_NO_FATAL_FAILURE(start());
  eval(
      "window.opened = [];\n"
      "await window.__ZADODAD_BRIDGE__.listen('open-settings', (e) => opened.push(e.payload));\n"
      "return true;");
  window_->hide();
  ASSERT_TRUE(turn_loop_until([&] { return !window_->is_visible(); }));
  EXPECT_TRUE(shell::testing::activate_accelerator(*window_, "Ctrl+,"));
  EXPECT_TRUE(window_->is_visible());
  ASSERT_TRUE(turn_loop_until([&] { return eval("return opened.length;") == 1; }));
  EXPECT_EQ(eval("return opened;"), json::array({nullptr}));
}

TEST_F(DesktopShell, TheSettingsItemFollowsTheInterfaceLanguageInEveryWindow) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::vector<std::string> edit = {"Edit", "Undo", "Redo", "-", "Cut", "Copy", "Paste", "-", "Select All"};
  EXPECT_EQ(shell::testing::menu_labels(*window_), (std::vector<std::vector<std::string>>{
                                                       {"Zadodad", "Settings\u2026", "Close Window", "-", "Quit"},
                                                       edit,
                                                   }));
  shell::WindowConfig second = *shell::find_window(app_->handle().config(), "main");
  second.label = "second";
  auto other = app_->handle().create_window(second, {});
  ASSERT_TRUE(other.window) << other.error;

  auto labels = [&](const shell::WebviewWindow& window) { return shell::testing::menu_labels(window)[0][1]; };
  struct Step {
    const char* locale;
    json answer;
    const char* label;
  };
  const Step steps[] = {
      {"ko", {{"ok", true}, {"value", nullptr}}, "\uc124\uc815\u2026"},
      {"EN", {{"ok", false}, {"value", "common.error.unexpected"}}, "\uc124\uc815\u2026"},
      {"ja", {{"ok", true}, {"value", nullptr}}, "\u8a2d\u5b9a\u2026"},
      {"fr", {{"ok", false}, {"value", "common.error.unexpected"}}, "\u8a2d\u5b9a\u2026"},
      {"en", {{"ok", true}, {"value", nullptr}}, "Settings\u2026"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.locale);
    EXPECT_EQ(invoke("set_settings_menu_locale", {{"locale", step.locale}}), step.answer);
    EXPECT_EQ(labels(*window_), step.label);
    EXPECT_EQ(labels(*other.window), step.label);
  }
}

// Sets variables of the environment and the process's locale from them, as a
// start under that environment would; puts both back when it goes.
class LocaleEnvironment {
 public:
  LocaleEnvironment() {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  ~LocaleEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name, value->c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
    std::setlocale(LC_ALL, "");
  }
  // The locale must exist: a start under a missing one runs in "C".
  void set(const char* lc_all, const char* language) {
    setenv("LC_ALL", lc_all, 1);
    setenv("LANGUAGE", language, 1);
    ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr) << lc_all;
  }

 private:
  static constexpr const char* kNames[] = {"LC_ALL", "LANGUAGE"};
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// Whether every character of a UTF-8 text lies in one of the ranges or is a
// space, and at least one is not a space.
bool written_in(const std::string& text, std::initializer_list<std::pair<char32_t, char32_t>> ranges) {
  std::vector<char32_t> points;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t point = length == 1 ? c : c & (0x3F >> (length - 1));
    for (int k = 1; k < length && i + k < text.size(); ++k) point = (point << 6) | (text[i + k] & 0x3F);
    points.push_back(point);
    i += length;
  }
  bool any = false;
  for (char32_t point : points) {
    if (point == U' ') continue;
    bool inside = false;
    for (const auto& [first, last] : ranges) inside = inside || (point >= first && point <= last);
    if (!inside) return false;
    any = true;
  }
  return any;
}

TEST_F(DesktopShell, TheStandardEntriesSpeakTheDesktopsLanguage) {
  const std::vector<std::string> english_application = {"Zadodad", "Settings\u2026", "Close Window", "-", "Quit"};
  const std::vector<std::string> english_edit = {"Edit", "Undo",  "Redo", "-",         "Cut",
                                                 "Copy", "Paste", "-",    "Select All"};
  // Hangul syllables; kana and the CJK ideographs (with the prolonged sound mark).
  const std::initializer_list<std::pair<char32_t, char32_t>> hangul = {{0xAC00, 0xD7A3}};
  const std::initializer_list<std::pair<char32_t, char32_t>> japanese = {{0x3040, 0x30FF}, {0x4E00, 0x9FFF}};
  struct Case {
    const char* lc_all;
    const char* language;
    std::initializer_list<std::pair<char32_t, char32_t>> script;  // empty: English
  };
  const Case cases[] = {
      {"C.UTF-8", "ja", japanese},
      {"C.UTF-8", "ko", hangul},
      {"C.UTF-8", "en", {}},
      // gettext translates nothing in the "C" locale, LANGUAGE or not.
      {"C", "ja", {}},
  };
  LocaleEnvironment environment;
  shell::AppConfig config = lib::build_app_config(lib::compiled_update_public_key());
  config.assets = &gui_test::startup_assets();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lc_all) + " LANGUAGE=" + c.language);
    ASSERT_NO_FATAL_FAILURE(environment.set(c.lc_all, c.language));
    auto built = shell::Builder().build(config);
    ASSERT_TRUE(built.app) << built.error;
    shell::AppHandle app = built.app->handle();
    auto created = app.create_window(*shell::find_window(app.config(), "main"), {});
    ASSERT_TRUE(created.window) << created.error;
    ASSERT_EQ(desktop_menu::install(app), std::nullopt);
    std::vector<std::vector<std::string>> labels = shell::testing::menu_labels(*created.window);
    ASSERT_EQ(labels.size(), 2u);
    // The product's name and the application's own item stay as they were.
    ASSERT_EQ(labels[0].size(), english_application.size());
    EXPECT_EQ(labels[0][0], "Zadodad");
    EXPECT_EQ(labels[0][1], "Settings\u2026");
    if (c.script.size() == 0) {
      EXPECT_EQ(labels[0], english_application);
      EXPECT_EQ(labels[1], english_edit);
    } else {
      ASSERT_EQ(labels[1].size(), english_edit.size());
      std::vector<std::string> standard = {labels[0][2], labels[0][4]};
      for (std::size_t i = 0; i < english_edit.size(); ++i) {
        if (english_edit[i] != "-") standard.push_back(labels[1][i]);
      }
      EXPECT_EQ(labels[0][3], "-");
      ASSERT_EQ(standard.size(), 9u);
      for (const std::string& label : standard) EXPECT_TRUE(written_in(label, c.script)) << label;
      // GTK's own catalogue serves them: Close Window is its stock "_Close".
      std::optional<std::string> close = shell::ToolkitLanguage().toolkit_text(shell::StandardText::close_window);
      ASSERT_TRUE(close.has_value());
      EXPECT_EQ(labels[0][2], *close);
    }
    // The shortcuts are those of every language.
    EXPECT_TRUE(shell::testing::activate_accelerator(*created.window, "Ctrl+,"));
    created.window.reset();
    built.app.reset();
  }
}

TEST_F(DesktopShell, EditShortcutsWorkInThePagesTextFields) {
  ASSERT_NO_FATAL_FAILURE(start());
  eval(
      "const input = document.createElement('input');\n"
      "input.id = 'field'; input.value = 'hello';\n"
      "document.body.appendChild(input); input.focus();\n"
      "return document.activeElement === input;");
  const std::string value = "return document.getElementById('field').value;";
  EXPECT_TRUE(shell::testing::activate_accelerator(*window_, "Ctrl+A"));
  EXPECT_TRUE(shell::testing::activate_accelerator(*window_, "Ctrl+X"));
  EXPECT_TRUE(turn_loop_until([&] { return eval(value) == ""; }, 10)) << eval(value);
  EXPECT_TRUE(shell::testing::activate_accelerator(*window_, "Ctrl+V"));
  EXPECT_TRUE(turn_loop_until([&] { return eval(value) == "hello"; }, 10)) << eval(value);
  EXPECT_TRUE(shell::testing::activate_accelerator(*window_, "Ctrl+Z"));
  EXPECT_TRUE(turn_loop_until([&] { return eval(value) == ""; }, 10)) << eval(value);
}

TEST_F(DesktopShell, DialogsAwaitedFromATaskAnswerTheChoiceOrNothing) {
  ASSERT_NO_FATAL_FAILURE(start());
  shell::AppHandle app = app_->handle();
  runtime::Runtime runtime;
  const fs::path start_folder = root_ / "data";

  // A save dialog opened from a task, cancelled: nothing.
  std::optional<shell::PathChoice> answer;
  auto save = [&]() -> runtime::Awaitable<void> {
    shell::SaveDialogOptions options;
    options.title = "Export";
    options.filter = shell::FileFilter{"Zadodad backup", {"json"}};
    options.file_name = "zadodad.backup.json";
    options.start_folder = start_folder;
    answer = co_await shell::save_file(app.main_thread(), app.dialogs(), std::move(options));
  };
  runtime.spawn(save());
  ASSERT_TRUE(turn_loop_until([&] { return shell::testing::open_dialog_count(app) == 1; }));
  EXPECT_EQ(shell::testing::dialog_title(app), "Export");
  EXPECT_TRUE(shell::testing::cancel_dialogs(app));
  ASSERT_TRUE(turn_loop_until([&] { return answer.has_value(); }));
  EXPECT_EQ(*answer, shell::PathChoice());
  EXPECT_EQ(shell::testing::open_dialog_count(app), 0u);

  // A name typed without the filter's extension gets it, and the chooser
  // asks about replacing the file of that name before answering it.
  std::ofstream(start_folder / "report.json") << "{}";
  for (bool replace : {false, true}) {
    std::optional<shell::PathChoice> saved;
    auto save_typed = [&]() -> runtime::Awaitable<void> {
      shell::SaveDialogOptions options;
      options.filter = shell::FileFilter{"Zadodad backup", {"json"}};
      options.file_name = "zadodad.backup.json";
      options.start_folder = start_folder;
      saved = co_await shell::save_file(app.main_thread(), app.dialogs(), std::move(options));
    };
    runtime.spawn(save_typed());
    ASSERT_TRUE(turn_loop_until([&] { return shell::testing::open_dialog_count(app) == 1; }));
    std::string question;
    ASSERT_TRUE(shell::testing::accept_file_dialog(app, start_folder / "report", replace, &question));
    EXPECT_NE(question.find("report.json"), std::string::npos) << question;
    if (!replace) {
      // Not replacing keeps the chooser open.
      EXPECT_EQ(shell::testing::open_dialog_count(app), 1u);
      EXPECT_TRUE(shell::testing::cancel_dialogs(app));
    }
    ASSERT_TRUE(turn_loop_until([&] { return saved.has_value(); }));
    EXPECT_EQ(*saved, replace ? shell::PathChoice(start_folder / "report.json") : shell::PathChoice());
  }

  // A message with three buttons answers the pressed one's index.
  std::optional<shell::ButtonChoice> pressed;
  auto ask = [&]() -> runtime::Awaitable<void> {
    shell::MessageDialogOptions options;
    options.title = "Cloud folder";
    options.message = "This folder syncs.";
    options.level = shell::MessageLevel::warning;
    options.buttons = {"Choose another", "Save anyway", "Cancel"};
    pressed = co_await shell::message(app.main_thread(), app.dialogs(), std::move(options));
  };
  runtime.spawn(ask());
  ASSERT_TRUE(turn_loop_until([&] { return shell::testing::open_dialog_count(app) == 1; }));
  EXPECT_EQ(shell::testing::dialog_title(app), "Cloud folder");
  EXPECT_TRUE(shell::testing::press_button(app, 1));
  ASSERT_TRUE(turn_loop_until([&] { return pressed.has_value(); }));
  EXPECT_EQ(*pressed, shell::ButtonChoice(1));

  // A folder picker closed with the application gives nothing.
  std::optional<shell::PathChoice> folder;
  auto pick = [&]() -> runtime::Awaitable<void> {
    shell::FolderDialogOptions options;
    options.title = "Default folder";
    options.start_folder = start_folder;
    folder = co_await shell::pick_folder(app.main_thread(), app.dialogs(), std::move(options));
  };
  runtime.spawn(pick());
  ASSERT_TRUE(turn_loop_until([&] { return shell::testing::open_dialog_count(app) == 1; }));
  instance_.reset();
  window_.reset();
  app_.reset();
  EXPECT_TRUE(turn_loop_until([&] { return folder.has_value(); }, 10));
  EXPECT_EQ(folder, std::optional<shell::PathChoice>(shell::PathChoice()));
}

}  // namespace
