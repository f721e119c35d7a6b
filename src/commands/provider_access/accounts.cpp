/*
 * Both commands first take a fresh request id and fail with its error if none can be made. The
 * health report asks the worker for its token rows under "internal.account_tokens", reads them
 * into records, and pairs each row with the refresher's recorded attempt for that row's
 * secure-store entry name, giving one JSON object per row. Disconnection wraps the account id in
 * an "accountId" payload and hands it, with the new id, to the shared relay step, whose outcome it
 * returns unchanged.
 */
#include "commands/provider_access/accounts.hpp"

#include "accounts/records.hpp"
#include "sidecar_commands/relay.hpp"

namespace zadodad::commands::provider_access {

using support::fail;
using support::Json;
using support::OrderedJson;

runtime::Awaitable<Outcome<OrderedJson>> get_account_token_health(
    sidecar::SidecarManager bridge, provider_token_refresh::ProviderTokenRefresher refresher) {
  auto id = sidecar_commands::new_request_id();
  if (!id.ok()) co_return fail(std::move(id).error());
  auto reply = co_await bridge.send_request(std::move(id).value(), "internal.account_tokens", nullptr);
  // A bridge failure becomes the mapped sidecar message key; the reply itself is not inspected
  // here.
  if (!reply.ok()) co_return fail(sidecar::map_sidecar_error(reply.error()));
  auto rows = accounts::read_archived_account_tokens(reply.value());
  // A reply that cannot be read as token rows is reported as the local database key, not as the
  // reader's own error.
  if (!rows.ok()) co_return fail(std::string(kLocalDatabase));

  OrderedJson report = OrderedJson::array();
  for (const accounts::ArchivedAccountToken& row : rows.value()) {
    // The entry is named by the worker's own texts, unchanged.
    const std::string entry = secure_store::provider_token_name(row.platform, row.provider_account_id);
    // lastRefresh starts empty and stays so when the refresher has recorded no attempt for this
    // entry.
    accounts::AccountTokenHealth health{row.account_id, row.token_expires_at, std::nullopt};
    if (auto attempt = refresher.recorded_attempt(entry)) health.last_refresh = accounts::report_attempt(*attempt);
    report.push_back(accounts::to_json(health));
  }
  co_return report;
}

runtime::Awaitable<Outcome<Json>> disconnect_account(const sidecar_commands::WorkerServices& services,
                                                     std::string account_id) {
  auto id = sidecar_commands::new_request_id();
  if (!id.ok()) co_return fail(std::move(id).error());
  Json payload = Json::object();
  payload["accountId"] = std::move(account_id);
  co_return co_await sidecar_commands::disconnect_account(services, std::move(id).value(), std::move(payload));
}

}  // namespace zadodad::commands::provider_access
