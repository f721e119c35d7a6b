#pragma once

// Import-job records as the worker reports them, and whether any job runs
// right now (asked before an update is installed).

#include "sidecar/error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zadodad::sidecar {

// One of the "sync" phases of data/task-kinds.json: "queued", "connecting",
// "fetching_posts", "fetching_insights" (active), "completed", "paused",
// "failed". Kept as its text; reading refuses any other.
using SyncPhase = std::string;

struct SyncJobSummary {
  std::string id;
  std::string account_id;
  SyncPhase phase;
  std::uint64_t completed = 0;
  std::optional<std::uint64_t> total;
  std::optional<std::string> started_at;
  std::string updated_at;
  std::optional<std::string> error;

  bool operator==(const SyncJobSummary&) const = default;

  // Keys the record does not define are skipped; a missing required key, a
  // wrong type or an unknown phase fails. Dates pass unparsed.
  static std::optional<SyncJobSummary> read(const support::Json& value);
  // All eight keys in record order, absent optional values as null.
  support::OrderedJson to_json() const;
  bool is_active() const;
};

// A list of job records; none when the value is not a list or any element
// does not read.
std::optional<std::vector<SyncJobSummary>> read_sync_jobs(const support::Json& value);

// The "archive.sync_jobs" reply: Protocol when it is not a list of job
// records (every element is read first); true when a job is queued,
// connecting or fetching.
support::Result<bool, SidecarError> sync_jobs_are_active(const support::Json& reply);

}  // namespace zadodad::sidecar
