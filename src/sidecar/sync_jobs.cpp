#include "sidecar/sync_jobs.hpp"

#include "sidecar/task_kinds.hpp"

#include <algorithm>

namespace zadodad::sidecar {

using support::Json;
using support::OrderedJson;

namespace {

bool known_phase(const std::string& phase) {
  const auto phases = sync_phases();
  return std::find(phases.begin(), phases.end(), phase) != phases.end();
}

OrderedJson or_null(const auto& value) { return value ? OrderedJson(*value) : OrderedJson(nullptr); }

}  // namespace

std::optional<SyncJobSummary> SyncJobSummary::read(const Json& value) {
  SyncJobSummary job;
  support::SortedObjectReader reader(value);
  reader.required("id", job.id)
      .required("accountId", job.account_id)
      .required("phase", job.phase)
      .required("completed", job.completed)
      .optional("total", job.total)
      .optional("startedAt", job.started_at)
      .required("updatedAt", job.updated_at)
      .optional("error", job.error);
  if (!reader.finish_lenient().ok() || !known_phase(job.phase)) return std::nullopt;
  return job;
}

OrderedJson SyncJobSummary::to_json() const {
  OrderedJson out = OrderedJson::object();
  out["id"] = id;
  out["accountId"] = account_id;
  out["phase"] = phase;
  out["completed"] = completed;
  out["total"] = or_null(total);
  out["startedAt"] = or_null(started_at);
  out["updatedAt"] = updated_at;
  out["error"] = or_null(error);
  return out;
}

bool SyncJobSummary::is_active() const { return is_active_sync_phase(phase); }

std::optional<std::vector<SyncJobSummary>> read_sync_jobs(const Json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<SyncJobSummary> jobs;
  jobs.reserve(value.size());
  for (const auto& element : value) {
    auto job = SyncJobSummary::read(element);
    if (!job) return std::nullopt;
    jobs.push_back(std::move(*job));
  }
  return jobs;
}

support::Result<bool, SidecarError> sync_jobs_are_active(const Json& reply) {
  const auto jobs = read_sync_jobs(reply);
  if (!jobs) return support::fail(SidecarError::protocol());
  return std::any_of(jobs->begin(), jobs->end(), [](const SyncJobSummary& job) { return job.is_active(); });
}

}  // namespace zadodad::sidecar
