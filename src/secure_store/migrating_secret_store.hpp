#pragma once

// A SecretStore that reads and writes the current service and takes over,
// entry by entry, what the former identity stored in its own service.
//
// Per entry, a marker entry ("identity-migrated:" + name) in the current
// service records that the entry has been decided: the first get that misses
// the current service copies the former value when there is one and writes
// the marker either way; set writes it after the value, delete before the
// removal. Once the marker exists the former service is never read for that
// entry, so a deleted entry never comes back. The former service is only
// ever read.
//
// One lock serialises every operation, across every call it makes to the two
// stores. An operation that leaves by an exception poisons the lock; from
// then on every operation fails with Unavailable without touching either
// store.

#include "secure_store/secret_store.hpp"
#include "support/poisonable_mutex.hpp"

namespace zadodad::secure_store {

class MigratingSecretStore final : public SecretStore {
 public:
  MigratingSecretStore(SharedSecretStore current, SharedSecretStore legacy);

  StoreResult<std::optional<std::string>> get(std::string_view name) override;
  StoreResult<void> set(std::string_view name, std::string_view value) override;
  StoreResult<void> delete_entry(std::string_view name) override;
  // Works on the current service only and writes no marker; atomic with
  // respect to every other operation of this store.
  StoreResult<ReplaceOutcome> replace_if_unchanged(std::string_view name, std::string_view expected,
                                                   std::string_view new_value) override;

 private:
  StoreResult<std::optional<std::string>> get_locked(std::string_view name);
  StoreResult<void> set_locked(std::string_view name, std::string_view value);
  StoreResult<void> delete_locked(std::string_view name);
  StoreResult<ReplaceOutcome> replace_locked(std::string_view name, std::string_view expected,
                                             std::string_view new_value);

  template <class T, class Body>
  StoreResult<T> locked(Body&& body);

  SharedSecretStore current_;
  SharedSecretStore legacy_;
  support::PoisonableMutex lock_;
};

}  // namespace zadodad::secure_store
