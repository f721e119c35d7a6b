#pragma once

// Reading a call's arguments by the command table's types before any body
// runs. A missing required key, or a value that does not read as its type,
// refuses the call with the shell's argument text, naming the command and
// the key:
//
//   invalid args `occurrence` for command `fetch_zadodad_ad`: expected an integer from 0 to 255
//
// Optional arguments read absent and null alike, as none. Keys the table
// does not name are ignored.

#include "commands/table.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zadodad::commands {

// Reads one value of a record type: nothing when it reads, else the reason.
using RecordReader = std::function<std::optional<std::string>(const support::Json& value)>;
using RecordReaders = std::map<std::string, RecordReader, std::less<>>;

// The arguments of one call, read: exactly the table's keys, an absent
// optional argument as null.
class CommandArgs {
 public:
  CommandArgs() : values_(support::Json::object()) {}
  explicit CommandArgs(support::Json values) : values_(std::move(values)) {}

  // The argument's value; null for an absent optional one or a key the
  // command does not have.
  const support::Json& value(std::string_view key) const;
  // Moves the argument's value out (a large payload is not copied); the
  // key reads null afterwards.
  support::Json take(std::string_view key);
  // A text argument (the router has checked its type).
  std::string text(std::string_view key) const;
  // An optional text argument; none when absent or null.
  std::optional<std::string> optional_text(std::string_view key) const;
  const support::Json& values() const { return values_; }

 private:
  support::Json values_;
};

// "invalid args `key` for command `name`: reason"
std::string argument_error(std::string_view command, std::string_view key, std::string_view reason);

// Reads `args` (a JSON object) by the command's argument list, moving the
// values it keeps. A record type without a reader is only checked to be an
// object.
support::Result<CommandArgs, std::string> read_arguments(const CommandTable& table, const CommandSpec& spec,
                                                         support::Json args, const RecordReaders& records);

}  // namespace zadodad::commands
