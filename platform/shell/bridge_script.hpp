// The page-side half of the invoke bridge, injected into the top frame of
// every page at document start.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zadodad::shell {

// The script message handler that carries invokes (with a reply).
inline constexpr std::string_view kInvokeHandlerName = "zadodadInvoke";

// The global names the script defines.
inline constexpr std::string_view kNativeMarkerName = "__ZADODAD_NATIVE__";
inline constexpr std::string_view kBridgeObjectName = "__ZADODAD_BRIDGE__";

// The client as a factory expression, `(function (window, channelToken) {…})`:
// the bytes of web/src/kits/bridge/native-client.js, compiled in at build time.
std::string_view bridge_client_factory();

// The user script: the factory called with the page's window and `token`.
// Only this top-frame script knows the token; the native side refuses every
// message that does not carry it, so other frames cannot use the channel.
std::string bridge_user_script(std::string_view token);

// Random bytes behind a channel token, from the kernel's generator.
inline constexpr std::size_t kChannelTokenBytes = 32;

// A new channel token (lowercase hex), or nothing when the kernel gives no
// random bytes.
std::optional<std::string> new_channel_token();

// True when `presented` is `expected`, compared in constant time.
bool channel_token_matches(std::string_view expected, std::string_view presented);

// The body the shell runs (with arguments "event" and "payload") to hand an
// event to the page.
std::string_view dispatch_function_body();

}  // namespace zadodad::shell
