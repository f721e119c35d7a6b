#pragma once

// The interface's direct road to the worker: sidecar_request relays one
// operation with the interface's own request id; cancel_sidecar_request asks
// the worker to abandon one. Worker keys pass through unchanged.

#include "sidecar_commands/services.hpp"

namespace zadodad::sidecar_commands {

// Refuses reserved operations before anything else, attaches credentials
// where the operation needs them, relays "archive.disconnect_account" with
// the disconnection steps, and otherwise hands the request to the bridge.
runtime::Awaitable<Outcome<support::Json>> sidecar_request(const WorkerServices& services, std::string request_id,
                                                           std::string operation, support::Json payload);

// An id over 80 bytes fails; any other id is handed to the bridge's cancel,
// which ignores ids that are malformed or not pending. Answers null.
runtime::Awaitable<Outcome<support::Json>> cancel_sidecar_request(const WorkerServices& services,
                                                                  std::string request_id);

// Removes an account from the archive, then its provider-token entry from
// the secure store. `payload` is the "archive.disconnect_account" payload;
// its "accountId" must be a text of 1 to 80 bytes, and the worker's account
// context must name a platform and a provider account id of 1 to 256 bytes
// each, so that the entry deleted is the account's own and never a wrongly
// named one. Used by the relay (with the interface's request id) and by the
// disconnect_account command (with a fresh one). Answers null.
runtime::Awaitable<Outcome<support::Json>> disconnect_account(const WorkerServices& services, std::string request_id,
                                                              support::Json payload);

}  // namespace zadodad::sidecar_commands
