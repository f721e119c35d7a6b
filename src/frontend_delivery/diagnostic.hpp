#pragma once

// The one line the delivery writes to standard error at every step that
// matters: a release selected, a fallback to the compiled-in interface and
// why, a ready report.
//
//   zadodad frontend delivery diagnostic stage=fallback mode=bundled
//   bridgeVersion=1 nativeAppVersion=1.3.0 reason=watchdog-timeout
//   remoteReleaseId=<40 hex digits or ->
//
// (one line in reality). Nothing else about the cause is ever written.

#include "frontend_delivery/contract.hpp"
#include "support/url.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zadodad::frontend_delivery {

enum class DiagnosticStage { remote_selected, fallback, ready };
enum class DiagnosticReason { manifest_unavailable, startup_failure, navigation, watchdog_timeout };

std::string_view to_string(DiagnosticStage stage);
std::string_view to_string(DiagnosticReason reason);

// The line with its final line feed; nullopt when the contract does not read.
std::optional<std::string> format_delivery_diagnostic(DiagnosticStage stage, FrontendMode mode,
                                                      std::optional<DiagnosticReason> reason,
                                                      const std::optional<support::Url>& url);
// Writes it to standard error in one piece; lines from different threads
// never interleave. Writes nothing when the contract does not read.
void log_delivery_diagnostic(DiagnosticStage stage, FrontendMode mode, std::optional<DiagnosticReason> reason,
                             const std::optional<support::Url>& url);

}  // namespace zadodad::frontend_delivery
