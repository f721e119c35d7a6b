// The shell's hooks for its own GUI tests, in a library that only test
// binaries link: running script in a page, snapshots, window geometry,
// answering dialogs and pressing menu shortcuts.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

#include "shell/gtk_internal.hpp"
#include "shell/menu.hpp"
#include "shell/testing.hpp"

namespace zadodad::shell {

namespace testing {

void evaluate(const WebviewWindow& window, const std::string& body, EvalCallback done) {
  WebKitWebView* webview = window.state()->webview;
  if (webview == nullptr) {
    done(std::nullopt, "the window is gone");
    return;
  }
  auto* callback = new EvalCallback(std::move(done));
  webkit_web_view_call_async_javascript_function(
      webview, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<EvalCallback> cb(static_cast<EvalCallback*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error);
        if (value == nullptr) {
          std::string message = error != nullptr ? error->message : "unknown error";
          if (error != nullptr) g_error_free(error);
          (*cb)(std::nullopt, message);
          return;
        }
        char* json = jsc_value_to_json(value, 0);
        std::string text = json != nullptr ? json : "null";
        g_free(json);
        g_object_unref(value);
        (*cb)(text, "");
      },
      callback);
}

void load_html(const WebviewWindow& window, const std::string& html, const std::string& base_uri) {
  if (window.state()->webview != nullptr) {
    webkit_web_view_load_html(window.state()->webview, html.c_str(), base_uri.c_str());
  }
}

void snapshot_png(const WebviewWindow& window, const std::string& path, std::function<void(bool)> done) {
  WebKitWebView* webview = window.state()->webview;
  if (webview == nullptr) {
    done(false);
    return;
  }
  struct Pending {
    std::string path;
    std::function<void(bool)> done;
  };
  auto* pending = new Pending{path, std::move(done)};
  webkit_web_view_get_snapshot(
      webview, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<Pending> p(static_cast<Pending*>(data));
        GError* error = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), res, &error);
        if (surface == nullptr) {
          if (error != nullptr) g_error_free(error);
          p->done(false);
          return;
        }
        bool ok = cairo_surface_write_to_png(surface, p->path.c_str()) == CAIRO_STATUS_SUCCESS;
        cairo_surface_destroy(surface);
        p->done(ok);
      },
      pending);
}

std::pair<int, int> window_size(const WebviewWindow& window) {
  int width = 0;
  int height = 0;
  if (window.state()->window != nullptr) gtk_window_get_size(GTK_WINDOW(window.state()->window), &width, &height);
  return {width, height};
}

std::pair<int, int> work_area(const WebviewWindow& window) {
  if (window.state()->window == nullptr) return {0, 0};
  WindowSize area = detail::primary_work_area(gtk_widget_get_display(window.state()->window));
  return {area.width, area.height};
}

void request_size(const WebviewWindow& window, int width, int height) {
  if (window.state()->window != nullptr) gtk_window_resize(GTK_WINDOW(window.state()->window), width, height);
}

bool window_position_is_default(const WebviewWindow& window) {
  if (window.state()->window == nullptr) return false;
  GtkWindowPosition position = GTK_WIN_POS_NONE;
  g_object_get(window.state()->window, "window-position", &position, nullptr);
  return position == GTK_WIN_POS_NONE;
}

bool developer_tools_enabled(const WebviewWindow& window) {
  if (window.state()->webview == nullptr) return false;
  return webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(window.state()->webview));
}

bool storage_is_persistent(const WebviewWindow& window, std::string* data_directory) {
  if (window.state()->webview == nullptr) return false;
  WebKitWebsiteDataManager* manager = webkit_web_view_get_website_data_manager(window.state()->webview);
  if (webkit_website_data_manager_is_ephemeral(manager)) return false;
  if (data_directory != nullptr) {
    const char* dir = webkit_website_data_manager_get_base_data_directory(manager);
    *data_directory = dir != nullptr ? dir : "";
  }
  return true;
}

std::string window_title(const WebviewWindow& window) {
  if (window.state()->window == nullptr) return "";
  const char* title = gtk_window_get_title(GTK_WINDOW(window.state()->window));
  return title != nullptr ? title : "";
}

