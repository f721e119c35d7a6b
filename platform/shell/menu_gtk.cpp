// The menu bar on GTK 3: one copy of the application's menu above the web
// view of every window. Shortcuts live in the window's accelerator group,
// which GTK consults before the focused widget, so the Edit shortcuts reach
// the page through the editing commands even inside its text fields; they
// are connected to the group itself rather than to the items, so they do
// not depend on the menu being on screen.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <clocale>

#include "shell/gtk_internal.hpp"
#include "shell/menu_node.hpp"

namespace zadodad::shell {

using detail::AppCore;
using detail::MenuNode;
using detail::WindowState;

namespace {

struct Binding {
  std::weak_ptr<MenuNode> node;
  std::weak_ptr<WindowState> window;
};

void free_binding(gpointer data, GClosure*) { delete static_cast<Binding*>(data); }

void perform(AppCore& core, WindowState& window, PredefinedAction action) {
  const char* command = nullptr;
  switch (action) {
    case PredefinedAction::undo:
      command = WEBKIT_EDITING_COMMAND_UNDO;
      break;
    case PredefinedAction::redo:
      command = WEBKIT_EDITING_COMMAND_REDO;
      break;
    case PredefinedAction::cut:
      command = WEBKIT_EDITING_COMMAND_CUT;
      break;
    case PredefinedAction::copy:
      command = WEBKIT_EDITING_COMMAND_COPY;
      break;
    case PredefinedAction::paste:
      command = WEBKIT_EDITING_COMMAND_PASTE;
      break;
    case PredefinedAction::select_all:
      command = WEBKIT_EDITING_COMMAND_SELECT_ALL;
      break;
    case PredefinedAction::close_window:
      if (window.window != nullptr) gtk_window_close(GTK_WINDOW(window.window));
      return;
    case PredefinedAction::quit:
      AppHandle(core.self.lock()).exit(0);
      return;
  }
  if (window.webview != nullptr) webkit_web_view_execute_editing_command(window.webview, command);
}

// True when the entry acted.
bool activate(const Binding& binding) {
  auto node = binding.node.lock();
  auto window = binding.window.lock();
  if (!node || !window || window->core == nullptr || !node->enabled) return false;
  AppCore& core = *window->core;
  if (node->action) {
    perform(core, *window, *node->action);
    return true;
  }
  if (node->kind != MenuItemKind::plain) return false;
  AppHandle app(core.self.lock());
  // Handlers may register more handlers; those hear the next event.
  std::vector<MenuEventHandler> handlers = core.menu_handlers;
  for (auto& handler : handlers) handler(app, node->id);
  return true;
}

void on_item_activate(GtkMenuItem*, gpointer data) { activate(*static_cast<Binding*>(data)); }

gboolean on_accelerator(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
  return activate(*static_cast<Binding*>(data)) ? TRUE : FALSE;
}

bool key_of(const Accelerator& accelerator, guint* key, GdkModifierType* modifiers) {
  guint value = 0;
  if (accelerator.key.size() == 1) {
    value = gdk_unicode_to_keyval(static_cast<unsigned char>(accelerator.key[0]));
  } else {
    value = gdk_keyval_from_name(accelerator.key.c_str());
  }
  if (value == 0 || value == GDK_KEY_VoidSymbol) return false;
  int mods = 0;
  if (accelerator.control) mods |= GDK_CONTROL_MASK;
  if (accelerator.shift) mods |= GDK_SHIFT_MASK;
  if (accelerator.alt) mods |= GDK_MOD1_MASK;
  *key = value;
  *modifiers = GdkModifierType(mods);
  return true;
}

void forget_copy(GtkWidget* widget, gpointer data) {
  auto* node = static_cast<std::weak_ptr<MenuNode>*>(data);
  if (auto locked = node->lock()) std::erase(locked->copies, static_cast<void*>(widget));
}

void free_weak_node(gpointer data, GClosure*) { delete static_cast<std::weak_ptr<MenuNode>*>(data); }

GtkWidget* build_entry(const std::shared_ptr<MenuNode>& node, const std::shared_ptr<WindowState>& window,
                       GtkAccelGroup* group) {
  if (node->kind == MenuItemKind::separator) return gtk_separator_menu_item_new();
  GtkWidget* item = gtk_menu_item_new_with_label(node->text.c_str());
  node->copies.push_back(item);
  g_signal_connect_data(item, "destroy", G_CALLBACK(forget_copy), new std::weak_ptr<MenuNode>(node), free_weak_node,
                        GConnectFlags(0));
  if (node->kind == MenuItemKind::submenu) {
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), group);
    for (const auto& child : node->children) {
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_entry(child, window, group));
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
    return item;
  }
  gtk_widget_set_sensitive(item, node->enabled);
  g_signal_connect_data(item, "activate", G_CALLBACK(on_item_activate), new Binding{node, window}, free_binding,
                        GConnectFlags(0));
  guint key = 0;
  GdkModifierType modifiers{};
  if (node->accelerator && key_of(*node->accelerator, &key, &modifiers)) {
    GClosure* closure = g_cclosure_new(G_CALLBACK(on_accelerator), new Binding{node, window}, free_binding);
    gtk_accel_group_connect(group, key, modifiers, GTK_ACCEL_VISIBLE, closure);
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
    if (GTK_IS_ACCEL_LABEL(label)) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, modifiers);
  }
  return item;
}

}  // namespace

