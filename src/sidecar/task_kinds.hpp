#pragma once

// The kinds of long worker task and the phases of each, from
// data/task-kinds.json: the one list that the core's progress check, the
// interface's events and the worker's schema share.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zadodad::sidecar {

// The compiled-in bytes of data/task-kinds.json.
std::string_view task_kinds_json();

struct TaskKind {
  std::string kind;
  std::vector<std::string> phases;
};

// Empty when the compiled-in file cannot be read, so no report passes.
std::span<const TaskKind> task_kinds();
bool is_task_phase(std::string_view kind, std::string_view phase);

// The phases of an import job ("sync"), in their order; the active ones are
// those of a job that runs or is about to run.
std::span<const std::string> sync_phases();
bool is_active_sync_phase(std::string_view phase);

}  // namespace zadodad::sidecar
