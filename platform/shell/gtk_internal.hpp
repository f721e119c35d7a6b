// The shell's GTK-side inner state, shared by its GTK sources and by the
// test-only hooks; never included outside platform/shell.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "shell/dialogs.hpp"
#include "shell/internal.hpp"
#include "shell/window_fit.hpp"

namespace zadodad::shell::detail {

struct WindowState {
  std::string label;
  AppCore* core = nullptr;      // outlives every window
  GtkWidget* window = nullptr;  // null once destroyed
  GtkWidget* box = nullptr;     // the menu bar above the web view
  GtkWidget* menubar = nullptr;
  GtkAccelGroup* accel_group = nullptr;  // the menu's shortcuts
  WebKitWebView* webview = nullptr;
  WindowHooks hooks;
  std::map<std::string, std::set<long long>, std::less<>> listeners;
};

// Puts the application's menu (or none) on a window, replacing its old one.
void show_menu(WindowState& window, const std::shared_ptr<WindowState>& shared, const std::optional<Menu>& menu);

// The work area (the monitor less panels and docks) of the display's primary
// monitor, else its first one; zero sides when there is no monitor.
WindowSize primary_work_area(GdkDisplay* display);

class GtkDialogs final : public Dialogs {
 public:
  explicit GtkDialogs(AppCore& core) : core_(core) {}
  void save_file(SaveDialogOptions options, std::function<void(PathChoice)> done) override;
  void open_file(OpenDialogOptions options, std::function<void(PathChoice)> done) override;
  void pick_folder(FolderDialogOptions options, std::function<void(PathChoice)> done) override;
  void message(MessageDialogOptions options, std::function<void(ButtonChoice)> done) override;

 private:
  AppCore& core_;
};

}  // namespace zadodad::shell::detail
