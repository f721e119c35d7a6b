#pragma once

// The command router: matches a call's name exactly against the command
// table, reads its arguments by the table's types and runs its body in the
// table's mode. Main-thread bodies run to their end inside route() (the
// shell delivers calls on the main thread, one at a time, so they never
// overlap); task bodies run on the shared asynchronous runtime and answer
// when they end. A command whose body is not built yet answers
// "common.error.unexpected".

#include "commands/arguments.hpp"
#include "commands/table.hpp"
#include "runtime/asio.hpp"
#include "runtime/runtime.hpp"
#include "shell/app.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zadodad::commands {

inline constexpr std::string_view kUnexpected = "common.error.unexpected";

// A body's value, or its failure: a bare message key.
using CommandResult = support::Result<support::OrderedJson, std::string>;

// The failure a call gets when its body cannot run at all.
inline CommandResult unexpected() { return support::fail(std::string(kUnexpected)); }

// What a body gets: the application, the calling window and its page
// address, and its arguments read.
struct CommandContext {
  // Declared so the context is no aggregate: g++ 12 destroys an aggregate
  // temporary inside a co_await expression twice.
  CommandContext(shell::AppHandle app_handle, std::optional<shell::WebviewWindow> calling_window,
                 std::optional<std::string> calling_page, CommandArgs read_args)
      : app(std::move(app_handle)),
        window(std::move(calling_window)),
        page_url(std::move(calling_page)),
        args(std::move(read_args)) {}

  shell::AppHandle app;
  std::optional<shell::WebviewWindow> window;  // absent only in tests
  std::optional<std::string> page_url;
  CommandArgs args;

  // The application's configuration directory, resolved anew each time.
  std::optional<std::filesystem::path> config_dir() const { return app.app_config_dir(); }
};

using MainThreadBody = std::function<CommandResult(CommandContext& context)>;
using TaskBody = std::function<runtime::Awaitable<CommandResult>(CommandContext context)>;

// The bodies that exist, by command name, and the readers of record types.
class BodyRegistry {
 public:
  struct Entry {
    CommandMode mode = CommandMode::task;
    MainThreadBody main_thread;
    TaskBody task;
  };

  void add_main_thread(std::string name, MainThreadBody body);
  void add_task(std::string name, TaskBody body);
  void add_record(std::string type, RecordReader reader);

  const Entry* find(std::string_view name) const;
  std::vector<std::string> names() const;
  const RecordReaders& records() const { return records_; }

 private:
  std::map<std::string, Entry, std::less<>> bodies_;
  RecordReaders records_;
};

// Every body built so far, area by area (src/commands/<area>/).
BodyRegistry landed_bodies();

// Where an answer goes: once, from any thread.
using Answer = std::function<void(CommandResult result)>;

struct CommandCall {
  std::string command;
  support::Json args;  // a JSON object
  std::optional<shell::WebviewWindow> window;
  std::optional<std::string> page_url;
  Answer answer;
};

class Router {
 public:
  Router(const CommandTable& table, BodyRegistry bodies) : table_(table), bodies_(std::move(bodies)) {}

  // False when no command has this name (the shell then answers that the
  // command is unknown); otherwise the call is answered, now or when its
  // task ends. Task bodies need the runtime registered with the application.
  bool route(const shell::AppHandle& app, CommandCall call) const;

  const CommandTable& table() const { return table_; }
  const BodyRegistry& bodies() const { return bodies_; }

 private:
  const CommandTable& table_;
  BodyRegistry bodies_;
};

}  // namespace zadodad::commands
