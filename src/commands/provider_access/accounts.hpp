#pragma once

// The accounts section's two worker commands: the token health report and
// account disconnection.

#include "commands/provider_access/credentials.hpp"
#include "sidecar_commands/services.hpp"

namespace zadodad::commands::provider_access {

inline constexpr std::string_view kLocalDatabase = "archive.error.localDatabase";

// One {accountId, expiresAt, lastRefresh} per token row of the worker, in its
// order: the expiry exactly as the worker holds it, the last refresh attempt
// of this run for the row's token entry. Reads nothing from the secure store
// and asks no provider.
runtime::Awaitable<Outcome<support::OrderedJson>> get_account_token_health(
    sidecar::SidecarManager bridge, provider_token_refresh::ProviderTokenRefresher refresher);

// Removes the account from the archive, then deletes its token entry. The
// same steps as the relay's "archive.disconnect_account", with a fresh
// request id. Answers null.
runtime::Awaitable<Outcome<support::Json>> disconnect_account(const sidecar_commands::WorkerServices& services,
                                                              std::string account_id);

}  // namespace zadodad::commands::provider_access