bool is_loading(const WebviewWindow& window) {
  return window.state()->webview != nullptr && webkit_web_view_is_loading(window.state()->webview);
}

void iterate_main_loop() { g_main_context_iteration(nullptr, TRUE); }

void spin_until(const std::function<bool()>& done) {
  while (!done()) iterate_main_loop();
}

std::optional<std::string> evaluate_and_wait(const WebviewWindow& window, const std::string& body, std::string* error) {
  std::optional<std::string> result;
  bool done = false;
  evaluate(window, body, [&](std::optional<std::string> value, std::string message) {
    result = std::move(value);
    if (error != nullptr) *error = std::move(message);
    done = true;
  });
  spin_until([&] { return done; });
  return result;
}

bool allow_tls_certificate(const WebviewWindow& window, const std::string& pem_file, const std::string& host) {
  if (window.state()->webview == nullptr) return false;
  GError* error = nullptr;
  GTlsCertificate* certificate = g_tls_certificate_new_from_file(pem_file.c_str(), &error);
  if (certificate == nullptr) {
    if (error != nullptr) g_error_free(error);
    return false;
  }
  webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(window.state()->webview), certificate,
                                                    host.c_str());
  g_object_unref(certificate);
  return true;
}

std::size_t open_dialog_count(const AppHandle& app) { return app.core()->open_dialogs.size(); }

namespace {

bool respond(const AppHandle& app, const std::function<int(GtkWidget*)>& response) {
  std::vector<void*> open = app.core()->open_dialogs;
  if (open.empty()) return false;
  for (void* dialog : open) gtk_dialog_response(GTK_DIALOG(dialog), response(GTK_WIDGET(dialog)));
  return true;
}

}  // namespace

bool cancel_dialogs(const AppHandle& app) {
  return respond(app, [](GtkWidget*) { return GTK_RESPONSE_CANCEL; });
}

bool press_button(const AppHandle& app, std::size_t index) {
  return respond(app, [&](GtkWidget*) { return static_cast<int>(index); });
}

std::string dialog_title(const AppHandle& app) {
  if (app.core()->open_dialogs.empty()) return "";
  GtkWidget* dialog = GTK_WIDGET(app.core()->open_dialogs.front());
  if (GTK_IS_MESSAGE_DIALOG(dialog)) {
    gchar* text = nullptr;
    g_object_get(dialog, "text", &text, nullptr);
    std::string out = text != nullptr ? text : "";
    g_free(text);
    return out;
  }
  const char* title = gtk_window_get_title(GTK_WINDOW(dialog));
  return title != nullptr ? title : "";
}

