// The GTK-free parts of the shell: handles, the builder's registration,
// configuration checks and directories.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "shell/app.hpp"
#include "shell/internal.hpp"
#include "shell/process.hpp"
#include "shell/user_dirs.hpp"
#include "support/settings_file.hpp"

namespace zadodad::shell {

using detail::AppCore;

Status Plugin::initialize(AppHandle&) { return std::nullopt; }
void Plugin::loop_ended(AppHandle&) {}

// Scans the records in order and compares labels exactly. The pointer it returns aims into
// config.windows, so it stays valid only while that vector is unchanged. It returns nullptr when
// no record carries the label.
const WindowConfig* find_window(const AppConfig& config, std::string_view label) {
  for (const WindowConfig& window : config.windows) {
    if (window.label == label) return &window;
  }
  return nullptr;
}

// Each handle shares ownership of the core, so copies of a handle are cheap and every copy keeps
// the core alive.
AppHandle::AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

const AppConfig& AppHandle::config() const { return core_->config; }
const PackageInfo& AppHandle::package_info() const { return core_->config.package; }
MainThread& AppHandle::main_thread() const { return core_->main; }
// Reports try_post's own result, so false means the task was not queued and will not run.
bool AppHandle::run_on_main_thread(std::function<void()> task) const { return core_->main.try_post(std::move(task)); }
StateStore& AppHandle::state_store() const { return *core_->state; }

namespace {

// The lookup order is an absolute $HOME, then the password entry of the real user ID, then an
// error. A relative or empty $HOME is ignored: HOME=home/me falls through to the password lookup.
std::optional<std::filesystem::path> home_folder(std::string* error) {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::filesystem::path(home);
  // As GLib does without $HOME: the account's own entry.
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return std::filesystem::path(found->pw_dir);
  }
  // error may be null when the caller wants no text.
  if (error != nullptr) *error = "the home directory is unknown";
  return std::nullopt;
}

// Applies the base-directory rule: the variable counts only when it holds an absolute path.
// Otherwise the fallback is joined to the home folder. With XDG_DATA_HOME unset and HOME=/home/a,
// the fallback ".local/share" gives /home/a/.local/share.
std::optional<std::filesystem::path> user_dir(const char* variable, const char* fallback, std::string* error) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return std::filesystem::path(value);
  auto home = home_folder(error);
  if (!home) return std::nullopt;
  return *home / fallback;
}

// What an application without a desktop (one built without a display, as in
// the core's tests) opens with: nothing, and it says so.
class NoOpener final : public Opener {
 public:
  std::optional<std::string> open_url(const std::string&) override { return kReason; }
  std::optional<std::string> open_folder(const std::filesystem::path&) override { return kReason; }

 private:
  static constexpr const char* kReason = "this application has no desktop to open it with";
};

}  // namespace

// validate_config rejects an empty identifier, ".", ".." and any slash, so the identifier always
// adds exactly one folder below the base.
std::optional<std::filesystem::path> AppHandle::app_data_dir(std::string* error) const {
  auto base = user_dir("XDG_DATA_HOME", ".local/share", error);
  if (!base) return std::nullopt;
  return *base / core_->config.identifier;
}

std::optional<std::filesystem::path> AppHandle::app_config_dir(std::string* error) const {
  auto base = user_dir("XDG_CONFIG_HOME", ".config", error);
  if (!base) return std::nullopt;
  return *base / core_->config.identifier;
}

std::optional<std::filesystem::path> AppHandle::home_dir(std::string* error) const { return home_folder(error); }

