// The desktop shell: an application builder with plug-ins, typed managed
// state, a set-up hook and an invoke handler; the application with its GTK
// event loop on the main thread; windows with a web view; events to pages.
// This header is free of GTK and WebKit so the core can include it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/config.hpp"
#include "shell/dialogs.hpp"
#include "shell/menu.hpp"
#include "shell/opener.hpp"
#include "shell/main_thread.hpp"
#include "shell/state.hpp"

namespace zadodad::shell {

class AppHandle;

// A step that may fail: nullopt on success, otherwise the one-line reason.
using Status = std::optional<std::string>;

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Runs once on the main thread when the loop is ready, in registration
  // order, before the set-up hook. A failure stops the start like a failing
  // set-up hook.
  virtual Status initialize(AppHandle& app);
  // Runs once on the main thread when the event loop has ended, in reverse
  // registration order, before the application is torn down.
  virtual void loop_ended(AppHandle& app);
};

namespace detail {
struct AppCore;
struct WindowState;
struct ReplyState;
}  // namespace detail

enum class PageLoadEvent { Started, Finished };

// A window with its web view. A cheap, copyable handle; every operation runs
// on the main thread. Once the window is gone the operations do nothing.
class WebviewWindow {
 public:
  explicit WebviewWindow(std::shared_ptr<detail::WindowState> state);
  const std::string& label() const;
  bool is_open() const;
  // The web view's current page address; nullopt when it cannot tell.
  std::optional<std::string> url() const;
  bool navigate(const std::string& url);
  void show();
  void hide();
  void set_focus();
  void unminimize();
  bool is_visible() const;
  void close();

  const std::shared_ptr<detail::WindowState>& state() const { return state_; }

 private:
  std::shared_ptr<detail::WindowState> state_;
};

using NavigationFilter = std::function<bool(const std::string& url)>;
using PageLoadHook = std::function<void(WebviewWindow&, PageLoadEvent, const std::string& url)>;

struct WindowHooks {
  NavigationFilter navigation;  // empty: only pages of the compiled-in interface
  PageLoadHook page_load;
};

// Answers one invoke exactly once, from any thread. A second answer is
// ignored; a call dropped without an answer is rejected for the page.
class Resolver {
 public:
  explicit Resolver(std::shared_ptr<detail::ReplyState> state);
  void resolve(const nlohmann::json& value) const;
  // The same, keeping the value's own member order (records in their
  // declared order).
  void resolve_ordered(const nlohmann::ordered_json& value) const;
  void reject(std::string message) const;
  bool answered() const;

 private:
  std::shared_ptr<detail::ReplyState> state_;
};

struct Invoke {
  std::string command;
  nlohmann::json args;    // always a JSON object
  WebviewWindow webview;  // the calling window and web view
  Resolver resolver;
};

// Returns false when it does not know the command; the shell then rejects
// the call as unknown.
using InvokeHandler = std::function<bool(AppHandle& app, Invoke& invoke)>;
// Hears the id of every plain menu item chosen (main thread).
using MenuEventHandler = std::function<void(AppHandle& app, const std::string& id)>;
using SetupHook = std::function<Status(AppHandle& app)>;

