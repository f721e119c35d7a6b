#pragma once

// What the worker commands need of the application's shared services, and
// the result type of their bodies.

#include "runtime/runtime.hpp"
#include "secure_store/secret_store.hpp"
#include "sidecar/manager.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zadodad::sidecar_commands {

// A body's value, or its failure: one message key.
template <class T>
using Outcome = support::Result<T, std::string>;

// The key of an account whose provider access cannot be used now; the user
// reconnects it.
inline constexpr std::string_view kAccountReconnect = "sync.error.accountReconnect";
inline constexpr std::string_view kInvalidResponse = "account.error.invalidResponse";
inline constexpr std::string_view kSecureStore = "account.error.secureStore";
inline constexpr std::string_view kLocalDatabase = "archive.error.localDatabase";

// Puts the account's provider credentials into the payload of an operation
// of the credential set: answers the payload to send, or a message key.
using CredentialAttacher =
    std::function<runtime::Awaitable<Outcome<support::Json>>(std::string operation, support::Json payload)>;

// An attacher that reads no account's credentials: every credentialed
// operation fails before anything is sent. The application passes the real
// one (src/commands/provider_access); tests without provider access use this.
CredentialAttacher no_provider_credentials();

struct WorkerServices {
  WorkerServices(sidecar::SidecarManager bridge, std::shared_ptr<secure_store::SecretStore> store,
                 runtime::BlockingPool& pool, CredentialAttacher attacher = no_provider_credentials())
      : sidecar(std::move(bridge)),
        secret_store(std::move(store)),
        blocking(&pool),
        attach_provider_credentials(std::move(attacher)) {}

  sidecar::SidecarManager sidecar;
  std::shared_ptr<secure_store::SecretStore> secret_store;
  runtime::BlockingPool* blocking;  // the secure store blocks
  CredentialAttacher attach_provider_credentials;
};

// A fresh request id for the core's own requests (UUID version 4).
Outcome<std::string> new_request_id();

}  // namespace zadodad::sidecar_commands