// Resolves the config home by the same rule as user_dir but reuses the home already found. It
// returns home/Desktop when the file is missing, larger than 64 KiB or unreadable, or when
// desktop_dir_from_user_dirs finds nothing.
std::optional<std::filesystem::path> AppHandle::desktop_dir(std::string* error) const {
  auto home = home_dir(error);
  if (!home) return std::nullopt;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::path config_home =
      (config != nullptr && config[0] == '/') ? std::filesystem::path(config) : *home / ".config";
  // A few lines of text; a larger or unreadable file names nothing.
  support::FileText dirs = support::read_file_text(config_home / "user-dirs.dirs", 64 * 1024);
  if (dirs.status == support::FileTextStatus::read) {
    if (auto desktop = desktop_dir_from_user_dirs(dirs.text, *home)) return desktop;
  }
  return *home / "Desktop";
}

const std::vector<std::string>& AppHandle::arguments() const { return core_->arguments; }
Dialogs& AppHandle::dialogs() const { return *core_->dialogs; }
// With no opener installed, a shared function-local NoOpener is returned, so callers get a
// reference on both paths and each open call reports kReason.
Opener& AppHandle::opener() const {
  static NoOpener none;
  return core_->opener ? *core_->opener : none;
}

// The new argument vector holds only argv[0], or "zadodad" when no arguments were recorded.
// restart_program chooses the program from the recorded arguments and start directory. The text
// returned is whatever reexec reports.
std::string AppHandle::restart() const {
  // Only the program: the links and options of this start were taken in
  // already and must not be taken in twice.
  std::vector<std::string> arguments{core_->arguments.empty() ? std::string("zadodad") : core_->arguments.front()};
  return reexec(restart_program(core_->arguments, core_->start_directory), arguments);
}

App::App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
AppHandle App::handle() const { return AppHandle(core_); }

// The state store exists from construction, and build later hands the same shared store to the
// core.
Builder::Builder() : state_(std::make_shared<StateStore>()) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  invoke_ = std::move(handler);
  return *this;
}

// Names come back in registration order, one per plug-in, duplicates included.
std::vector<std::string> Builder::plugin_names() const {
  std::vector<std::string> names;
  for (const auto& plugin : plugins_) names.emplace_back(plugin->name());
  return names;
}

namespace detail {

// Returns an empty string on success, otherwise the first problem found. It checks the identifier,
// then window labels, then the asset table, then the icon.
std::string validate_config(const AppConfig& config) {
  const std::string& id = config.identifier;
  if (id.empty() || id == "." || id == ".." || id.find('/') != std::string::npos) {
    return "the bundle identifier \"" + id + "\" cannot name a directory";
  }
  std::set<std::string, std::less<>> labels;
  for (const WindowConfig& window : config.windows) {
    if (window.label.empty()) return "a window record has no label";
    if (!labels.insert(window.label).second) return "two window records share the label \"" + window.label + "\"";
  }
  if (config.assets != nullptr) {
    const auto& assets = config.assets->assets;
    // Because the comparison is strict, equal neighbouring keys fail as well, so a table that
    // passes has unique keys in ascending order.
    for (std::size_t i = 1; i < assets.size(); ++i) {
      if (!(assets[i - 1].key < assets[i].key)) return "the compiled-in asset table is not sorted";
    }
    if (find_asset(*config.assets, "/index.html") == nullptr) return "the compiled-in assets have no /index.html";
  }
  const WindowIcon& icon = config.default_window_icon;
  // An empty rgba means no icon and skips the check. Otherwise the size must be width*height*4: a
  // 2x3 icon needs exactly 24 bytes.
  if (!icon.rgba.empty() &&
      (icon.width <= 0 || icon.height <= 0 ||
       icon.rgba.size() != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4)) {
    return "the window icon is not a whole RGBA image";
  }
  return "";
}

std::optional<std::filesystem::path> user_cache_home(std::string* error) {
  return user_dir("XDG_CACHE_HOME", ".cache", error);
}

// The error text is discarded, and /tmp is used when no home folder can be found.
std::filesystem::path user_cache_dir() {
  std::string ignored;
  return user_cache_home(&ignored).value_or(std::filesystem::path("/tmp"));
}

}  // namespace detail

}  // namespace zadodad::shell
