#pragma once

// The store of named secret entries that every part of the core uses for
// provider tokens, and the names of those entries.
//
// All operations are synchronous and may block on the operating system's
// secret service; callers on the asynchronous runtime hand them to the pool
// for blocking work.

#include "support/result.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zadodad::secure_store {

enum class SecretStoreError {
  Unavailable,
};

inline constexpr std::string_view kUnavailableText = "The operating system secure store is unavailable";

// The error's text, for diagnostics; callers give the interface their own
// message keys instead.
std::string_view to_text(SecretStoreError error);

enum class ReplaceOutcome {
  Replaced,
  NotReplaced,  // the entry is missing or holds another value
};

template <class T>
using StoreResult = support::Result<T, SecretStoreError>;

class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // The value, std::nullopt when there is no such entry.
  virtual StoreResult<std::optional<std::string>> get(std::string_view name) = 0;
  // Creates the entry or overwrites its value.
  virtual StoreResult<void> set(std::string_view name, std::string_view value) = 0;
  // Removing an entry that does not exist succeeds.
  virtual StoreResult<void> delete_entry(std::string_view name) = 0;
  // Writes `new_value` only when the entry holds exactly `expected`, byte for
  // byte. The default is a get followed by a set and is not atomic: another
  // writer may change the entry between the two.
  virtual StoreResult<ReplaceOutcome> replace_if_unchanged(std::string_view name, std::string_view expected,
                                                           std::string_view new_value);
};

using SharedSecretStore = std::shared_ptr<SecretStore>;

// "provider-token:" + platform + ":" + provider account id, nothing escaped.
std::string provider_token_name(std::string_view platform, std::string_view provider_account_id);

// The entry whose existence says that `entry_name` has been taken over from
// the former identity's service.
std::string migration_marker_name(std::string_view entry_name);

inline constexpr std::string_view kMigrationMarkerValue = "complete";

}  // namespace zadodad::secure_store
