// The invoke channel's message as the shell reads it, before any check or
// handler sees it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/invoke_message.hpp"

namespace {

using zadodad::shell::InvokeMessage;
using zadodad::shell::read_invoke_message;
using Args = InvokeMessage::Args;

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string message_with_args(const std::string& args) {
  return R"({"token":"t0k","origin":"zadodad-app://localhost","cmd":"get_app_state","args":)" + args + "}";
}

}  // namespace

TEST(InvokeMessage, ReadsTheFourMembers) {
  struct Case {
    const char* what;
    std::string text;
    Args args_state;
    nlohmann::json args;
  };
  const Case cases[] = {
      {"an object",
       message_with_args(R"({"b":[1,{"c":null}],"a":"x"})"),
       Args::object,
       {{"a", "x"}, {"b", {1, {{"c", nullptr}}}}}},
      {"null", message_with_args("null"), Args::object, nlohmann::json::object()},
      {"absent", R"({"token":"t0k","origin":"zadodad-app://localhost","cmd":"get_app_state"})", Args::object,
       nlohmann::json::object()},
      {"an array", message_with_args("[1]"), Args::not_an_object, nlohmann::json::object()},
      {"a text", message_with_args(R"("x")"), Args::not_an_object, nlohmann::json::object()},
      // The message is one level, so arguments may nest 127 more.
      {"at the depth limit", message_with_args(R"({"deep":)" + nested(126) + "}"), Args::object, {}},
      {"one level deeper", message_with_args(R"({"deep":)" + nested(127) + "}"), Args::too_deep,
       nlohmann::json::object()},
      {"50,000 levels deeper", message_with_args(R"({"deep":)" + nested(50'000) + "}"), Args::too_deep,
       nlohmann::json::object()},
      {"a million levels deeper", message_with_args(nested(1'000'000)), Args::too_deep, nlohmann::json::object()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto message = read_invoke_message(c.text);
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->token, "t0k");
    EXPECT_EQ(message->origin, "zadodad-app://localhost");
    EXPECT_EQ(message->cmd, "get_app_state");
    EXPECT_EQ(message->args_state, c.args_state);
    if (c.args_state == Args::object && !c.args.is_null()) {
      EXPECT_EQ(message->args, c.args);
    }
  }
}

TEST(InvokeMessage, MembersThatAreNotTextsAreLeftOut) {
  for (const std::string& args : {std::string("{}"), nested(200)}) {
    const auto message = read_invoke_message(R"({"token":1,"origin":["x"],"cmd":null,"args":)" + args + "}");
    ASSERT_TRUE(message.has_value());
    EXPECT_FALSE(message->token);
    EXPECT_FALSE(message->origin);
    EXPECT_FALSE(message->cmd);
  }
  // Texts deeper down are not the message's own.
  const auto inner = read_invoke_message(R"({"args":{"token":"t0k","cmd":"x","deep":)" + nested(200) + "}}");
  ASSERT_TRUE(inner.has_value());
  EXPECT_FALSE(inner->token);
  EXPECT_FALSE(inner->cmd);
  EXPECT_EQ(inner->args_state, Args::too_deep);
}

TEST(InvokeMessage, RefusesWhatIsNotOneObject) {
  const std::string deep = nested(200);
  const std::string cases[] = {
      "",
      "not json",
      "[1]",
      "\"text\"",
      deep,
      R"({"token":"a","token":"b","cmd":"x"})",
      R"({"token":"a","token":"b","cmd":"x","args":)" + deep + "}",
      R"({"token":"t0k","cmd":"x","args":)" + deep + "} trailing",
      R"({"token":"t0k","cmd":"x","args":)" + deep.substr(0, 300),
      "\xEF\xBB\xBF" + message_with_args("{}"),
  };
  for (const std::string& text : cases) {
    EXPECT_FALSE(read_invoke_message(text).has_value()) << text.substr(0, 60);
  }
}