MenuStatus MenuItem::set_text(std::string text) {
  if (node_->kind != MenuItemKind::plain && node_->kind != MenuItemKind::submenu) {
    return std::string("only plain items and submenus have a text of their own");
  }
  node_->text = std::move(text);
  for (void* copy : node_->copies) gtk_menu_item_set_label(GTK_MENU_ITEM(copy), node_->text.c_str());
  return std::nullopt;
}

namespace detail {

void show_menu(WindowState& window, const std::shared_ptr<WindowState>& shared, const std::optional<Menu>& menu) {
  if (window.menubar != nullptr) {
    gtk_widget_destroy(window.menubar);
    window.menubar = nullptr;
  }
  if (window.accel_group != nullptr) {
    gtk_window_remove_accel_group(GTK_WINDOW(window.window), window.accel_group);
    g_object_unref(window.accel_group);
    window.accel_group = nullptr;
  }
  if (!menu || window.window == nullptr || window.box == nullptr) return;
  window.accel_group = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(window.window), window.accel_group);
  GtkWidget* bar = gtk_menu_bar_new();
  for (const MenuItem& entry : menu->entries()) {
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), build_entry(entry.node(), shared, window.accel_group));
  }
  gtk_box_pack_start(GTK_BOX(window.box), bar, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(window.box), bar, 0);
  if (gtk_widget_get_visible(window.window)) gtk_widget_show_all(bar);
  window.menubar = bar;
}

}  // namespace detail

std::vector<std::string> ToolkitLanguage::languages() const {
  const char* locale = std::setlocale(LC_MESSAGES, nullptr);
  const char* language = g_getenv("LANGUAGE");
  return message_languages(locale != nullptr ? locale : "C", language != nullptr ? language : "");
}

std::optional<std::string> ToolkitLanguage::toolkit_text(StandardText text) const {
  // GTK 3's stock labels, in its own message domain ("gtk30"), which its
  // start binds to its catalogues in UTF-8.
  const char* msgid = nullptr;
  switch (text) {
    case StandardText::edit:
      msgid = "_Edit";
      break;
    case StandardText::undo:
      msgid = "_Undo";
      break;
    case StandardText::redo:
      msgid = "_Redo";
      break;
    case StandardText::cut:
      msgid = "Cu_t";
      break;
    case StandardText::copy:
      msgid = "_Copy";
      break;
    case StandardText::paste:
      msgid = "_Paste";
      break;
    case StandardText::select_all:
      msgid = "Select _All";
      break;
    case StandardText::close_window:
      msgid = "_Close";
      break;
    case StandardText::quit:
      msgid = "_Quit";
      break;
  }
  // The message id itself comes back when the catalogue has no translation.
  const char* translated = g_dpgettext2("gtk30", "Stock label", msgid);
  if (translated == nullptr || translated == msgid) return std::nullopt;
  return without_mnemonic(translated);
}

std::optional<Menu> AppHandle::menu() const { return core_->menu; }

std::optional<Menu> AppHandle::set_menu(Menu menu) const {
  std::optional<Menu> previous = std::move(core_->menu);
  core_->menu = std::move(menu);
  for (const auto& window : core_->windows) detail::show_menu(*window, window, core_->menu);
  return previous;
}

void AppHandle::on_menu_event(MenuEventHandler handler) const { core_->menu_handlers.push_back(std::move(handler)); }

}  // namespace zadodad::shell
