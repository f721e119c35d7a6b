#pragma once

// The application state and import-job commands: get_app_state,
// start_import, pause_import and resume_import.

#include "sidecar/sync_jobs.hpp"
#include "sidecar_commands/services.hpp"

namespace zadodad::sidecar_commands {

// A worker reply read as one import job; "archive.error.localDatabase" when
// it does not read.
Outcome<sidecar::SyncJobSummary> deserialize_sidecar(const support::Json& reply);

// {accounts, syncJobs}: "archive.list_accounts" then "archive.sync_jobs",
// one after the other, both read only once both have answered.
runtime::Awaitable<Outcome<support::OrderedJson>> get_app_state(const WorkerServices& services);

// Each answers the job record the worker returns.
runtime::Awaitable<Outcome<support::OrderedJson>> start_import(const WorkerServices& services, std::string account_id);
runtime::Awaitable<Outcome<support::OrderedJson>> pause_import(const WorkerServices& services, std::string job_id);
runtime::Awaitable<Outcome<support::OrderedJson>> resume_import(const WorkerServices& services, std::string job_id);

}  // namespace zadodad::sidecar_commands