// A shared handle of the running application. emit, run_on_main_thread,
// managed state and exit are safe from any thread; window operations belong
// to the main thread.
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<detail::AppCore> core);

  const AppConfig& config() const;
  const PackageInfo& package_info() const;
  MainThread& main_thread() const;
  bool run_on_main_thread(std::function<void()> task) const;

  StateStore& state_store() const;
  template <typename T>
  bool manage(std::shared_ptr<T> value) const {
    return state_store().manage(std::move(value));
  }
  template <typename T>
  std::shared_ptr<T> try_state() const {
    return state_store().try_get<T>();
  }
  template <typename T>
  bool has_state() const {
    return state_store().has<T>();
  }

  // Sends an event to every page that listens to it, in emit order. The
  // payload travels as JSON text handed to the page's dispatch function.
  // True when the event was accepted for delivery (a valid name, a running
  // application); false otherwise.
  // The payload keeps its own member order, so records reach the page in
  // their declared order; a plain json converts in sorted order.
  bool emit(std::string_view event, const nlohmann::ordered_json& payload) const;

  // Main thread only.
  std::optional<WebviewWindow> get_window(std::string_view label) const;
  std::vector<WebviewWindow> windows() const;
  struct WindowResult {
    std::optional<WebviewWindow> window;
    std::string error;
  };
  WindowResult create_window(const WindowConfig& config, WindowHooks hooks) const;

  // Data and configuration directories named by the bundle identifier:
  // $XDG_DATA_HOME and $XDG_CONFIG_HOME when absolute, else under the home
  // folder (below) as ~/.local/share and ~/.config.
  std::optional<std::filesystem::path> app_data_dir(std::string* error = nullptr) const;
  std::optional<std::filesystem::path> app_config_dir(std::string* error = nullptr) const;
  // The user's home folder ($HOME when it is an absolute path, else the
  // account's entry) and Desktop folder (XDG_DESKTOP_DIR of
  // user-dirs.dirs in the configuration folder, else ~/Desktop), resolved
  // anew at every call. Resolving never creates a folder nor checks that
  // it exists; nothing when the platform cannot give the user's folders.
  std::optional<std::filesystem::path> home_dir(std::string* error = nullptr) const;
  std::optional<std::filesystem::path> desktop_dir(std::string* error = nullptr) const;

  // Ends the event loop; App::run then returns the code.
  void exit(int code) const;

  // Starts the application again by re-executing the program it was started
  // as (without its other arguments); returns only when that fails, with
  // the reason. Any thread.
  std::string restart() const;

  // The arguments the process was started with, the program first.
  const std::vector<std::string>& arguments() const;

  // The file and message dialogs (main thread; tasks await them through
  // shell::save_file and its siblings) and the desktop's opener (any thread);
  // an application built without one opens nothing and says so.
  Dialogs& dialogs() const;
  Opener& opener() const;

  // The application's menu bar, shown above every window's web view; set_menu
  // returns the menu it replaces. Main thread.
  std::optional<Menu> menu() const;
  std::optional<Menu> set_menu(Menu menu) const;
  void on_menu_event(MenuEventHandler handler) const;

  const std::shared_ptr<detail::AppCore>& core() const { return core_; }

 private:
  std::shared_ptr<detail::AppCore> core_;
};

class App {
 public:
  explicit App(std::shared_ptr<detail::AppCore> core);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  AppHandle handle() const;
  // Runs the GTK event loop on this (the main) thread until exit(); returns
  // the exit code. Plug-ins and the set-up hook run once when the loop is
  // ready; a failure there writes "Failed to setup app: …" and ends the
  // process with status 101.
  int run();

 private:
  std::shared_ptr<detail::AppCore> core_;
};

class Builder {
 public:
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;

  Builder& plugin(std::unique_ptr<Plugin> plugin);
  template <typename T>
  Builder& manage(std::shared_ptr<T> value) {
    state_->manage(std::move(value));
    return *this;
  }
  Builder& setup(SetupHook hook);
  Builder& invoke_handler(InvokeHandler handler);

  std::vector<std::string> plugin_names() const;
  const StateStore& state() const { return *state_; }

  struct BuildResult {
    std::unique_ptr<App> app;
    std::string error;
  };
  // Initialises GTK and takes over the main thread's role. Fails when the
  // display cannot be opened or the configuration cannot be served.
  BuildResult build(AppConfig config);

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::shared_ptr<StateStore> state_;
  SetupHook setup_;
  InvokeHandler invoke_;
};

// True for event names the shell accepts: 1 to 128 of [A-Za-z0-9-/:_].
bool is_valid_event_name(std::string_view name);

}  // namespace zadodad::shell
