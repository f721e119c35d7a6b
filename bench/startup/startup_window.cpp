// The baseline of the start-up benchmark: a bare GTK 3 window holding a
// WebKitGTK 4.1 web view of the same size as the application's main window,
// with a tiny page that reports back once it has painted. It writes the same
// events as the application's test-build timing door, to the file named by
// ZADODAD_STARTUP_TIMING: "first-paint" (the window's first draw),
// "startup-page" (the web view's first draw once the page has loaded) and
// "frontend-ready" (the page's message after its first animation frame).
// SIGTERM or closing the window ends it.
//
// `startup_window --with PROGRAM ARGUMENTS...` first starts PROGRAM as its
// child, as the application starts its archive worker before its window: the
// fair floor, a window plus a Node process holding the archive. The child's
// standard input is a pipe that stays open while the window lives, so the
// child can end when it closes.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>

namespace {

constexpr const char* kPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Start-up baseline</title></head>"
    "<body><p>Ready.</p><script>"
    "requestAnimationFrame(() => window.webkit.messageHandlers.ready.postMessage(\"ready\"));"
    "</script></body></html>";

void note(const char* event) {
  static const char* const path = std::getenv("ZADODAD_STARTUP_TIMING");
  static std::set<std::string> noted;
  if (path == nullptr || *path == '\0' || !noted.insert(event).second) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%s %lld\n", event, static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fclose(file);
  }
}

gboolean on_window_draw(GtkWidget* widget, cairo_t*, gpointer) {
  note("first-paint");
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(on_window_draw), nullptr);
  return FALSE;
}

gboolean on_page_draw(GtkWidget* widget, cairo_t*, gpointer) {
  note("startup-page");
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(on_page_draw), nullptr);
  return FALSE;
}

void on_load_changed(WebKitWebView* webview, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) g_signal_connect_after(webview, "draw", G_CALLBACK(on_page_draw), nullptr);
}

void on_ready(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) { note("frontend-ready"); }

// Starts the companion process; its standard input stays open (the returned
// descriptor is never closed) until this process ends.
bool start_companion(char** argv) {
  GError* error = nullptr;
  gint input = -1;
  // Without DO_NOT_REAP_CHILD GLib starts the program through an intermediate
  // process, and it would not be this window's child (the bench sums the tree).
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD);
  if (!g_spawn_async_with_pipes(nullptr, argv, nullptr, flags, nullptr, nullptr, nullptr, &input, nullptr, nullptr,
                                &error)) {
    std::fprintf(stderr, "startup_window: %s\n", error->message);
    g_error_free(error);
    return false;
  }
  return true;
}

gboolean on_terminate(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  g_unix_signal_add(SIGTERM, on_terminate, nullptr);
  if (argc > 2 && std::strcmp(argv[1], "--with") == 0 && !start_companion(argv + 2)) return 1;

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "ready");
  g_signal_connect(content, "script-message-received::ready", G_CALLBACK(on_ready), nullptr);
  auto* webview = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
  g_object_unref(content);
  g_signal_connect(webview, "load-changed", G_CALLBACK(on_load_changed), nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Start-up baseline");
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(webview));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect_after(window, "draw", G_CALLBACK(on_window_draw), nullptr);

  webkit_web_view_load_html(webview, kPage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
