#include "sidecar_commands/app_state.hpp"

#include "accounts/records.hpp"

namespace zadodad::sidecar_commands {

using support::fail;
using support::Json;
using support::OrderedJson;
using Reply = runtime::Awaitable<Outcome<OrderedJson>>;

namespace {

std::string local_database() { return std::string(kLocalDatabase); }

runtime::Awaitable<Outcome<Json>> send(const WorkerServices& services, std::string operation, Json payload) {
  auto id = new_request_id();
  if (!id.ok()) co_return fail(std::move(id).error());
  auto reply = co_await services.sidecar.request(std::move(id).value(), std::move(operation), std::move(payload));
  if (!reply.ok()) co_return fail(sidecar::map_sidecar_error(reply.error()));
  co_return std::move(reply).value();
}

// Sends a job operation and answers the job it returns.
Reply job_request(const WorkerServices& services, std::string operation, Json payload) {
  auto reply = co_await send(services, std::move(operation), std::move(payload));
  if (!reply.ok()) co_return fail(std::move(reply).error());
  auto job = deserialize_sidecar(reply.value());
  if (!job.ok()) co_return fail(std::move(job).error());
  co_return job.value().to_json();
}

// The same after the account's provider credentials went into the payload.
Reply credentialed_job_request(const WorkerServices& services, std::string operation, Json payload) {
  auto attached = co_await services.attach_provider_credentials(operation, std::move(payload));
  if (!attached.ok()) co_return fail(std::move(attached).error());
  co_return co_await job_request(services, std::move(operation), std::move(attached).value());
}

}  // namespace

Outcome<sidecar::SyncJobSummary> deserialize_sidecar(const Json& reply) {
  auto job = sidecar::SyncJobSummary::read(reply);
  if (!job) return fail(local_database());
  return std::move(*job);
}

Reply get_app_state(const WorkerServices& services) {
  auto accounts_reply = co_await send(services, "archive.list_accounts", nullptr);
  if (!accounts_reply.ok()) co_return fail(std::move(accounts_reply).error());
  auto jobs_reply = co_await send(services, "archive.sync_jobs", nullptr);
  if (!jobs_reply.ok()) co_return fail(std::move(jobs_reply).error());

  const Json& account_list = accounts_reply.value();
  if (!account_list.is_array()) co_return fail(local_database());
  OrderedJson accounts = OrderedJson::array();
  for (const auto& element : account_list) {
    auto account = accounts::read_account_summary(element);
    if (!account.ok()) co_return fail(local_database());
    accounts.push_back(accounts::to_json(account.value()));
  }
  auto jobs = sidecar::read_sync_jobs(jobs_reply.value());
  if (!jobs) co_return fail(local_database());
  OrderedJson sync_jobs = OrderedJson::array();
  for (const auto& job : *jobs) sync_jobs.push_back(job.to_json());

  OrderedJson state = OrderedJson::object();
  state["accounts"] = std::move(accounts);
  state["syncJobs"] = std::move(sync_jobs);
  co_return state;
}

Reply start_import(const WorkerServices& services, std::string account_id) {
  Json payload = {{"accountId", std::move(account_id)}};
  co_return co_await credentialed_job_request(services, "archive.start_sync", std::move(payload));
}

Reply resume_import(const WorkerServices& services, std::string job_id) {
  Json payload = {{"jobId", std::move(job_id)}};
  co_return co_await credentialed_job_request(services, "archive.resume_sync", std::move(payload));
}

Reply pause_import(const WorkerServices& services, std::string job_id) {
  Json payload = {{"jobId", std::move(job_id)}};
  co_return co_await job_request(services, "archive.pause_sync", std::move(payload));
}

}  // namespace zadodad::sidecar_commands
