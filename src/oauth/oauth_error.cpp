/*
 * Turns an OAuthError into the display text and into the message key the interface receives, and
 * reads the broker's JSON refusal body. An error carries its kind plus, for three kinds, a detail
 * in a variant. The AccountMismatch key depends on the platform in that variant. The SecretStore
 * and Sidecar texts come from the inner error held there.
 */
#include "oauth/oauth_error.hpp"

namespace zadodad::oauth {

// Only account_mismatch stores a platform, so every other kind gives nullopt here.
std::optional<accounts::Platform> OAuthError::platform() const {
  if (const auto* platform = std::get_if<accounts::Platform>(&detail_)) return *platform;
  return std::nullopt;
}

std::string OAuthError::text() const {
  switch (kind_) {
    case Kind::FlowInProgress:
      return "The account connection is already waiting for a browser response";
    case Kind::FlowExpired:
      return "The account connection has expired. Start again to reconnect.";
    case Kind::NoPendingAttempt:
      return "No account connection is waiting for a browser response";
    case Kind::InvalidResponse:
      return "The account provider returned an invalid response";
    case Kind::AccountMismatch:
      return "The selected provider profile does not match the account being reconnected";
    case Kind::Network:
      return "The account connection could not reach Dirozuvo. Check the internet connection and try again.";
    case Kind::Provider:
      return "The account connection could not be completed";
    case Kind::SecretStore:
      // std::get cannot throw here, because the only way to get a SecretStore kind is
      // secret_store(), which always stores the inner error. The same holds for sidecar() below.
      return std::string(secure_store::to_text(std::get<secure_store::SecretStoreError>(detail_)));
    case Kind::Sidecar:
      return std::string(std::get<sidecar::SidecarError>(detail_).key());
  }
  // Reached only for a value outside the enumerators, since every case returns.
  return "The account connection could not be completed";
}

std::string map_oauth_error(const OAuthError& error) {
  using Kind = OAuthError::Kind;
  switch (error.kind()) {
    case Kind::FlowInProgress:
      return std::string(kConnectionInProgressKey);
    case Kind::FlowExpired:
    // An expired flow and a missing attempt show the user the same message, because both mean the
    // callback has nothing left to finish.
    case Kind::NoPendingAttempt:
      return std::string(kExpiredKey);
    case Kind::InvalidResponse:
      return std::string(kInvalidResponseKey);
    case Kind::AccountMismatch:
      // An error without a platform compares unequal to Instagram, so it takes the generic
      // mismatch key.
      return error.platform() == accounts::Platform::Instagram ? "account.error.instagramProviderMismatch"
                                                               : "account.error.providerMismatch";
    case Kind::Network:
      return std::string(kNetworkKey);
    case Kind::Provider:
      return std::string(kProviderKey);
    case Kind::SecretStore:
      return "account.error.secureStore";
    case Kind::Sidecar:
      return "account.error.localDatabase";
  }
  return std::string(kProviderKey);
}

namespace {

// A template over the JSON value type, so the details object can be read from whatever value type
// the outer reader hands to the callback.
template <class J>
support::Result<QuendalErrorDetails, support::JsonError> read_details(const J& value) {
  QuendalErrorDetails details;
  support::BasicObjectReader<J> r(value, "details");
  r.optional("reason", details.reason);
  // Lenient finishing skips unknown keys, but still fails on the errors the header lists.
  if (auto done = r.finish_lenient(); !done.ok()) return support::fail(std::move(done).error());
  return details;
}

}  // namespace

support::Result<QuendalErrorBody, support::JsonError> read_quendal_error_body(std::string_view text) {
  auto parsed = support::parse_json_strict(text);
  if (!parsed.ok()) return support::fail(std::move(parsed).error());
  QuendalErrorBody body;
  support::ObjectReader r(parsed.value());
  // Both keys may be absent. A present "details" must be an object that read_details accepts, or
  // the whole body is unreadable.
  r.optional("code", body.code).optional("details", body.details, [](const support::OrderedJson& v) {
    return read_details(v);
  });
  if (auto done = r.finish_lenient(); !done.ok()) return support::fail(std::move(done).error());
  return body;
}

// The parse result is discarded, so even an empty or malformed body gives Provider.
OAuthError read_oauth_refusal(std::string_view body) {
  // Whatever the body says, a refusal is a refusal.
  (void)read_quendal_error_body(body);
  return OAuthError::provider();
}

}  // namespace zadodad::oauth
