#include "commands/table.hpp"

#include "support/json.hpp"

#include <cstdio>
#include <cstdlib>
#include <set>

namespace zadodad::commands {

namespace {

using support::OrderedJson;

constexpr std::string_view kPrimitiveTypes[] = {"text", "uuid", "u8", "bool", "any"};

support::Result<TypeSpec, std::string> read_type(const std::string& name, const OrderedJson& value) {
  TypeSpec type;
  type.name = name;
  if (!value.is_object()) return support::fail("type " + name + " is not an object");
  if (auto it = value.find("enum"); it != value.end()) {
    if (!it->is_array() || it->empty()) return support::fail("type " + name + " has no enumeration values");
    for (const auto& text : *it) {
      if (!text.is_string()) return support::fail("type " + name + " has a value that is not text");
      type.values.push_back(text.get<std::string>());
    }
  } else if (auto record = value.find("record"); record != value.end() && record->is_string()) {
    type.record = record->get<std::string>();
  } else {
    return support::fail("type " + name + " is neither an enumeration nor a record");
  }
  return type;
}

support::Result<ArgSpec, std::string> read_arg(const std::string& command, const OrderedJson& value) {
  ArgSpec arg;
  support::ObjectReader reader(value);
  std::optional<bool> list;
  std::optional<bool> optional;
  reader.required("key", arg.key).required("type", arg.type).optional("list", list).optional("optional", optional);
  if (auto done = reader.finish_strict(); !done.ok()) {
    return support::fail("an argument of " + command + ": " + support::describe(done.error()));
  }
  arg.list = list.value_or(false);
  arg.optional = optional.value_or(false);
  return arg;
}

support::Result<CommandSpec, std::string> read_command(const OrderedJson& value) {
  CommandSpec spec;
  std::string mode;
  OrderedJson args;
  std::optional<std::string> body;
  support::ObjectReader reader(value);
  reader.required("name", spec.name)
      .required("area", spec.area)
      .required("mode", mode)
      .required("beforeAgreement", spec.before_agreement)
      .required("args", args)
      .nullable("body", body);
  if (auto done = reader.finish_strict(); !done.ok()) {
    return support::fail("a command: " + support::describe(done.error()));
  }
  if (mode == "task") {
    spec.mode = CommandMode::task;
  } else if (mode == "main") {
    spec.mode = CommandMode::main_thread;
  } else {
    return support::fail("command " + spec.name + " has an unknown mode");
  }
  if (!args.is_array()) return support::fail("command " + spec.name + " has no argument list");
  std::set<std::string> keys;
  for (const auto& item : args) {
    auto arg = read_arg(spec.name, item);
    if (!arg.ok()) return support::fail(arg.error());
    if (!keys.insert(arg->key).second) return support::fail("command " + spec.name + " names a key twice");
    spec.args.push_back(std::move(arg).value());
  }
  spec.body = std::move(body);
  return spec;
}

}  // namespace

bool is_primitive_type(std::string_view type) {
  for (auto name : kPrimitiveTypes) {
    if (name == type) return true;
  }
  return false;
}

const CommandSpec* CommandTable::find(std::string_view name) const {
  for (const auto& spec : commands) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

const TypeSpec* CommandTable::type(std::string_view name) const {
  auto it = types.find(name);
  return it == types.end() ? nullptr : &it->second;
}

support::Result<CommandTable, std::string> read_command_table(std::string_view text) {
  auto parsed = support::parse_json_strict(text);
  if (!parsed.ok()) return support::fail("the command table is not JSON: " + support::describe(parsed.error()));
  const OrderedJson& root = parsed.value();
  std::int64_t version = 0;
  OrderedJson types;
  OrderedJson commands;
  support::ObjectReader reader(root);
  reader.required("schemaVersion", version).required("types", types).required("commands", commands);
  if (auto done = reader.finish_strict(); !done.ok()) {
    return support::fail("the command table: " + support::describe(done.error()));
  }
  if (version != 1) return support::fail("the command table has an unknown schemaVersion");
  if (!types.is_object() || !commands.is_array()) return support::fail("the command table is malformed");

  CommandTable table;
  for (auto it = types.begin(); it != types.end(); ++it) {
    if (is_primitive_type(it.key())) return support::fail("type " + it.key() + " shadows a primitive type");
    auto type = read_type(it.key(), it.value());
    if (!type.ok()) return support::fail(type.error());
    table.types.emplace(it.key(), std::move(type).value());
  }
  for (const auto& item : commands) {
    auto spec = read_command(item);
    if (!spec.ok()) return support::fail(spec.error());
    if (table.find(spec->name) != nullptr) return support::fail("command " + spec->name + " is listed twice");
    for (const auto& arg : spec->args) {
      if (!is_primitive_type(arg.type) && table.type(arg.type) == nullptr) {
        return support::fail("command " + spec->name + " names the unknown type " + arg.type);
      }
    }
    table.commands.push_back(std::move(spec).value());
  }
  return table;
}

const CommandTable& command_table() {
  static const CommandTable table = [] {
    auto read = read_command_table(command_table_json());
    if (!read.ok()) {
      // The tests read the same bytes, so this only happens to a build whose
      // tests were not run; such a build must not guess at its commands.
      std::fprintf(stderr, "zadodad: the compiled-in command table is broken: %s\n", read.error().c_str());
      std::abort();
    }
    return std::move(read).value();
  }();
  return table;
}

std::vector<std::string> command_names() {
  std::vector<std::string> names;
  for (const auto& spec : command_table().commands) names.push_back(spec.name);
  return names;
}

bool allowed_before_agreement(std::string_view name) {
  const CommandSpec* spec = command_table().find(name);
  return spec != nullptr && spec->before_agreement;
}

}  // namespace zadodad::commands
