#include "commands/gate.hpp"

#include "commands/table.hpp"

namespace zadodad::commands {

bool is_agreement_command_allowed(std::string_view command) { return allowed_before_agreement(command); }

bool is_trusted_caller(const std::optional<std::string>& page_url, const OriginTrust& trust) {
  if (!page_url) return false;
  const std::string& url = *page_url;
  if (!trust.is_internal_frontend_url(url) && !trust.is_remote_app_url(url)) return false;
  std::optional<bool> allowed = trust.allows_navigation(url);
  return allowed.value_or(false);
}

std::optional<std::string> check_invoke(std::string_view command, const std::optional<std::string>& page_url,
                                        const OriginTrust& trust, const AgreementCheck& agreement) {
  if (!is_trusted_caller(page_url, trust)) return std::string(kUntrustedOrigin);
  if (is_agreement_command_allowed(command)) return std::nullopt;
  auto accepted = agreement();
  if (!accepted.ok()) return std::move(accepted).error();
  if (!accepted.value()) return std::string(kAgreementRequired);
  return std::nullopt;
}

}  // namespace zadodad::commands