namespace {

GtkFileChooser* first_file_dialog(const AppHandle& app) {
  for (void* dialog : app.core()->open_dialogs) {
    if (GTK_IS_FILE_CHOOSER(dialog)) return GTK_FILE_CHOOSER(dialog);
  }
  return nullptr;
}

// Answers the chooser's question whether to replace a file, which it asks
// in a loop of its own while the accept response is being handled.
struct Confirmation {
  GtkWindow* chooser;
  bool replace;
  std::string* question;
  bool answered = false;
};

gboolean answer_confirmation(gpointer data) {
  auto* confirmation = static_cast<Confirmation*>(data);
  GList* windows = gtk_window_list_toplevels();
  bool answered = false;
  for (GList* it = windows; it != nullptr && !answered; it = it->next) {
    GtkWindow* window = GTK_WINDOW(it->data);
    if (!GTK_IS_MESSAGE_DIALOG(window) || gtk_window_get_transient_for(window) != confirmation->chooser) continue;
    if (confirmation->question != nullptr) {
      gchar* text = nullptr;
      g_object_get(window, "text", &text, nullptr);
      *confirmation->question = text != nullptr ? text : "";
      g_free(text);
    }
    gtk_dialog_response(GTK_DIALOG(window), confirmation->replace ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
    answered = true;
  }
  g_list_free(windows);
  confirmation->answered = answered;
  return answered ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

}  // namespace

std::optional<std::filesystem::path> dialog_folder(const AppHandle& app) {
  GtkFileChooser* chooser = first_file_dialog(app);
  if (chooser == nullptr) return std::nullopt;
  gchar* folder = gtk_file_chooser_get_current_folder(chooser);
  if (folder == nullptr) return std::nullopt;
  std::filesystem::path out(folder);
  g_free(folder);
  return out;
}

bool accept_file_dialog(const AppHandle& app, const std::filesystem::path& path, bool replace, std::string* question) {
  GtkFileChooser* chooser = first_file_dialog(app);
  if (chooser == nullptr) return false;
  const GtkFileChooserAction action = gtk_file_chooser_get_action(chooser);
  const bool folder_mode =
      action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER || action == GTK_FILE_CHOOSER_ACTION_CREATE_FOLDER;
  const std::filesystem::path folder = folder_mode ? path : path.parent_path();
  gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  // The chooser takes a new folder a moment later; it refuses to answer
  // before (bounded wait: the test's own time-out is the backstop).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline && dialog_folder(app) != folder) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gchar* name = g_filename_to_utf8(path.filename().c_str(), -1, nullptr, nullptr, nullptr);
    gtk_file_chooser_set_current_name(chooser, name != nullptr ? name : "");
    g_free(name);
  } else if (!folder_mode) {
    gtk_file_chooser_select_filename(chooser, path.c_str());
  }
  Confirmation confirmation{GTK_WINDOW(chooser), replace, question};
  guint source = g_timeout_add(20, answer_confirmation, &confirmation);
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  // A save dialog looks the file up before it asks, so the question comes a
  // moment later, in a loop of its own; wait until it was answered or the
  // chooser has closed.
  auto is_open = [&] {
    const auto& open = app.core()->open_dialogs;
    return std::find(open.begin(), open.end(), static_cast<void*>(chooser)) != open.end();
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!confirmation.answered && is_open() && std::chrono::steady_clock::now() < until) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  if (!confirmation.answered) g_source_remove(source);
  return true;
}

std::unique_ptr<Dialogs> replace_dialogs(const AppHandle& app, std::unique_ptr<Dialogs> dialogs) {
  std::swap(app.core()->dialogs, dialogs);
  return dialogs;
}

std::unique_ptr<Opener> replace_opener(const AppHandle& app, std::unique_ptr<Opener> opener) {
  std::swap(app.core()->opener, opener);
  return opener;
}

bool activate_accelerator(const WebviewWindow& window, std::string_view accelerator) {
  GtkWidget* widget = window.state()->window;
  auto parsed = Accelerator::parse(accelerator);
  if (widget == nullptr || !parsed) return false;
  guint key = parsed->key.size() == 1 ? gdk_unicode_to_keyval(static_cast<unsigned char>(parsed->key[0]))
                                      : gdk_keyval_from_name(parsed->key.c_str());
  int mods = (parsed->control ? GDK_CONTROL_MASK : 0) | (parsed->shift ? GDK_SHIFT_MASK : 0) |
             (parsed->alt ? GDK_MOD1_MASK : 0);
  return gtk_accel_groups_activate(G_OBJECT(widget), key, GdkModifierType(mods));
}

std::vector<std::vector<std::string>> menu_labels(const WebviewWindow& window) {
  std::vector<std::vector<std::string>> out;
  GtkWidget* bar = window.state()->menubar;
  if (bar == nullptr) return out;
  auto label_of = [](GtkWidget* item) -> std::string {
    if (GTK_IS_SEPARATOR_MENU_ITEM(item)) return "-";
    const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
    return text != nullptr ? text : "";
  };
  GList* entries = gtk_container_get_children(GTK_CONTAINER(bar));
  for (GList* e = entries; e != nullptr; e = e->next) {
    GtkWidget* entry = GTK_WIDGET(e->data);
    std::vector<std::string> row{label_of(entry)};
    GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(entry));
    if (submenu != nullptr) {
      GList* items = gtk_container_get_children(GTK_CONTAINER(submenu));
      for (GList* i = items; i != nullptr; i = i->next) row.push_back(label_of(GTK_WIDGET(i->data)));
      g_list_free(items);
    }
    out.push_back(std::move(row));
  }
  g_list_free(entries);
  return out;
}

}  // namespace testing

}  // namespace zadodad::shell
