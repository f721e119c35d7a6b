#pragma once

// Whether the worker runs an import job right now, from its "archive.sync_jobs"
// reply. Used before an update is installed.

#include "sidecar/error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace zadodad::sidecar {

// Every element must read as an import-job record (id, accountId, a known
// phase, completed, updatedAt; total, startedAt and error optional; other
// keys skipped), else Protocol. True when a job is queued, connecting or
// fetching.
support::Result<bool, SidecarError> sync_jobs_are_active(const support::Json& reply);

}  // namespace zadodad::sidecar
