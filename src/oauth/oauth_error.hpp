#pragma once

// The failure of every step of the connect flow, the message keys the
// interface receives for it, and the broker's refusal body.

#include "accounts/records.hpp"
#include "secure_store/secret_store.hpp"
#include "sidecar/error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zadodad::oauth {

class OAuthError {
 public:
  enum class Kind {
    FlowInProgress,
    FlowExpired,
    NoPendingAttempt,
    InvalidResponse,
    AccountMismatch,
    Network,
    Provider,
    SecretStore,
    Sidecar,
  };

  // Provider: what a failure is when nothing more is known.
  OAuthError() = default;

  static OAuthError flow_in_progress() { return OAuthError(Kind::FlowInProgress); }
  static OAuthError flow_expired() { return OAuthError(Kind::FlowExpired); }
  static OAuthError no_pending_attempt() { return OAuthError(Kind::NoPendingAttempt); }
  static OAuthError invalid_response() { return OAuthError(Kind::InvalidResponse); }
  static OAuthError account_mismatch(accounts::Platform platform) {
    OAuthError error(Kind::AccountMismatch);
    error.detail_ = platform;
    return error;
  }
  static OAuthError network() { return OAuthError(Kind::Network); }
  static OAuthError provider() { return OAuthError(Kind::Provider); }
  static OAuthError secret_store(secure_store::SecretStoreError inner) {
    OAuthError error(Kind::SecretStore);
    error.detail_ = inner;
    return error;
  }
  static OAuthError sidecar(sidecar::SidecarError inner) {
    OAuthError error(Kind::Sidecar);
    error.detail_ = std::move(inner);
    return error;
  }

  Kind kind() const noexcept { return kind_; }
  // The flow's platform, for AccountMismatch.
  std::optional<accounts::Platform> platform() const;
  // The display text (the set-up failure prints it); never a secret.
  std::string text() const;

  bool operator==(const OAuthError&) const = default;

 private:
  explicit OAuthError(Kind kind) : kind_(kind) {}
  Kind kind_ = Kind::Provider;
  std::variant<std::monostate, accounts::Platform, secure_store::SecretStoreError, sidecar::SidecarError> detail_;
};

// The message key the interface receives.
std::string map_oauth_error(const OAuthError& error);

inline constexpr std::string_view kConnectionInProgressKey = "account.error.connectionInProgress";
inline constexpr std::string_view kExpiredKey = "account.error.expired";
inline constexpr std::string_view kInvalidResponseKey = "account.error.invalidResponse";
inline constexpr std::string_view kProviderKey = "account.error.provider";
inline constexpr std::string_view kNetworkKey = "account.error.network";

// The JSON body of a broker refusal; unknown keys are skipped, a repeated
// key or a value of the wrong type makes it unreadable.
struct QuendalErrorDetails {
  std::optional<std::string> reason;
};
struct QuendalErrorBody {
  std::optional<std::string> code;
  std::optional<QuendalErrorDetails> details;
};

support::Result<QuendalErrorBody, support::JsonError> read_quendal_error_body(std::string_view text);

// Every refusal (a status outside 200 to 299) means the same: Provider.
// The body is read so that a later caller may log its code, never its text.
OAuthError read_oauth_refusal(std::string_view body);

}  // namespace zadodad::oauth
