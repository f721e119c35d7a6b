// The message the page's bridge client posts on the invoke channel:
// {"token", "origin", "cmd", "args"} as JSON text. GTK-free, so it is tested
// without a display.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zadodad::shell {

struct InvokeMessage {
  enum class Args {
    object,         // absent and null read as an empty object
    not_an_object,  // any other value
    too_deep,       // nested past the JSON reader's depth limit
  };

  // The top-level members, when they are texts.
  std::optional<std::string> token;
  std::optional<std::string> origin;
  std::optional<std::string> cmd;
  Args args_state = Args::object;
  nlohmann::json args = nlohmann::json::object();  // meaningful when args_state is object
};

// Reads the message with the strict JSON reader and its depth limit, so that
// no page can drive a recursive copy or reader past it. A message nested too
// deep to read whole still gives its top-level texts (read without building
// any value), so that its sender, once known, can be told why it is refused.
// None when the text is not one JSON object or repeats a member.
std::optional<InvokeMessage> read_invoke_message(std::string_view text);

}  // namespace zadodad::shell
