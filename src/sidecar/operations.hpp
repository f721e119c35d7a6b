#pragma once

// The worker operations the bridge admits from callers, and how long each
// may take to answer.

#include <chrono>
#include <string_view>

namespace zadodad::sidecar {

// True exactly for the operations callers may send through `request`. The
// worker's "internal." operations are not among them: only the core's own
// code sends those, through `send_request`.
bool allowed_operation(std::string_view operation);

// How long a request waits for its answer once written, chosen by the exact
// operation name. Tests shorten the three values.
struct RequestTimeouts {
  std::chrono::milliseconds standard = std::chrono::seconds(125);
  std::chrono::milliseconds bulk_update = std::chrono::seconds(305);
  // CSV and backup exports and imports: they read or write whole archives.
  std::chrono::milliseconds file_transfer = std::chrono::seconds(1805);

  std::chrono::milliseconds for_operation(std::string_view operation) const;
};

}  // namespace zadodad::sidecar
