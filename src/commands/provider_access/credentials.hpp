#pragma once

// Provider credentials on worker requests. The worker calls the providers
// but never holds a token: for each request that needs one, the core finds
// the account it acts for, checks that the account may do it, reads its token
// from the secure store (renewing it when due), and rewrites the payload so
// that it carries exactly one credential object under "_nativeProvider".
// Only Threads accounts are given credentials.

#include "provider_token_refresh/provider_token_refresher.hpp"
#include "secure_store/secret_store.hpp"
#include "sidecar/manager.hpp"
#include "sidecar/operations.hpp"
#include "sidecar_commands/services.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zadodad::commands::provider_access {

template <class T>
using Outcome = support::Result<T, std::string>;

inline constexpr std::string_view kInvalidResponse = "account.error.invalidResponse";
inline constexpr std::string_view kProviderResponse = "sync.error.providerResponse";
inline constexpr std::string_view kAccountReconnect = "sync.error.accountReconnect";
inline constexpr std::string_view kPermissionRequired = "account.error.permissionRequired";
inline constexpr std::string_view kInstagramPermissionRequired = "account.error.instagramPermissionRequired";
inline constexpr std::string_view kSecureStore = "account.error.secureStore";

// Identifiers read from payloads and worker replies: 1 to 256 bytes.
inline constexpr std::size_t kMaxRequiredText = 256;
// A token expiring within this margin is not handed out.
inline constexpr std::int64_t kExpiryMarginSeconds = 60;

// The eight operations whose payload must carry credentials; the one list
// lives with the worker operations.
using sidecar::requires_provider_credentials;

// The member's text when it is a string of 1 to 256 bytes, else
// "account.error.invalidResponse" (a value that is not an object has no
// members).
Outcome<std::string> required_payload_text(const support::Json& value, std::string_view key);

// The context's "permissions" as strings; "account.error.invalidResponse"
// unless it is an array of strings.
Outcome<std::vector<std::string>> read_provider_permissions(const support::Json& context);

// Succeeds when the list holds every permission the operation needs (byte
// for byte; order and repeats do not matter), else
// "account.error.permissionRequired". An operation without its own rule
// needs "threads_basic". Instagram accounts never reach this (they are
// refused earlier); for them only their basic permission is asked.
Outcome<void> evaluate_provider_permissions(accounts::Platform platform, std::string_view operation,
                                            const std::vector<std::string>& permissions);

// What the attachment uses of the shared services.
struct ProviderAccess {
  provider_token_refresh::StoreAccess store;
  provider_token_refresh::ProviderTokenRefresher refresher;
  sidecar::SidecarManager bridge;
};

// The payload to send for `operation` (one of the credential set), or the
// message key that ends the request before anything is sent. Checks run in
// a fixed order and the first failure decides the key; see the .cpp.
runtime::Awaitable<Outcome<support::Json>> attach_provider_credentials(ProviderAccess access, std::string operation,
                                                                       support::Json payload);

// The attachment as the worker commands take it.
sidecar_commands::CredentialAttacher credential_attacher(ProviderAccess access);

}  // namespace zadodad::commands::provider_access
