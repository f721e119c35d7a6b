// GTK 3 and WebKitGTK 4.1 behind the shell's GTK-free interface.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <utility>
#include <variant>

#include "shell/app.hpp"
#include "shell/bridge_script.hpp"
#include "shell/gtk_internal.hpp"
#include "shell/invoke_decision.hpp"
#include "shell/process.hpp"
#include "shell/private_folders.hpp"

namespace zadodad::shell {

namespace detail {

// Holds one script message's pending reply. Resolver copies share it, and the atomic done flag
// lets only the first of answer() or the destructor send. When the last Resolver goes without
// answering, the destructor settles the page's promise with invoke.error.noAnswer.
struct ReplyState {
  WebKitScriptMessageReply* reply = nullptr;
  JSCContext* context = nullptr;
  std::shared_ptr<AppCore> core;  // keeps the main-thread queue alive
  // exchange(true) returns the old value, so exactly one caller sees false and sends, even when
  // resolvers answer from other threads.
  std::atomic<bool> done{false};

  ~ReplyState() {
    // A call that nobody answered still settles the page's promise.
    if (!done.exchange(true)) send(reply, context, &core->main, envelope_error("invoke.error.noAnswer"));
  }

  // The message is wrapped as {"ok":false,"error":message}. The replace handler turns invalid
  // UTF-8 into replacement characters instead of throwing from dump.
  static std::string envelope_error(const std::string& message) {
    nlohmann::json answer = {{"ok", false}, {"error", message}};
    return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }

