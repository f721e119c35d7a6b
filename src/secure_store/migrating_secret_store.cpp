#include "secure_store/migrating_secret_store.hpp"

#include <utility>

namespace zadodad::secure_store {

MigratingSecretStore::MigratingSecretStore(SharedSecretStore current, SharedSecretStore legacy)
    : current_(std::move(current)), legacy_(std::move(legacy)) {}

template <class T, class Body>
StoreResult<T> MigratingSecretStore::locked(Body&& body) {
  // Poisoned by an operation that left by an exception: released at once,
  // nothing read or written.
  auto guard = lock_.lock();
  if (!guard) return support::fail(SecretStoreError::Unavailable);
  return body();
}

StoreResult<std::optional<std::string>> MigratingSecretStore::get(std::string_view name) {
  return locked<std::optional<std::string>>([&] { return get_locked(name); });
}

StoreResult<void> MigratingSecretStore::set(std::string_view name, std::string_view value) {
  return locked<void>([&] { return set_locked(name, value); });
}

StoreResult<void> MigratingSecretStore::delete_entry(std::string_view name) {
  return locked<void>([&] { return delete_locked(name); });
}

StoreResult<ReplaceOutcome> MigratingSecretStore::replace_if_unchanged(std::string_view name, std::string_view expected,
                                                                       std::string_view new_value) {
  return locked<ReplaceOutcome>([&] { return replace_locked(name, expected, new_value); });
}

StoreResult<std::optional<std::string>> MigratingSecretStore::get_locked(std::string_view name) {
  auto current = current_->get(name);
  if (!current.ok() || current.value()) return current;

  const std::string marker = migration_marker_name(name);
  auto marked = current_->get(marker);
  if (!marked.ok()) return support::fail(marked.error());
  if (marked.value()) return std::optional<std::string>();

  auto former = legacy_->get(name);
  if (!former.ok()) return former;
  if (former.value()) {
    if (auto copied = current_->set(name, *former.value()); !copied.ok()) return support::fail(copied.error());
  }
  // Also when the former service held nothing: the entry is decided now and
  // the former service is not asked again.
  if (auto written = current_->set(marker, kMigrationMarkerValue); !written.ok()) return support::fail(written.error());
  return former;
}

StoreResult<void> MigratingSecretStore::set_locked(std::string_view name, std::string_view value) {
  if (auto written = current_->set(name, value); !written.ok()) return written;
  return current_->set(migration_marker_name(name), kMigrationMarkerValue);
}

StoreResult<void> MigratingSecretStore::delete_locked(std::string_view name) {
  // The marker goes first so that a later get never brings the entry back
  // from the former service.
  if (auto marked = current_->set(migration_marker_name(name), kMigrationMarkerValue); !marked.ok()) return marked;
  return current_->delete_entry(name);
}

StoreResult<ReplaceOutcome> MigratingSecretStore::replace_locked(std::string_view name, std::string_view expected,
                                                                 std::string_view new_value) {
  // The lock is held across the comparison and the write, so no other
  // operation of this store runs between them.
  return current_->replace_if_unchanged(name, expected, new_value);
}

}  // namespace zadodad::secure_store
