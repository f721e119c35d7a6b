#pragma once

// The one command table: every command the interface may call, with its
// area, its mode, its arguments and their types, whether it runs before the
// agreement is accepted, and the module that owns its body (none while that
// body is not built). The table is data/commands.json, compiled in; the
// permission list, the gate's agreement allow-list, the router, the interface's
// wrappers and its mock core all read that one file.

#include "support/result.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zadodad::commands {

enum class CommandMode { task, main_thread };

// A named argument type: an enumeration of exact texts, or a record read by
// the module named in the table.
struct TypeSpec {
  std::string name;
  std::vector<std::string> values;    // an enumeration's texts
  std::optional<std::string> record;  // a record's owning module
};

struct ArgSpec {
  std::string key;
  // "text", "uuid", "u8", "bool", "any", or a type named in the table.
  std::string type;
  bool list = false;      // a JSON array of that type
  bool optional = false;  // absent or null reads as none
};

struct CommandSpec {
  std::string name;
  std::string area;
  CommandMode mode = CommandMode::task;
  bool before_agreement = false;
  std::vector<ArgSpec> args;
  // The module that owns the body; none while the body is not built.
  std::optional<std::string> body;
};

struct CommandTable {
  std::vector<CommandSpec> commands;  // in registration order
  std::map<std::string, TypeSpec, std::less<>> types;

  // Exact, case-sensitive match.
  const CommandSpec* find(std::string_view name) const;
  const TypeSpec* type(std::string_view name) const;
};

// The primitive argument types every table may use.
bool is_primitive_type(std::string_view type);

// Reads a table text. Refuses a repeated command name or argument key, an
// unknown mode, and an argument type that is neither primitive nor named.
support::Result<CommandTable, std::string> read_command_table(std::string_view text);

// The compiled-in table. Its text is checked by the tests, so a broken table
// never reaches a build that runs.
const CommandTable& command_table();
std::string_view command_table_json();

// The names of the table, in its order.
std::vector<std::string> command_names();
// True exactly for the commands the table allows before the agreement.
bool allowed_before_agreement(std::string_view name);

}  // namespace zadodad::commands
