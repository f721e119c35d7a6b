#pragma once

// The invoke gate, asked for every call the shell's permission table
// admitted and before the router sees it:
//   1. the calling page's address must be known and trusted: an address of
//      the compiled-in interface or of a remote interface release, with the
//      delivery state registered and allowing navigation to it;
//   2. a command outside the agreement's allow-list needs the current
//      agreement accepted (read afresh on every such call).
// Otherwise the call is answered with the rejection and no body runs.

#include "support/result.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zadodad::commands {

inline constexpr std::string_view kUntrustedOrigin = "frontend.delivery.untrustedOrigin";
inline constexpr std::string_view kAgreementRequired = "agreement.error.required";

// The origin rules the gate asks, from frontend delivery.
struct OriginTrust {
  std::function<bool(std::string_view url)> is_internal_frontend_url;
  std::function<bool(std::string_view url)> is_remote_app_url;
  // Nothing when no delivery state is registered; else whether it allows
  // navigation to the address.
  std::function<std::optional<bool>(std::string_view url)> allows_navigation;
};

// Ok(true) when the current agreement is accepted; the agreement's key when
// its state cannot be read.
using AgreementCheck = std::function<support::Result<bool, std::string>()>;

// True exactly for the commands the command table allows before acceptance
// (data/commands.json, column beforeAgreement; whole names,
// case-sensitive).
bool is_agreement_command_allowed(std::string_view command);

bool is_trusted_caller(const std::optional<std::string>& page_url, const OriginTrust& trust);

// Nothing when the call may go on to the router, else its rejection.
std::optional<std::string> check_invoke(std::string_view command, const std::optional<std::string>& page_url,
                                        const OriginTrust& trust, const AgreementCheck& agreement);

}  // namespace zadodad::commands
