// Which messages on the invoke channel reach a handler, and what the others
// are answered.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "shell/invoke_decision.hpp"

namespace {

using namespace zadodad::shell;

const std::string kToken(64, 'a');
const char* const kLocalPage = "zadodad-app://localhost/index.html";
const char* const kRemotePage = "https://releases.example.com/releases/1.2.0/index.html";

PermissionTable table() {
  Grant local;
  local.commands = {"get_app_state", "plugin:app|version"};
  local.windows = {"main"};
  local.local = true;
  Grant remote;
  remote.commands = {"get_app_state"};
  remote.windows = {"main"};
  remote.remote.push_back(*RemotePattern::parse("https://releases.example.com/releases/*"));
  return PermissionTable{{local, remote}};
}

std::string message(const std::string& token, const std::string& origin, const std::string& cmd,
                    const std::string& args = "{}") {
  return R"({"token":")" + token + R"(","origin":")" + origin + R"(","cmd":")" + cmd + R"(","args":)" + args + "}";
}

TEST(InvokeDecision, RefusesOrDispatchesInTheChecksOrder) {
  const PermissionTable permissions = table();
  const std::string local_origin = "zadodad-app://localhost";
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  struct Case {
    const char* what;
    std::optional<std::string> text;
    const char* window;
    const char* page;
    const char* refusal;  // nullptr: dispatched
  };
  const Case cases[] = {
      {"a granted call", message(kToken, local_origin, "get_app_state"), "main", kLocalPage, nullptr},
      {"a granted call from a remote release page", message(kToken, "https://releases.example.com", "get_app_state"),
       "main", kRemotePage, nullptr},
      {"not a text", std::nullopt, "main", kLocalPage, "invoke.error.untrustedCaller"},
      {"not JSON", std::string("{"), "main", kLocalPage, "invoke.error.untrustedCaller"},
      {"no token", std::string(R"({"origin":"zadodad-app://localhost","cmd":"get_app_state"})"), "main", kLocalPage,
       "invoke.error.untrustedCaller"},
      {"a wrong token", message(std::string(64, 'b'), local_origin, "get_app_state"), "main", kLocalPage,
       "invoke.error.untrustedCaller"},
      {"a token one byte short", message(std::string(63, 'a'), local_origin, "get_app_state"), "main", kLocalPage,
       "invoke.error.untrustedCaller"},
      // The token is checked before the command: an unknown sender learns nothing about the message.
      {"a wrong token and no command", std::string(R"({"token":"x"})"), "main", kLocalPage,
       "invoke.error.untrustedCaller"},
      {"no command", std::string(R"({"token":")" + kToken + R"(","origin":"zadodad-app://localhost"})"), "main",
       kLocalPage, "invoke.error.malformedMessage"},
      {"arguments as an array", message(kToken, local_origin, "get_app_state", "[1]"), "main", kLocalPage,
       "Command get_app_state needs its arguments as one object"},
      {"arguments nested too deep", message(kToken, local_origin, "get_app_state", deep), "main", kLocalPage,
       "Command get_app_state needs its arguments as one object"},
      // The old document posting while the view already shows the next page.
      {"an origin that is not the page's", message(kToken, "https://releases.example.com", "get_app_state"), "main",
       kLocalPage, "Command get_app_state is not allowed on this page"},
      {"no origin", std::string(R"({"token":")" + kToken + R"(","cmd":"get_app_state"})"), "main", kLocalPage,
       "Command get_app_state is not allowed on this page"},
      {"a command no grant names", message(kToken, local_origin, "delete_everything"), "main", kLocalPage,
       "Command delete_everything is not allowed on this page"},
      {"another window", message(kToken, local_origin, "get_app_state"), "settings", kLocalPage,
       "Command get_app_state is not allowed on this page"},
      {"a shell command only local pages may use",
       message(kToken, "https://releases.example.com", "plugin:app|version"), "main", kRemotePage,
       "Command plugin:app|version is not allowed on this page"},
      {"a remote page outside the pattern", message(kToken, "https://releases.example.com", "get_app_state"), "main",
       "https://releases.example.com/other/index.html", "Command get_app_state is not allowed on this page"},
      {"no page yet", message(kToken, "null", "get_app_state"), "main", "",
       "Command get_app_state is not allowed on this page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<std::string_view> text;
    if (c.text) text = *c.text;
    InvokeDecision decision = decide_invoke(text, InvokeContext{kToken, c.window, c.page, permissions});
    if (c.refusal == nullptr) {
      ASSERT_TRUE(std::holds_alternative<InvokeDispatch>(decision));
    } else {
      ASSERT_TRUE(std::holds_alternative<InvokeRefusal>(decision));
      EXPECT_EQ(std::get<InvokeRefusal>(decision).text, c.refusal);
    }
  }
}

TEST(InvokeDecision, DispatchCarriesTheCommandAndItsArguments) {
  const PermissionTable permissions = table();
  const std::string text = message(kToken, "zadodad-app://localhost", "get_app_state", R"({"b":[1],"a":null})");
  InvokeDecision decision = decide_invoke(text, InvokeContext{kToken, "main", kLocalPage, permissions});
  ASSERT_TRUE(std::holds_alternative<InvokeDispatch>(decision));
  const auto& dispatch = std::get<InvokeDispatch>(decision);
  EXPECT_EQ(dispatch.command, "get_app_state");
  EXPECT_EQ(dispatch.args, (nlohmann::json{{"a", nullptr}, {"b", {1}}}));
  // Absent arguments read as an empty object.
  decision = decide_invoke(R"({"token":")" + kToken + R"(","origin":"zadodad-app://localhost","cmd":"get_app_state"})",
                           InvokeContext{kToken, "main", kLocalPage, permissions});
  ASSERT_TRUE(std::holds_alternative<InvokeDispatch>(decision));
  EXPECT_EQ(std::get<InvokeDispatch>(decision).args, nlohmann::json::object());
}

TEST(InvokeDecision, AShellWithoutATokenTrustsNobody) {
  const PermissionTable permissions = table();
  InvokeDecision decision = decide_invoke(message("", "zadodad-app://localhost", "get_app_state"),
                                          InvokeContext{"", "main", kLocalPage, permissions});
  ASSERT_TRUE(std::holds_alternative<InvokeRefusal>(decision));
  EXPECT_EQ(std::get<InvokeRefusal>(decision).text, "invoke.error.untrustedCaller");
}

}  // namespace
