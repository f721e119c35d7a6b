// Whether a message on the invoke channel reaches a handler. GTK-free, so the
// whole decision (channel token, message shape, origin, permission table) is
// tested without a display; the GTK callback only carries the answer out.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "shell/permissions.hpp"

namespace zadodad::shell {

inline constexpr std::string_view kUntrustedCaller = "invoke.error.untrustedCaller";
inline constexpr std::string_view kMalformedMessage = "invoke.error.malformedMessage";

// What the caller is answered, without any handler seeing the call.
struct InvokeRefusal {
  std::string text;
};

// The call goes on to the shell's own commands or the application's handler.
struct InvokeDispatch {
  std::string command;
  nlohmann::json args;
};

using InvokeDecision = std::variant<InvokeRefusal, InvokeDispatch>;

struct InvokeContext {
  std::string_view channel_token;  // the shell's secret, known to the top frame's client only
  std::string_view window_label;
  std::string_view page_url;  // the web view's current address
  const PermissionTable& permissions;
};

// `message` is the posted value when it is a text, nothing when the page
// posted anything else. The checks run in this order: the channel token
// (before anything else reads the message), the command, the arguments'
// shape, then the document's origin and the permission table.
InvokeDecision decide_invoke(std::optional<std::string_view> message, const InvokeContext& context);

}  // namespace zadodad::shell
