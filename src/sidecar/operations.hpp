#pragma once

// The vocabulary of worker operations: which names callers may send, which
// the interface may not relay, which need provider credentials, and how long
// each may take to answer. The lists live in data/worker-operations.json,
// which the interface and the mock core read too; the core compiles it in.

#include <chrono>
#include <span>
#include <string>
#include <string_view>

namespace zadodad::sidecar {

// The compiled-in bytes of data/worker-operations.json.
std::string_view worker_operations_json();

enum class TimeoutClass { standard, bulk_update, file_transfer };

struct OperationInfo {
  std::string name;
  TimeoutClass timeout = TimeoutClass::standard;
  bool credentials = false;  // the payload carries the provider credentials
  bool reserved = false;     // only the core's own commands send it
};

// The 41 operations of the allow-list, in the data file's order. Empty when
// the compiled-in file cannot be read, so that nothing is admitted.
std::span<const OperationInfo> worker_operations();
// The worker's "internal." operations, which only the core sends.
std::span<const std::string> internal_operations();

// True exactly for the operations callers may send through `request`; names
// compare byte for byte. The "internal." operations are not among them.
bool allowed_operation(std::string_view operation);

// Operations the relay refuses from the interface: the five backup and CSV
// file operations, and every name of at least 9 bytes beginning "internal.".
bool is_reserved_operation(std::string_view operation);

// True exactly for the eight operations whose payload must carry the
// account's provider credentials.
bool requires_provider_credentials(std::string_view operation);

// How long a request waits for its answer once written, chosen by the exact
// operation name; names outside the list (the internal ones) are standard.
// Tests shorten the three values.
struct RequestTimeouts {
  RequestTimeouts();
  std::chrono::milliseconds standard;
  std::chrono::milliseconds bulk_update;
  // CSV and backup exports and imports: they read or write whole archives.
  std::chrono::milliseconds file_transfer;

  std::chrono::milliseconds for_operation(std::string_view operation) const;
};

}  // namespace zadodad::sidecar
