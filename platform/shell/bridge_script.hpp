// The page-side half of the invoke bridge, injected into the top frame of
// every page at document start.
#pragma once

#include <string_view>

namespace zadodad::shell {

// The script message handler that carries invokes (with a reply).
inline constexpr std::string_view kInvokeHandlerName = "zadodadInvoke";

// The global names the script defines.
inline constexpr std::string_view kNativeMarkerName = "__ZADODAD_NATIVE__";
inline constexpr std::string_view kBridgeObjectName = "__ZADODAD_BRIDGE__";

std::string_view bridge_script();

// The body the shell runs (with arguments "event" and "payload") to hand an
// event to the page.
std::string_view dispatch_function_body();

}  // namespace zadodad::shell
