#include "shell/invoke_decision.hpp"

#include <utility>

#include "shell/bridge_script.hpp"
#include "shell/invoke_message.hpp"

namespace zadodad::shell {

InvokeDecision decide_invoke(std::optional<std::string_view> text, const InvokeContext& context) {
  // Every frame of the page can post to the channel, and the page checked
  // below is the top one. Only the top frame's client knows the token, so a
  // message without it (another frame, or page script going round the
  // client) is refused before anything else looks at it.
  if (!text) return InvokeRefusal{std::string(kUntrustedCaller)};
  std::optional<InvokeMessage> message = read_invoke_message(*text);
  if (!message || !message->token || !channel_token_matches(context.channel_token, *message->token)) {
    return InvokeRefusal{std::string(kUntrustedCaller)};
  }
  if (!message->cmd) return InvokeRefusal{std::string(kMalformedMessage)};
  std::string command = std::move(*message->cmd);
  // Nested past the reader's limit counts as no usable object.
  if (message->args_state != InvokeMessage::Args::object) {
    return InvokeRefusal{"Command " + command + " needs its arguments as one object"};
  }
  // The address is the web view's current one, which names the next page as
  // soon as a navigation starts while the old document can still post: the
  // document's own origin, reported by the client, must be that address's.
  std::optional<std::string> current = page_origin(context.page_url);
  bool same_document = message->origin && current && *message->origin == *current;
  if (!same_document || !context.permissions.allows(command, context.window_label, context.page_url)) {
    return InvokeRefusal{"Command " + command + " is not allowed on this page"};
  }
  return InvokeDispatch{std::move(command), std::move(message->args)};
}

}  // namespace zadodad::shell
