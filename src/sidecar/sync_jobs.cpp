#include "sidecar/sync_jobs.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zadodad::sidecar {

namespace {

constexpr std::array<std::string_view, 7> kPhases = {"queued",    "connecting", "fetching_posts", "fetching_insights",
                                                     "completed", "paused",     "failed"};
constexpr std::size_t kActivePhases = 4;  // the first four

// The index of the job's phase, or none when the element is not a job record.
std::optional<std::size_t> job_phase(const support::Json& job) {
  std::string id, account_id, phase, updated_at;
  std::uint64_t completed = 0;
  std::optional<std::uint64_t> total;
  std::optional<std::string> started_at, error;
  support::SortedObjectReader reader(job);
  reader.required("id", id)
      .required("accountId", account_id)
      .required("phase", phase)
      .required("completed", completed)
      .optional("total", total)
      .optional("startedAt", started_at)
      .required("updatedAt", updated_at)
      .optional("error", error);
  if (!reader.finish_lenient().ok()) return std::nullopt;
  for (std::size_t i = 0; i < kPhases.size(); ++i) {
    if (kPhases[i] == phase) return i;
  }
  return std::nullopt;
}

}  // namespace

support::Result<bool, SidecarError> sync_jobs_are_active(const support::Json& reply) {
  if (!reply.is_array()) return support::fail(SidecarError::protocol());
  bool active = false;
  for (const auto& job : reply) {
    const auto phase = job_phase(job);
    if (!phase) return support::fail(SidecarError::protocol());
    if (*phase < kActivePhases) active = true;
  }
  return active;
}

}  // namespace zadodad::sidecar
