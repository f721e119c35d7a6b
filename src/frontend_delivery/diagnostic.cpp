#include "frontend_delivery/diagnostic.hpp"

#include <cstdio>
#include <mutex>

namespace zadodad::frontend_delivery {

std::string_view to_string(DiagnosticStage stage) {
  switch (stage) {
    case DiagnosticStage::remote_selected:
      return "remote_selected";
    case DiagnosticStage::fallback:
      return "fallback";
    case DiagnosticStage::ready:
      return "ready";
  }
  return "fallback";
}

std::string_view to_string(DiagnosticReason reason) {
  switch (reason) {
    case DiagnosticReason::manifest_unavailable:
      return "manifest-unavailable";
    case DiagnosticReason::startup_failure:
      return "startup-failure";
    case DiagnosticReason::navigation:
      return "navigation";
    case DiagnosticReason::watchdog_timeout:
      return "watchdog-timeout";
  }
  return "-";
}

std::optional<std::string> format_delivery_diagnostic(DiagnosticStage stage, FrontendMode mode,
                                                      std::optional<DiagnosticReason> reason,
                                                      const std::optional<support::Url>& url) {
  auto contract = delivery_contract();
  if (!contract.ok()) return std::nullopt;
  std::optional<std::string> release;
  if (url) release = remote_release_id(*url);
  std::string line = "zadodad frontend delivery diagnostic stage=";
  line += to_string(stage);
  line += " mode=";
  line += to_string(mode);
  line += " bridgeVersion=" + std::to_string(contract->bridge_version);
  line += " nativeAppVersion=";
  line += kNativeAppVersion;
  line += " reason=";
  line += reason ? to_string(*reason) : std::string_view("-");
  line += " remoteReleaseId=";
  line += release ? *release : std::string("-");
  line += "\n";
  return line;
}

void log_delivery_diagnostic(DiagnosticStage stage, FrontendMode mode, std::optional<DiagnosticReason> reason,
                             const std::optional<support::Url>& url) {
  auto line = format_delivery_diagnostic(stage, mode, reason, url);
  if (!line) return;
  static std::mutex write_lock;
  std::lock_guard<std::mutex> hold(write_lock);
  std::fwrite(line->data(), 1, line->size(), stderr);
  std::fflush(stderr);
}

}  // namespace zadodad::frontend_delivery
