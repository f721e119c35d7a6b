// The inside of a menu entry; seen only by the shell's own sources.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/menu.hpp"

namespace zadodad::shell::detail {

struct MenuNode {
  MenuItemKind kind = MenuItemKind::plain;
  std::string id;
  std::string text;
  bool enabled = true;
  std::optional<Accelerator> accelerator;
  std::optional<PredefinedAction> action;
  std::vector<std::shared_ptr<MenuNode>> children;
  bool placed = false;        // in a submenu already
  std::vector<void*> copies;  // the GtkMenuItems showing this entry, one per window
};

}  // namespace zadodad::shell::detail
