#include "commands/arguments.hpp"

#include "support/uuid.hpp"

#include <utility>

namespace zadodad::commands {

namespace {

using support::Json;

std::string found(const Json& value) { return std::string(", found ") + value.type_name(); }

// Nothing when the value reads as the type, else why not. Never quotes the
// value: arguments may carry private text.
std::optional<std::string> check_value(const CommandTable& table, const std::string& type, const Json& value,
                                       const RecordReaders& records) {
  if (type == "any") return std::nullopt;
  if (type == "text") {
    if (value.is_string()) return std::nullopt;
    return "expected a string" + found(value);
  }
  if (type == "bool") {
    if (value.is_boolean()) return std::nullopt;
    return "expected a boolean" + found(value);
  }
  if (type == "u8") {
    if (support::read_integer<std::uint8_t>(value).ok()) return std::nullopt;
    return "expected an integer from 0 to 255";
  }
  if (type == "uuid") {
    if (!value.is_string()) return "expected a UUID string" + found(value);
    if (support::is_uuid(value.get_ref<const std::string&>())) return std::nullopt;
    return std::string("expected a UUID (8-4-4-4-12 hexadecimal digits)");
  }
  const TypeSpec* spec = table.type(type);
  if (spec == nullptr) return "the type " + type + " is unknown";
  if (!spec->values.empty()) {
    std::string expected;
    for (const auto& text : spec->values) {
      if (!expected.empty()) expected += ", ";
      expected += "`" + text + "`";
    }
    if (!value.is_string()) return "expected one of " + expected + found(value);
    for (const auto& text : spec->values) {
      if (value.get_ref<const std::string&>() == text) return std::nullopt;
    }
    return "unknown variant, expected one of " + expected;
  }
  if (auto reader = records.find(type); reader != records.end()) return reader->second(value);
  if (value.is_object()) return std::nullopt;
  return "expected a " + type + " object" + found(value);
}

std::optional<std::string> check_argument(const CommandTable& table, const ArgSpec& arg, const Json& value,
                                          const RecordReaders& records) {
  if (!arg.list) return check_value(table, arg.type, value, records);
  if (!value.is_array()) return "expected a list" + found(value);
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (auto reason = check_value(table, arg.type, value[i], records)) {
      return "element " + std::to_string(i) + ": " + *reason;
    }
  }
  return std::nullopt;
}

}  // namespace

const Json& CommandArgs::value(std::string_view key) const {
  static const Json null_value;
  auto it = values_.find(key);
  return it == values_.end() ? null_value : *it;
}

Json CommandArgs::take(std::string_view key) {
  auto it = values_.find(key);
  if (it == values_.end()) return nullptr;
  return std::exchange(*it, nullptr);
}

std::string CommandArgs::text(std::string_view key) const {
  const Json& v = value(key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

std::optional<std::string> CommandArgs::optional_text(std::string_view key) const {
  const Json& v = value(key);
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

std::string argument_error(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

support::Result<CommandArgs, std::string> read_arguments(const CommandTable& table, const CommandSpec& spec, Json args,
                                                         const RecordReaders& records) {
  Json values = Json::object();
  for (const ArgSpec& arg : spec.args) {
    Json* given = nullptr;
    if (args.is_object()) {
      if (auto it = args.find(arg.key); it != args.end()) given = &*it;
    }
    if (given == nullptr || (given->is_null() && arg.type != "any")) {
      if (arg.optional) {
        values[arg.key] = nullptr;
        continue;
      }
      if (given == nullptr) return support::fail(argument_error(spec.name, arg.key, "missing required key"));
    }
    if (given->is_null() && arg.optional) {
      values[arg.key] = nullptr;
      continue;
    }
    if (auto reason = check_argument(table, arg, *given, records)) {
      return support::fail(argument_error(spec.name, arg.key, *reason));
    }
    values[arg.key] = std::move(*given);
  }
  return CommandArgs(std::move(values));
}

}  // namespace zadodad::commands
