#include "sidecar/task_kinds.hpp"

#include "support/json.hpp"

#include <algorithm>
#include <optional>

namespace zadodad::sidecar {

namespace {

struct KindTable {
  std::vector<TaskKind> kinds;
  std::vector<std::string> active_sync;
};

std::optional<KindTable> read_table(std::string_view text) {
  // Kinds keep the file's order.
  auto parsed = support::parse_json_strict(text);
  if (!parsed.ok()) return std::nullopt;
  const auto& root = parsed.value();
  try {
    KindTable table;
    for (const auto& [kind, phases] : root.at("kinds").items()) {
      table.kinds.push_back(TaskKind{kind, phases.get<std::vector<std::string>>()});
    }
    table.active_sync = root.at("activeSyncPhases").get<std::vector<std::string>>();
    return table;
  } catch (const support::OrderedJson::exception&) {
    return std::nullopt;
  }
}

const KindTable& table() {
  static const KindTable compiled = read_table(task_kinds_json()).value_or(KindTable{});
  return compiled;
}

const TaskKind* find(std::string_view kind) {
  const auto& kinds = table().kinds;
  auto it = std::find_if(kinds.begin(), kinds.end(), [&](const TaskKind& k) { return k.kind == kind; });
  return it == kinds.end() ? nullptr : &*it;
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::span<const TaskKind> task_kinds() { return table().kinds; }

bool is_task_phase(std::string_view kind, std::string_view phase) {
  const auto* entry = find(kind);
  return entry && contains(entry->phases, phase);
}

std::span<const std::string> sync_phases() {
  const auto* entry = find("sync");
  if (!entry) return {};
  return entry->phases;
}

bool is_active_sync_phase(std::string_view phase) { return contains(table().active_sync, phase); }

}  // namespace zadodad::sidecar
