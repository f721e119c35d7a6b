/*
 * Routing looks the call up in the command table, reads its arguments by the table's types, finds
 * the registered body and runs it in its mode. Once a spec is found, each path calls the call's
 * answer exactly once. A main-thread body answers before route() returns. A task body is moved
 * into run_task on the runtime and answers when it ends. BodyRegistry keeps bodies by name, plus
 * the record readers passed to argument reading.
 */
#include "commands/router.hpp"

#include <cstdio>
#include <exception>

namespace zadodad::commands {

namespace {

runtime::Awaitable<void> run_task(TaskBody body, CommandContext context, Answer answer) {
  // Preset so that a body throwing before or during its await still answers the generic key.
  CommandResult result = unexpected();
  try {
    // Calling the body is inside the try too, since it may throw before returning its awaitable.
    auto pending = body(std::move(context));
    result = co_await std::move(pending);
  } catch (...) {
    // Exceptions never cross a command boundary; the page gets the generic key.
    result = unexpected();
  }
  // Reached on every path, so the answer is given exactly once per task.
  answer(std::move(result));
}

}  // namespace

void BodyRegistry::add_main_thread(std::string name, MainThreadBody body) {
  Entry entry;
  entry.mode = CommandMode::main_thread;
  entry.main_thread = std::move(body);
  // Registering a name again replaces the earlier body and its mode.
  bodies_[std::move(name)] = std::move(entry);
}

void BodyRegistry::add_task(std::string name, TaskBody body) {
  Entry entry;
  entry.mode = CommandMode::task;
  entry.task = std::move(body);
  bodies_[std::move(name)] = std::move(entry);
}

void BodyRegistry::add_record(std::string type, RecordReader reader) { records_[std::move(type)] = std::move(reader); }

const BodyRegistry::Entry* BodyRegistry::find(std::string_view name) const {
  auto it = bodies_.find(name);
  return it == bodies_.end() ? nullptr : &it->second;
}

std::vector<std::string> BodyRegistry::names() const {
  std::vector<std::string> out;
  // Names come out in the map's sorted order, not in registration order.
  for (const auto& [name, entry] : bodies_) out.push_back(name);
  return out;
}

bool Router::route(const shell::AppHandle& app, CommandCall call) const {
  const CommandSpec* spec = table_.find(call.command);
  // An unknown name leaves call.answer unused; the caller must answer it.
  if (spec == nullptr) return false;
  auto args = read_arguments(table_, *spec, std::move(call.args), bodies_.records());
  if (!args.ok()) {
    // An argument error answers with the reader's own key, and the body never runs.
    call.answer(support::fail(std::move(args).error()));
    return true;
  }
  const BodyRegistry::Entry* body = bodies_.find(spec->name);
  // The name matched the table but no body was registered under it.
  if (body == nullptr) {
    // Routed, but its body belongs to work not built yet.
    call.answer(unexpected());
    return true;
  }
  CommandContext context(app, std::move(call.window), std::move(call.page_url), std::move(args).value());
  if (body->mode == CommandMode::main_thread) {
    CommandResult result = unexpected();
    try {
      result = body->main_thread(context);
    } catch (...) {
      result = unexpected();
    }
    call.answer(std::move(result));
    return true;
  }
  // Task bodies need the shared runtime; without it the call answers the generic key at once.
  auto runtime = app.try_state<runtime::Runtime>();
  if (!runtime) {
    call.answer(unexpected());
    return true;
  }
  // The answer moves into the task, so route() returns true before the task has answered.
  runtime->spawn(run_task(body->task, std::move(context), std::move(call.answer)));
  return true;
}

}  // namespace zadodad::commands
