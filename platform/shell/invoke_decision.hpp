// What the shell decides about one message on the invoke channel, before
// any command runs: free of GTK so it is tested without a display. The GTK
// handler reads the message and the web view's current address, asks
// decide_invoke, and either answers the refusal or runs the command.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/permissions.hpp"

namespace zadodad::shell {

inline constexpr std::string_view kUntrustedCaller = "invoke.error.untrustedCaller";
inline constexpr std::string_view kMalformedMessage = "invoke.error.malformedMessage";

struct InvokeDecision {
  bool dispatch = false;
  std::string refusal;  // the text the page's call rejects with, when not dispatched
  std::string command;  // when dispatched
  nlohmann::json args;  // when dispatched: always an object
};

struct InvokeContext {
  std::string_view channel_token;  // the top frame's token
  std::string_view window_label;   // the calling window
  std::string_view page_url;       // the web view's current address ("" when unknown)
  const PermissionTable& permissions;
};

// In order: the message must be JSON text carrying the channel token
// (compared in constant time), else "invoke.error.untrustedCaller"; then
// "cmd" text and "args" an object or null; then the document's reported
// origin must be the current address's, and the permission table must allow
// the command for the window and the page, else "Command <cmd> is not
// allowed on this page".
InvokeDecision decide_invoke(std::string_view message, const InvokeContext& context);

}  // namespace zadodad::shell