  // Hands the reply to the page on the main thread and releases the
  // references there. If the loop is gone the process is ending: the
  // references are left to it.
  static void send(WebKitScriptMessageReply* reply, JSCContext* context, MainThread* main, std::string text) {
    // Every WebKit and JSC call happens inside the posted task, so a caller on any thread only
    // copies the text. The task then drops the reply and context references taken in
    // on_script_message.
    main->try_post([reply, context, text = std::move(text)] {
      JSCValue* value = jsc_value_new_string(context, text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

  // A second answer is silently dropped.
  void answer(std::string text) {
    if (done.exchange(true)) return;
    send(reply, context, &core->main, std::move(text));
  }
};

}  // namespace detail

using detail::AppCore;
using detail::ReplyState;
using detail::WindowState;

// ---------------------------------------------------------------------------
// Resolver

Resolver::Resolver(std::shared_ptr<ReplyState> state) : state_(std::move(state)) {}

// Success envelope {"ok":true,"value":...}, dumped with the same replace handler as errors.
// resolve_ordered differs only in keeping the key order of an ordered_json.
void Resolver::resolve(const nlohmann::json& value) const {
  nlohmann::json answer = {{"ok", true}, {"value", value}};
  state_->answer(answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void Resolver::resolve_ordered(const nlohmann::ordered_json& value) const {
  nlohmann::ordered_json answer = {{"ok", true}, {"value", value}};
  state_->answer(answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void Resolver::reject(std::string message) const { state_->answer(ReplyState::envelope_error(message)); }

// This turns true as soon as answer() or the destructor has claimed the reply, before the text
// reaches the page.
bool Resolver::answered() const { return state_->done.load(); }

// ---------------------------------------------------------------------------
// WebviewWindow

WebviewWindow::WebviewWindow(std::shared_ptr<WindowState> state) : state_(std::move(state)) {}

const std::string& WebviewWindow::label() const { return state_->label; }

// on_window_destroy clears window, so this is false once the widget is destroyed, even though the
// state object lives on.
bool WebviewWindow::is_open() const { return state_->window != nullptr; }

// Gives nothing for a destroyed window or before the view has any URI.
std::optional<std::string> WebviewWindow::url() const {
  if (state_->webview == nullptr) return std::nullopt;
  const char* uri = webkit_web_view_get_uri(state_->webview);
  if (uri == nullptr || *uri == '\0') return std::nullopt;
  return std::string(uri);
}

// Returns false only after the window is destroyed. The load itself still passes through
// on_decide_policy and may be ignored there.
bool WebviewWindow::navigate(const std::string& url) {
  if (state_->webview == nullptr) return false;
  webkit_web_view_load_uri(state_->webview, url.c_str());
  return true;
}

void WebviewWindow::show() {
  if (state_->window != nullptr) gtk_widget_show_all(state_->window);
}

void WebviewWindow::hide() {
  if (state_->window != nullptr) gtk_widget_hide(state_->window);
}

void WebviewWindow::set_focus() {
  if (state_->window != nullptr) gtk_window_present(GTK_WINDOW(state_->window));
}

void WebviewWindow::unminimize() {
  if (state_->window != nullptr) gtk_window_deiconify(GTK_WINDOW(state_->window));
}

bool WebviewWindow::is_visible() const { return state_->window != nullptr && gtk_widget_get_visible(state_->window); }

void WebviewWindow::close() {
  if (state_->window != nullptr) gtk_window_close(GTK_WINDOW(state_->window));
}

namespace detail {

// Prefers the primary monitor, else the first one. It returns a default WindowSize when there is
// no display or monitor.
WindowSize primary_work_area(GdkDisplay* display) {
  if (display == nullptr) return {};
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return {};
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return {area.width, area.height};
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Events

namespace {

// Does nothing unless the window has at least one listener for the event. The event name and
// payload text go to the dispatch function as named string arguments. The call is fire-and-forget,
// with no cancellable and no callback.
void dispatch_to(WindowState& window, const std::string& event, const std::string& payload) {
  if (window.webview == nullptr) return;
  auto it = window.listeners.find(event);
  if (it == window.listeners.end() || it->second.empty()) return;
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "event", g_variant_new_string(event.c_str()));
  g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(payload.c_str()));
  std::string_view body = dispatch_function_body();
  webkit_web_view_call_async_javascript_function(window.webview, body.data(), static_cast<gssize>(body.size()),
                                                 g_variant_builder_end(&args), nullptr, nullptr, nullptr, nullptr,
                                                 nullptr);
}

}  // namespace

// Accepts 1 to 128 characters drawn from ASCII letters, digits and - / : _. For example
// "app:ready" passes, while "a b" and an empty name fail.
bool is_valid_event_name(std::string_view name) {
  if (name.empty() || name.size() > 128) return false;
  for (unsigned char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
              c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Validates and serialises on the calling thread, then posts the delivery to every window on the
// main thread. It returns false for a bad name or when the post is refused.
bool AppHandle::emit(std::string_view event, const nlohmann::ordered_json& payload) const {
  if (!is_valid_event_name(event)) return false;
  std::string text = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  AppCore* core = core_.get();
  return core->main.try_post([core, name = std::string(event), text = std::move(text)] {
    for (auto& window : core->windows) dispatch_to(*window, name, text);
  });
}

// ---------------------------------------------------------------------------
// Invokes

namespace {

// Reserved command names answered by the shell itself, before the application's handler is
// consulted.
const char* const kShellVersion = "plugin:app|version";
const char* const kShellListen = "plugin:event|listen";
const char* const kShellUnlisten = "plugin:event|unlisten";

// Only JSON integers count: 1.5, "1" or a missing key give nothing.
std::optional<long long> integer_arg(const nlohmann::json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<long long>();
}

std::optional<std::string> string_arg(const nlohmann::json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The shell's own commands. True when the command is one of them.
bool handle_shell_command(AppCore& core, WindowState& window, Invoke& call) {
  // Resolves with the package's version from the configuration.
  if (call.command == kShellVersion) {
    call.resolver.resolve(core.config.package.version);
    return true;
  }
  // Handler IDs are kept as a set per event, so listening twice with the same ID stores it once.
  // The ID is echoed back as the result.
  if (call.command == kShellListen) {
    auto event = string_arg(call.args, "event");
    auto handler = integer_arg(call.args, "handler");
    if (!event || !is_valid_event_name(*event)) {
      call.resolver.reject("Command plugin:event|listen needs a valid \"event\" name");
    } else if (!handler) {
      call.resolver.reject("Command plugin:event|listen needs an integer \"handler\"");
    } else {
      window.listeners[*event].insert(*handler);
      call.resolver.resolve(*handler);
    }
    return true;
  }
  // Resolves with null even when the event or ID was never registered. Removing the last ID drops
  // the event's entry, so dispatch_to finds nothing for it.
  if (call.command == kShellUnlisten) {
    auto event = string_arg(call.args, "event");
    auto id = integer_arg(call.args, "eventId");
    if (!event || !id) {
      call.resolver.reject("Command plugin:event|unlisten needs \"event\" and an integer \"eventId\"");
    } else {
      auto it = window.listeners.find(*event);
      if (it != window.listeners.end()) {
        it->second.erase(*id);
        if (it->second.empty()) window.listeners.erase(it);
      }
      call.resolver.resolve(nullptr);
    }
    return true;
  }
  return false;
}

#ifdef ZADODAD_TEST_DOORS
// Test builds only: with ZADODAD_TEST_DIALOG_ANSWERS naming a file, the
// end-to-end cases answer the file and message dialogs in place of a person
// (a desktop dialog cannot be driven through WebDriver). Each dialog takes
// the file's next unused line, read when the dialog is shown: "path <path>"
// for a file or folder dialog, "button <index>" for a message dialog, or
// "cancel"; a line of the wrong kind, or none left, answers nothing.
class AnsweringDialogs final : public Dialogs {
 public:
  // file_ is the answer file's path. It is reopened for every dialog.
  explicit AnsweringDialogs(std::string file) : file_(std::move(file)) {}

  // All three path dialogs consume one line through path().
  void save_file(SaveDialogOptions, std::function<void(PathChoice)> done) override { done(path()); }
  void open_file(OpenDialogOptions, std::function<void(PathChoice)> done) override { done(path()); }
  void pick_folder(FolderDialogOptions, std::function<void(PathChoice)> done) override { done(path()); }
  void message(MessageDialogOptions, std::function<void(ButtonChoice)> done) override {
    const std::string line = next();
    // Only one digit from 0 to 2 counts. "button 3" and "button 10" answer nothing, while "button
    // 1" answers index 1.
    if (line.rfind("button ", 0) != 0) return done(std::nullopt);
    const std::string index = line.substr(7);
    if (index.empty() || index.size() > 1 || index[0] < '0' || index[0] > '2') return done(std::nullopt);
    done(static_cast<std::size_t>(index[0] - '0'));
  }

 private:
  // Skips the used_ lines already consumed and returns the next one. With used_=2 it reads three
  // lines and returns the third. used_ advances only when a line exists; past the end it returns
  // an empty string, which no prefix check accepts.
  std::string next() {
    std::ifstream in(file_);
    std::string line;
    for (std::size_t i = 0; i <= used_; ++i) {
      if (!std::getline(in, line)) return {};
    }
    ++used_;
    return line;
  }
  PathChoice path() {
    const std::string line = next();
    // "path " with nothing after it also answers nothing.
    if (line.rfind("path ", 0) != 0 || line.size() == 5) return std::nullopt;
    return std::filesystem::path(line.substr(5));
  }

  std::string file_;
  std::size_t used_ = 0;
};
#endif

#ifdef ZADODAD_TEST_DOORS
// Test builds only: with ZADODAD_STARTUP_TIMING set, the start-up benchmark
// (bench/startup) reads from that file when the window first painted, when
// the first page painted once loaded and when the interface said it was
// ready: one "<event> <CLOCK_MONOTONIC nanoseconds>" line per event, each
// event once.
void note_startup(const char* event) {
  // Both statics are set once per process: the variable is read on the first call, and noted drops
  // any event already written.
  static const char* const path = std::getenv("ZADODAD_STARTUP_TIMING");
  static std::set<std::string> noted;
  if (path == nullptr || *path == '\0' || !noted.insert(event).second) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (FILE* file = std::fopen(path, "a")) {
    // Nanoseconds are tv_sec*1000000000 + tv_nsec. For example, 2 s and 5 ns gives 2000000005.
    std::fprintf(file, "%s %lld\n", event, static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fclose(file);
  }
}
#endif

// data is this connection's own weak_ptr from connect_weak. Returning TRUE tells WebKit the reply
// will be answered, which holds on every path here: at once, through a reject, or later through
// the Resolver. decide_invoke judges the message against the channel token, the window label, the
// page URL and the permissions.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* weak = static_cast<std::weak_ptr<WindowState>*>(data);
  std::shared_ptr<WindowState> window = weak->lock();
  if (!window || window->core == nullptr) {
    // The window is going away: answer at once, on this (the main) thread.
    std::string text = ReplyState::envelope_error("invoke.error.windowClosed");
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), text.c_str());
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
  }
  AppCore& core = *window->core;
  // The references taken here are released only by the task that send posts.
  auto state = std::make_shared<ReplyState>();
  state->reply = webkit_script_message_reply_ref(reply);
  state->context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  // Holding the core keeps its main-thread queue alive for as long as the reply is pending.
  state->core = core.self.lock();
  // If the handler keeps no Resolver copy, the state is destroyed when this function returns. Any
  // call still unanswered then settles with invoke.error.noAnswer.
  Resolver resolver(state);

  std::optional<std::string> text;
  // A message that is not a string leaves text empty, and decide_invoke receives nullopt.
  if (jsc_value_is_string(value)) {
    char* raw = jsc_value_to_string(value);
    text = raw;
    g_free(raw);
  }
  WebviewWindow caller(window);
  std::string page = caller.url().value_or("");
  InvokeDecision decision =
      decide_invoke(text, InvokeContext{core.channel_token, window->label, page, core.config.permissions});
  if (auto* refusal = std::get_if<InvokeRefusal>(&decision)) {
    resolver.reject(refusal->text);
    return TRUE;
  }
  auto& dispatch = std::get<InvokeDispatch>(decision);
  // The command is copied out before the args are moved into the call.
  std::string command = dispatch.command;
#ifdef ZADODAD_TEST_DOORS
  if (command == "frontend_ready") note_startup("frontend-ready");
#endif
  Invoke call{command, std::move(dispatch.args), caller, resolver};
  if (handle_shell_command(core, *window, call)) return TRUE;
  // "plugin:" names not handled by the shell never reach the application handler. A missing
  // handler also gives "not found".
  if (command.rfind("plugin:", 0) == 0 || !core.invoke) {
    resolver.reject("Command " + command + " not found");
    return TRUE;
  }
  AppHandle app(core.self.lock());
  // The handler returns false for a command it does not know. It may answer through the Resolver
  // now or keep a copy to answer later.
  bool handled = core.invoke(app, call);
  if (!handled) resolver.reject("Command " + command + " not found");
  return TRUE;
}

// ---------------------------------------------------------------------------
// The asset scheme

void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  // A missing asset table, or a path that serve_asset does not serve, finishes the request with
  // G_IO_ERROR_NOT_FOUND. core must outlive the web context, since it is registered as user data
  // without a destroy function.
  auto* core = static_cast<AppCore*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<AssetResponse> asset;
  if (core->config.assets != nullptr) asset = serve_asset(*core->config.assets, path != nullptr ? path : "");
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The body moves to a heap vector owned by the GBytes. The lambda deletes it when the last
  // reference to the bytes goes, so the stream may outlive this function.
  auto* body = new std::vector<unsigned char>(std::move(asset->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::vector<unsigned char>*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (asset->is_html) {
    // Only HTML responses carry the policy computed once in build.
    soup_message_headers_append(headers, "Content-Security-Policy", core->html_policy.c_str());
  }
  soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These are this function's own references. The request keeps what it needs after finishing.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The driver ends its session by closing the browsing context it drives: the
// window then closes as when its user closes it, and the application ends
// the usual way instead of staying behind once the driver is gone.
void on_automation_close(WebKitWebView* webview, gpointer) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(webview));
  // Nothing happens when the view is not inside a GtkWindow.
  if (GTK_IS_WINDOW(top)) gtk_window_close(GTK_WINDOW(top));
}

// A WebDriver session drives the main window itself: the session's new
// browsing context is the main web view.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  // Only a live window labelled "main" can be driven, otherwise nullptr. The object-data mark
  // makes the close handler connect once, however many sessions start.
  auto* core = static_cast<AppCore*>(data);
  for (const auto& window : core->windows) {
    if (window->label != "main" || window->webview == nullptr) continue;
    GObject* view = G_OBJECT(window->webview);
    if (g_object_get_data(view, "zadodad-automation-close") == nullptr) {
      g_object_set_data(view, "zadodad-automation-close", view);
      g_signal_connect(view, "close", G_CALLBACK(on_automation_close), nullptr);
    }
    return window->webview;
  }
  return nullptr;
}

// The session reports product_name as its application name. Each session gets the create-web-view
// handler with the core as its data.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* core = static_cast<AppCore*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, core->config.product_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), core);
}

// Creates lazily and caches one persistent and one ephemeral context in the core. The persistent
// one keeps its data under app_data_dir/webview and fails, filling error, only when that folder is
// unknown. Both register the asset scheme, and automation applies only to the persistent one.
WebKitWebContext* ensure_web_context(AppCore& core, bool ephemeral, std::string* error) {
  // A reference to the core's pointer, so the assignment at the end fills the right cache.
  WebKitWebContext*& slot = ephemeral ? core.ephemeral_context : core.context;
  if (slot != nullptr) return slot;
  WebKitWebsiteDataManager* manager = nullptr;
  if (ephemeral) {
    manager = webkit_website_data_manager_new_ephemeral();
  } else {
    std::string dir_error;
    auto data = AppHandle(core.self.lock()).app_data_dir(&dir_error);
    if (!data) {
      *error = dir_error;
      return nullptr;
    }
    std::string data_dir = (*data / "webview").string();
    // The cache holds copies of the archive's media: closed to other users
    // like the data folder.
    std::string cache_dir = prepare_web_cache_dir(detail::user_cache_dir(), core.config.identifier).string();
    manager =
        WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                                 data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  }
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  // The context keeps its own reference to the manager.
  g_object_unref(manager);
  std::string scheme(kAssetScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_asset_request, &core, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Registering the scheme lets its pages count as secure contexts and take part in CORS.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  if (core.automation && !ephemeral) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &core);
  }
  slot = context;
  return context;
}

#ifdef ZADODAD_TEST_DOORS
// Both draw handlers are one-shot: they record one event and disconnect themselves. Returning
// FALSE lets drawing continue.
gboolean on_first_window_draw(GtkWidget* widget, cairo_t*, gpointer) {
  note_startup("first-paint");
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(on_first_window_draw), nullptr);
  return FALSE;
}

gboolean on_first_page_draw(GtkWidget* widget, cairo_t*, gpointer) {
  note_startup("startup-page");
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(on_first_page_draw), nullptr);
  return FALSE;
}
#endif

// Load committed clears the listeners. Started and finished go to the page_load hook with the
// current URL, and every other load event is ignored.
void on_load_changed(WebKitWebView* webview, WebKitLoadEvent event, gpointer data) {
#ifdef ZADODAD_TEST_DOORS
  if (event == WEBKIT_LOAD_FINISHED) g_signal_connect_after(webview, "draw", G_CALLBACK(on_first_page_draw), nullptr);
#else
  (void)webview;
#endif
  auto window = static_cast<std::weak_ptr<WindowState>*>(data)->lock();
  if (!window) return;
  if (event == WEBKIT_LOAD_COMMITTED) {
    // A new document has none of the old one's listeners.
    window->listeners.clear();
    return;
  }
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
  if (!window->hooks.page_load) return;
  WebviewWindow handle(window);
  std::string url = handle.url().value_or("");
  window->hooks.page_load(handle, event == WEBKIT_LOAD_STARTED ? PageLoadEvent::Started : PageLoadEvent::Finished, url);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  // Only navigation actions are filtered; other decisions return FALSE and take WebKit's default.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto window = static_cast<std::weak_ptr<WindowState>*>(data)->lock();
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  const std::string url = uri != nullptr ? uri : "";
  // Without a filter of its own a window stays on the compiled-in interface:
  // a missing hook fails closed.
  const bool allowed = window && (window->hooks.navigation ? window->hooks.navigation(url) : is_local_page(url));
  // A destroyed window (window empty) refuses every navigation.
  if (!allowed) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// Clears the widget pointers so every WebviewWindow method becomes a no-op, then removes the state
// from core->windows. Handles keep the state object itself alive. core is read before the removal,
// while this shared_ptr still holds the state.
void on_window_destroy(GtkWidget*, gpointer data) {
  auto window = static_cast<std::weak_ptr<WindowState>*>(data)->lock();
  if (!window) return;
  AppCore* core = window->core;
  window->window = nullptr;
  window->box = nullptr;
  window->menubar = nullptr;
  if (window->accel_group != nullptr) g_object_unref(window->accel_group);
  window->accel_group = nullptr;
  window->webview = nullptr;
  window->listeners.clear();
  std::erase_if(core->windows, [&](const auto& w) { return w == window; });
  // The desktop's usual rule: closing the last window ends the application.
  if (core->windows.empty() && core->running) AppHandle(core->self.lock()).exit(0);
}

// The destroy notify for connect_weak: the heap weak_ptr is deleted when the handler is
// disconnected or its object finalized.
void free_weak(gpointer data, GClosure*) { delete static_cast<std::weak_ptr<WindowState>*>(data); }

// Each connection owns a separate weak_ptr, so no callback keeps a window's state alive, and each
// callback can tell when that state is gone.
template <typename Fn>
void connect_weak(gpointer instance, const char* signal, Fn callback, const std::shared_ptr<WindowState>& window) {
  g_signal_connect_data(instance, signal, G_CALLBACK(callback), new std::weak_ptr<WindowState>(window), free_weak,
                        GConnectFlags(0));
}

// A URL with a scheme is returned untouched. Anything else becomes a page of the asset scheme with
// leading slashes dropped: "/index.html" and "index.html" both end in "://localhost/index.html".
std::string page_address(const std::string& url) {
  if (url.find("://") != std::string::npos) return url;
  std::string path = url;
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  return std::string(kAssetScheme) + "://localhost/" + path;
}

}  // namespace

// Requires the main thread and a label no live window uses. It wires the reply handler and the
// bridge script, which carries the channel token and runs at document start in the top frame. It
// builds the widgets, connects the signals and registers the state before the first load. An error
// leaves result.window empty and says why in result.error.
AppHandle::WindowResult AppHandle::create_window(const WindowConfig& config, WindowHooks hooks) const {
  AppCore& core = *core_;
  WindowResult result;
  if (!core.main.is_current()) {
    result.error = "windows are created on the main thread";
    return result;
  }
  if (config.label.empty()) {
    result.error = "a window needs a label";
    return result;
  }
  if (get_window(config.label)) {
    result.error = "a window labelled \"" + config.label + "\" already exists";
    return result;
  }
  WebKitWebContext* context = ensure_web_context(core, config.incognito, &result.error);
  if (context == nullptr) return result;

  auto state = std::make_shared<WindowState>();
  state->label = config.label;
  state->core = &core;
  state->hooks = std::move(hooks);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string handler_name(kInvokeHandlerName);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, handler_name.c_str(), nullptr);
  std::string signal = "script-message-with-reply-received::" + handler_name;
  // Connected before the view exists, so the first page's messages already reach
  // on_script_message.
  connect_weak(content, signal.c_str(), on_script_message, state);
  std::string script_text = bridge_user_script(core.channel_token);
  WebKitUserScript* script = webkit_user_script_new(script_text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = webkit_settings_new();
#ifdef NDEBUG
  const bool devtools_default = false;
#else
  const bool devtools_default = true;
#endif
  // Without an explicit setting, developer extras are on only in builds without NDEBUG.
  webkit_settings_set_enable_developer_extras(settings, config.devtools.value_or(devtools_default));
  webkit_settings_set_enable_javascript(settings, !config.javascript_disabled);

  auto* webview = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                               content, "settings", settings, "is-controlled-by-automation",
                                               core.automation && !config.incognito ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  g_object_unref(settings);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gwin = GTK_WINDOW(window);
  gtk_window_set_title(gwin, config.title.c_str());
  WindowSize opening = fit_to_work_area({config.width, config.height}, config.min_width, config.min_height,
                                        detail::primary_work_area(gtk_widget_get_display(window)));
  gtk_window_set_default_size(gwin, opening.width, opening.height);
  gtk_window_set_resizable(gwin, config.resizable);
  gtk_window_set_decorated(gwin, config.decorations);
  gtk_window_set_deletable(gwin, config.closable);
  gtk_window_set_keep_above(gwin, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(gwin, config.skip_taskbar);
  gtk_window_set_position(gwin, config.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  gtk_window_set_focus_on_map(gwin, config.focus);
  GdkGeometry geometry{};
  int hints = 0;
  // A side left unset becomes 0 for the minimum or G_MAXSHORT for the maximum. max_width=800 alone
  // gives an 800 x 32767 limit.
  if (config.min_width || config.min_height) {
    geometry.min_width = config.min_width.value_or(0);
    geometry.min_height = config.min_height.value_or(0);
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (config.max_width || config.max_height) {
    geometry.max_width = config.max_width.value_or(G_MAXSHORT);
    geometry.max_height = config.max_height.value_or(G_MAXSHORT);
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints != 0) gtk_window_set_geometry_hints(gwin, nullptr, &geometry, GdkWindowHints(hints));
  // The pixbuf borrows core.icon_pixels without copying and with no destroy function; the
  // rowstride width*4 matches the size checked in validate_config.
  if (!core.icon_pixels.empty() && core.config.default_window_icon.width > 0) {
    const WindowIcon& icon = core.config.default_window_icon;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(core.icon_pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                 icon.height, icon.width * 4, nullptr, nullptr);
    gtk_window_set_icon(gwin, pixbuf);
    g_object_unref(pixbuf);
  }
  // The menu bar, when the application has one, sits above the web view.
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(box), GTK_WIDGET(webview), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);

  state->window = window;
  state->box = box;
  state->webview = webview;
  detail::show_menu(*state, state, core.menu);
  connect_weak(webview, "decide-policy", on_decide_policy, state);
  connect_weak(webview, "load-changed", on_load_changed, state);
  connect_weak(window, "destroy", on_window_destroy, state);
#ifdef ZADODAD_TEST_DOORS
  g_signal_connect_after(window, "draw", G_CALLBACK(on_first_window_draw), nullptr);
#endif
  // The window is registered before its page loads, so emit already reaches it.
  core.windows.push_back(state);

  if (config.maximized) gtk_window_maximize(gwin);
  if (config.fullscreen) gtk_window_fullscreen(gwin);
  webkit_web_view_load_uri(webview, page_address(config.url).c_str());
  if (config.visible) gtk_widget_show_all(window);
  result.window = WebviewWindow(state);
  return result;
}

// Only a window whose widget still exists is returned.
std::optional<WebviewWindow> AppHandle::get_window(std::string_view label) const {
  for (const auto& window : core_->windows) {
    if (window->label == label && window->window != nullptr) return WebviewWindow(window);
  }
  return std::nullopt;
}

// Returns every registered window, in creation order.
std::vector<WebviewWindow> AppHandle::windows() const {
  std::vector<WebviewWindow> out;
  for (const auto& window : core_->windows) out.emplace_back(window);
  return out;
}

void AppHandle::exit(int code) const {
  AppCore* core = core_.get();
  // Posted, so it may be called from any thread. Once running is cleared, later calls change
  // neither the exit code nor the loop.
  core->main.try_post([core, code] {
    if (!core->running) return;
    core->exit_code = code;
    core->running = false;
    if (core->loop != nullptr) g_main_loop_quit(core->loop);
  });
}

// ---------------------------------------------------------------------------
// Building and running

Builder::BuildResult Builder::build(AppConfig config) {
  // GTK must initialise before anything else. Validation and the random token run before config is
  // moved into the core, so a failure returns only an error and no App.
  BuildResult result;
  if (!gtk_init_check(nullptr, nullptr)) {
    result.error = "the display could not be opened (is DISPLAY set?)";
    return result;
  }
  auto core = std::make_shared<AppCore>();
  if (std::string problem = detail::validate_config(config); !problem.empty()) {
    result.error = problem;
    return result;
  }
  std::optional<std::string> token = new_channel_token();
  if (!token) {
    result.error = "no random bytes for the invoke channel";
    return result;
  }
  core->channel_token = std::move(*token);
  core->config = std::move(config);
  if (core->config.assets != nullptr) {
    core->html_policy = policy_with_additions(core->config.security.csp, *core->config.assets);
  }
  core->icon_pixels = core->config.default_window_icon.rgba;
  core->arguments = process_arguments();
  core->start_directory = working_directory();
#ifdef ZADODAD_TEST_DOORS
  // Test builds only: a WebDriver session may drive the window.
  for (std::size_t i = 1; i < core->arguments.size(); ++i) {
    if (core->arguments[i] == "--automation") core->automation = true;
  }
#endif
  core->dialogs = std::make_unique<detail::GtkDialogs>(*core);
#ifdef ZADODAD_TEST_DOORS
  if (const char* answers = std::getenv("ZADODAD_TEST_DIALOG_ANSWERS"); answers && *answers) {
    core->dialogs = std::make_unique<AnsweringDialogs>(answers);
  }
#endif
  core->opener = std::make_unique<DesktopOpener>();
  core->state = state_;
  core->plugins = std::move(plugins_);
  core->setup = std::move(setup_);
  core->invoke = std::move(invoke_);
  // The core's weak self lets callbacks that hold a raw AppCore* build AppHandles that share
  // ownership.
  core->self = core;
  result.app = std::make_unique<App>(core);
  return result;
}

App::~App() {
  // Clearing running first stops on_window_destroy from calling exit during teardown.
  core_->running = false;
  // Both lists are copied because destroy handlers remove entries from them while the loop runs.
  std::vector<void*> dialogs = core_->open_dialogs;  // destroy handlers edit the list
  for (void* dialog : dialogs) gtk_widget_destroy(GTK_WIDGET(dialog));
  std::vector<std::shared_ptr<WindowState>> windows = core_->windows;  // destroy handlers edit the list
  for (auto& window : windows) {
    if (window->window != nullptr) gtk_widget_destroy(window->window);
  }
  core_->windows.clear();
  // The queue closes only after the widgets are gone, since their destroy handlers still run here.
  core_->main.close();
  if (core_->context != nullptr) g_object_unref(core_->context);
  if (core_->ephemeral_context != nullptr) g_object_unref(core_->ephemeral_context);
  core_->context = nullptr;
  core_->ephemeral_context = nullptr;
  core_->self.reset();
}

namespace {

// Prints the message, then ends with status 101 through _Exit, which runs no destructors or atexit
// handlers.
[[noreturn]] void fail_setup(const std::string& text) {
  std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n", text.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace

int App::run() {
  AppCore* core = core_.get();
  core->loop = g_main_loop_new(nullptr, FALSE);
  core->running = true;
  // The plug-ins and the set-up hook run once the loop turns.
  core->main.try_post([core] {
    AppHandle app(core->self.lock());
    for (auto& plugin : core->plugins) {
      if (Status status = plugin->initialize(app)) fail_setup(*status);
    }
    for (const WindowConfig& window : core->config.windows) {
      if (!window.create) continue;
      auto created = app.create_window(window, {});
      if (!created.window) fail_setup(created.error);
    }
    if (core->setup) {
      if (Status status = core->setup(app)) fail_setup(*status);
    }
  });
  // The loop runs only while running is still set.
  if (core->running) g_main_loop_run(core->loop);
  g_main_loop_unref(core->loop);
  core->loop = nullptr;
  core->running = false;
  AppHandle app(core->self.lock());
  // Plug-ins are told in reverse registration order, after the loop has been released.
  for (auto plugin = core->plugins.rbegin(); plugin != core->plugins.rend(); ++plugin) (*plugin)->loop_ended(app);
  return core->exit_code;
}

}  // namespace zadodad::shell
