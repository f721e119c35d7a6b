// The file choosers and the message dialog on GTK 3. GTK's own choosers,
// not the desktop portal, so they behave the same on every desktop; shown
// without a nested loop, so the main thread keeps turning while one is open.
#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "shell/gtk_internal.hpp"

namespace zadodad::shell::detail {

namespace {

GtkWindow* parent_window(AppCore& core) {
  for (const auto& window : core.windows) {
    if (window->label == "main" && window->window != nullptr) return GTK_WINDOW(window->window);
  }
  return nullptr;
}

// "*.[jJ][sS][oO][nN]": GTK's patterns are case-sensitive, file names on
// other systems' disks are not.
std::string any_case_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (unsigned char c : extension) {
    if (std::isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(c));
      pattern += static_cast<char>(std::toupper(c));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      pattern += '\\';
      pattern += static_cast<char>(c);
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

void add_filter(GtkFileChooser* chooser, const std::optional<FileFilter>& filter) {
  if (!filter || filter->extensions.empty()) return;
  GtkFileFilter* gtk_filter = gtk_file_filter_new();
  gtk_file_filter_set_name(gtk_filter, filter->name.c_str());
  for (const std::string& extension : filter->extensions) {
    gtk_file_filter_add_pattern(gtk_filter, any_case_pattern(extension).c_str());
  }
  gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
}

void set_start_folder(GtkFileChooser* chooser, const std::optional<std::filesystem::path>& folder) {
  std::error_code error;
  if (folder && std::filesystem::is_directory(*folder, error)) {
    gtk_file_chooser_set_current_folder(chooser, folder->c_str());
  }
}

struct Pending {
  AppCore* core;
  std::function<void(int response, GtkWidget* dialog)> finish;
  bool answered = false;
};

void on_response(GtkDialog* dialog, int response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  if (pending->answered) return;
  pending->answered = true;
  pending->finish(response, GTK_WIDGET(dialog));
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// A dialog destroyed without an answer (its window or the application
// going away) answers nothing.
void on_destroy(GtkWidget* dialog, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  std::erase(pending->core->open_dialogs, static_cast<void*>(dialog));
  if (!pending->answered) {
    pending->answered = true;
    pending->finish(GTK_RESPONSE_NONE, dialog);
  }
}

// Shows a dialog and calls `finish` once with its response.
void show(AppCore& core, GtkWidget* dialog, std::function<void(int, GtkWidget*)> finish) {
  auto* pending = new Pending{&core, std::move(finish)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_destroy), pending);
  core.open_dialogs.push_back(dialog);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_widget_show_all(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

PathChoice chosen_path(int response, GtkWidget* dialog) {
  if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
  char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
  if (name == nullptr) return std::nullopt;
  std::filesystem::path path(name);
  g_free(name);
  return path;
}

GtkWidget* chooser(AppCore& core, const std::string& title, GtkFileChooserAction action, const char* accept) {
  return gtk_file_chooser_dialog_new(title.c_str(), parent_window(core), action, "_Cancel", GTK_RESPONSE_CANCEL, accept,
                                     GTK_RESPONSE_ACCEPT, nullptr);
}

GtkMessageType message_type(MessageLevel level) {
  switch (level) {
    case MessageLevel::warning:
      return GTK_MESSAGE_WARNING;
    case MessageLevel::error:
      return GTK_MESSAGE_ERROR;
    case MessageLevel::info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

constexpr const char* kSaveExtensionsKey = "zadodad-save-extensions";

bool has_extension(const std::string& name, const std::vector<std::string>& extensions) {
  auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  const std::string lowered = lower(name);
  for (const std::string& extension : extensions) {
    const std::string suffix = "." + lower(extension);
    if (lowered.size() > suffix.size() && lowered.ends_with(suffix)) return true;
  }
  return false;
}

// Runs before any handler of a dialog's "response", so before the file
// chooser checks the name and asks about replacing a file: a name typed
// without the filter's extension gets it here, and that name is the one
// the chooser then asks about and answers.
gboolean complete_save_name(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count < 2 || !G_VALUE_HOLDS_OBJECT(&values[0]) || g_value_get_int(&values[1]) != GTK_RESPONSE_ACCEPT) return TRUE;
  GObject* dialog = static_cast<GObject*>(g_value_get_object(&values[0]));
  auto* extensions = static_cast<std::vector<std::string>*>(g_object_get_data(dialog, kSaveExtensionsKey));
  if (extensions == nullptr || extensions->empty() || !GTK_IS_FILE_CHOOSER(dialog)) return TRUE;
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gchar* typed = gtk_file_chooser_get_current_name(chooser);
  if (typed == nullptr) return TRUE;
  std::string name = typed;
  g_free(typed);
  const std::string last = name.substr(name.find_last_of('/') == std::string::npos ? 0 : name.find_last_of('/') + 1);
  if (last.empty() || has_extension(last, *extensions)) return TRUE;
  // A typed folder name is a way to enter that folder, not a file name.
  if (gchar* folder = gtk_file_chooser_get_current_folder(chooser); folder != nullptr) {
    gchar* local = g_filename_from_utf8(name.c_str(), -1, nullptr, nullptr, nullptr);
    const bool is_folder = local != nullptr && name.front() != '/' && name.front() != '~' &&
                           g_file_test((std::filesystem::path(folder) / local).c_str(), G_FILE_TEST_IS_DIR);
    g_free(local);
    g_free(folder);
    if (is_folder) return TRUE;
  }
  name += "." + extensions->front();
  gtk_file_chooser_set_current_name(chooser, name.c_str());
  return TRUE;
}

void watch_save_names() {
  static const bool installed = [] {
    g_signal_add_emission_hook(g_signal_lookup("response", GTK_TYPE_DIALOG), 0, complete_save_name, nullptr, nullptr);
    return true;
  }();
  (void)installed;
}

}  // namespace

void GtkDialogs::save_file(SaveDialogOptions options, std::function<void(PathChoice)> done) {
  GtkWidget* dialog = chooser(core_, options.title, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save");
  GtkFileChooser* files = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
  add_filter(files, options.filter);
  if (options.filter && !options.filter->extensions.empty()) {
    watch_save_names();
    g_object_set_data_full(G_OBJECT(dialog), kSaveExtensionsKey,
                           new std::vector<std::string>(options.filter->extensions),
                           [](gpointer data) { delete static_cast<std::vector<std::string>*>(data); });
  }
  set_start_folder(files, options.start_folder);
  if (!options.file_name.empty()) gtk_file_chooser_set_current_name(files, options.file_name.c_str());
  show(core_, dialog, [done = std::move(done)](int response, GtkWidget* d) { done(chosen_path(response, d)); });
}

void GtkDialogs::open_file(OpenDialogOptions options, std::function<void(PathChoice)> done) {
  GtkWidget* dialog = chooser(core_, options.title, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open");
  GtkFileChooser* files = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(files, TRUE);
  add_filter(files, options.filter);
  set_start_folder(files, options.start_folder);
  show(core_, dialog, [done = std::move(done)](int response, GtkWidget* d) { done(chosen_path(response, d)); });
}

void GtkDialogs::pick_folder(FolderDialogOptions options, std::function<void(PathChoice)> done) {
  GtkWidget* dialog = chooser(core_, options.title, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select");
  GtkFileChooser* files = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(files, TRUE);
  set_start_folder(files, options.start_folder);
  show(core_, dialog, [done = std::move(done)](int response, GtkWidget* d) { done(chosen_path(response, d)); });
}

void GtkDialogs::message(MessageDialogOptions options, std::function<void(ButtonChoice)> done) {
  if (options.buttons.empty() || options.buttons.size() > 3) {
    done(std::nullopt);
    return;
  }
  GtkWidget* dialog =
      gtk_message_dialog_new(parent_window(core_), GTK_DIALOG_DESTROY_WITH_PARENT, message_type(options.level),
                             GTK_BUTTONS_NONE, "%s", options.title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", options.message.c_str());
  for (std::size_t i = 0; i < options.buttons.size(); ++i) {
    // Labels are shown as given: no mnemonic reading of "_".
    GtkWidget* button = gtk_button_new_with_label(options.buttons[i].c_str());
    gtk_dialog_add_action_widget(GTK_DIALOG(dialog), button, static_cast<int>(i));
  }
  std::size_t count = options.buttons.size();
  show(core_, dialog, [done = std::move(done), count](int response, GtkWidget*) {
    if (response >= 0 && static_cast<std::size_t>(response) < count) {
      done(static_cast<std::size_t>(response));
    } else {
      done(std::nullopt);
    }
  });
}

}  // namespace zadodad::shell::detail
