// The main window's navigation filter and page-load hook, as tables.
#include <gtest/gtest.h>

#include "lib/setup.hpp"

namespace {

using namespace zadodad;

struct Recorder {
  bool allows = true;
  bool main_exists = true;
  std::vector<std::string> intents;
  std::vector<std::string> watchdogs;

  lib::NavigationDecisions decisions() {
    lib::NavigationDecisions d;
    d.allows_navigation = [this](const std::string&) { return allows; };
    d.is_internal_frontend_url = [](const std::string& url) { return url.rfind("zadodad-app://localhost/", 0) == 0; };
    d.find_main_window = [this]() -> std::optional<shell::WebviewWindow> {
      if (!main_exists) return std::nullopt;
      return shell::WebviewWindow(nullptr);
    };
    d.on_navigation_intent = [this](shell::WebviewWindow&, const std::string& url) { intents.push_back(url); };
    d.start_remote_watchdog = [this](shell::WebviewWindow&, const std::string& url) { watchdogs.push_back(url); };
    return d;
  }
};

const std::string kInternal = "zadodad-app://localhost/index.html#/archive";
const std::string kRelease =
    "https://zadodad.dirozuvo.com/releases/0123456789abcdef0123456789abcdef01234567/index.html";

TEST(MainWindowHooks, NavigationFilterTable) {
  struct Row {
    const char* what;
    std::string url;
    bool allows;
    bool main_exists;
    bool expected;
    bool intent;
  };
  const Row rows[] = {
      {"delivery refuses", kRelease, false, true, false, false},
      {"delivery refuses even the compiled-in page", kInternal, false, true, false, false},
      {"the compiled-in interface, at once", kInternal, true, true, true, false},
      {"a release delivery allows, with the main window", kRelease, true, true, true, true},
      {"a release delivery allows, no main window", kRelease, true, false, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Recorder recorder;
    recorder.allows = row.allows;
    recorder.main_exists = row.main_exists;
    shell::WindowHooks hooks = lib::main_window_hooks(recorder.decisions());
    EXPECT_EQ(hooks.navigation(row.url), row.expected);
    EXPECT_EQ(recorder.intents, row.intent ? std::vector<std::string>{row.url} : std::vector<std::string>{});
    EXPECT_TRUE(recorder.watchdogs.empty());
  }
}

TEST(MainWindowHooks, OnlyStartedLoadsArmTheWatchdog) {
  Recorder recorder;
  shell::WindowHooks hooks = lib::main_window_hooks(recorder.decisions());
  shell::WebviewWindow window(nullptr);
  hooks.page_load(window, shell::PageLoadEvent::Finished, kRelease);
  EXPECT_TRUE(recorder.watchdogs.empty());
  hooks.page_load(window, shell::PageLoadEvent::Started, kRelease);
  hooks.page_load(window, shell::PageLoadEvent::Finished, kRelease);
  EXPECT_EQ(recorder.watchdogs, std::vector<std::string>{kRelease});
  EXPECT_TRUE(recorder.intents.empty());
}

}  // namespace
