// The one command table: its shape, the facts other modules read from it,
// and that every routed name has a body or its not-built answer.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "commands/gate.hpp"
#include "commands/router.hpp"
#include "commands/table.hpp"

namespace {

using namespace zadodad::commands;

TEST(CommandTable, HoldsTheFortyTwoCommandsWithTheirModes) {
  const CommandTable& table = command_table();
  // Forty-two rows, 23 of them tasks, with fixed first and last rows, so adding, removing or
  // moving a row fails here.
  ASSERT_EQ(table.commands.size(), 42u);
  std::set<std::string> names;
  int tasks = 0;
  for (const auto& spec : table.commands) {
    names.insert(spec.name);
    if (spec.mode == CommandMode::task) ++tasks;
  }
  // The set's size catches a repeated name that the vector's size alone would miss.
  EXPECT_EQ(names.size(), 42u);
  EXPECT_EQ(tasks, 23);
  EXPECT_EQ(table.commands.front().name, "fetch_zadodad_ad");
  EXPECT_EQ(table.commands.back().name, "get_frontend_context");
}

TEST(CommandTable, TheAgreementAllowListIsTheTablesColumn) {
  const std::set<std::string> expected = {
      "frontend_ready",           "prepare_frontend",           "recover_frontend",
      "get_frontend_context",     "read_frontend_presentation", "write_frontend_presentation",
      "get_agreement_state",      "accept_agreement",           "open_agreement_link",
      "close_application",        "get_app_preferences",        "set_app_preferences",
      "set_settings_menu_locale", "get_default_folder",         "export_archive_backup"};
  std::set<std::string> allowed;
  for (const auto& spec : command_table().commands) {
    if (spec.before_agreement) allowed.insert(spec.name);
    // The gate function is checked against the table's column row by row, so the two cannot
    // disagree for any row.
    EXPECT_EQ(zadodad::commands::is_agreement_command_allowed(spec.name), spec.before_agreement) << spec.name;
  }
  EXPECT_EQ(allowed, expected);
  // Whole names only, case-sensitive.
  for (const char* name : {"Close_application", "close_application ", "close", "", "plugin:app|version"}) {
    EXPECT_FALSE(zadodad::commands::is_agreement_command_allowed(name)) << name;
  }
}

TEST(CommandTable, EveryRoutedNameHasItsBodyOrItsNotBuiltAnswer) {
  const CommandTable& table = command_table();
  const BodyRegistry bodies = landed_bodies();
  for (const auto& spec : table.commands) {
    SCOPED_TRACE(spec.name);
    const BodyRegistry::Entry* body = bodies.find(spec.name);
    // A row names its owner exactly when the body exists.
    EXPECT_EQ(spec.body.has_value(), body != nullptr);
    if (body == nullptr) continue;
    EXPECT_EQ(body->mode, spec.mode);
    // The records a built body reads are read strictly, by their own module.
    for (const auto& arg : spec.args) {
      const TypeSpec* type = table.type(arg.type);
      // Only arguments whose type the table describes as a record need a registered reader; other
      // types and types the table does not know are skipped.
      if (type != nullptr && type->record) {
        EXPECT_TRUE(bodies.records().count(arg.type)) << arg.type;
      }
    }
  }
  // The reverse direction: no body is registered under a name the table lacks.
  for (const auto& name : bodies.names()) EXPECT_NE(table.find(name), nullptr) << name << " is not in the table";
}

TEST(CommandTable, FindsNamesExactly) {
  const CommandTable& table = command_table();
  EXPECT_NE(table.find("get_app_state"), nullptr);
  for (const char* name :
       {"Get_app_state", "GET_APP_STATE", "get_app_state ", " get_app_state", "get_app_stat", "get_app_state\n", ""}) {
    EXPECT_EQ(table.find(name), nullptr) << name;
  }
}

TEST(CommandTable, RefusesATableThatCouldRouteWrongly) {
  // A minimal valid row; each bad case below differs from it, or from its surrounding document, in
  // one respect.
  const std::string good_row = R"({"name":"a","area":"x","mode":"task","beforeAgreement":false,"args":[],"body":null})";
  // Wraps rows and a types object in a schema version 1 document.
  auto table = [](const std::string& commands, const std::string& types = "{}") {
    return R"({"schemaVersion":1,"types":)" + types + R"(,"commands":[)" + commands + "]}";
  };
  // The good table must read, so each failure below comes from its one change.
  ASSERT_TRUE(read_command_table(table(good_row)).ok());
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"a name listed twice", table(good_row + "," + good_row)},
      {"an unknown mode",
       table(R"({"name":"a","area":"x","mode":"later","beforeAgreement":false,"args":[],"body":null})")},
      {"an unknown type",
       table(
           R"({"name":"a","area":"x","mode":"task","beforeAgreement":false,"args":[{"key":"k","type":"Nope"}],"body":null})")},
      {"a key named twice",
       table(
           R"({"name":"a","area":"x","mode":"task","beforeAgreement":false,"args":[{"key":"k","type":"text"},{"key":"k","type":"u8"}],"body":null})")},
      {"an unknown column",
       table(R"({"name":"a","area":"x","mode":"task","beforeAgreement":false,"args":[],"body":null,"extra":1})")},
      {"a type shadowing a primitive", table(good_row, R"({"text":{"enum":["a"]}})")},
      {"an empty enumeration", table(good_row, R"({"T":{"enum":[]}})")},
      {"another schema version", R"({"schemaVersion":2,"types":{},"commands":[]})"},
  };
  // Every case must be refused, each reported by its description if it reads.
  for (const auto& [what, text] : bad) EXPECT_FALSE(read_command_table(text).ok()) << what;
}

}  // namespace
