#pragma once

// The application's secure store: the user's keyring under the application's
// own service, taking over entries from the former identity's service.

#include "app_identity/app_identity.hpp"
#include "secure_store/migrating_secret_store.hpp"

#include <memory>
#include <string_view>

namespace zadodad::secure_store {

// The keyring services: the application's bundle identifier and the one it
// used before. Compiled in, never derived at run time.
inline constexpr std::string_view kCurrentServiceName = app_identity::kBundleIdentifier;
inline constexpr std::string_view kFormerServiceName = app_identity::kFormerBundleIdentifier;

class OsSecretStore final : public SecretStore {
 public:
  explicit OsSecretStore(std::shared_ptr<MigratingSecretStore> inner) : inner_(std::move(inner)) {}

  // The keyring-backed store over the two services above.
  static std::shared_ptr<OsSecretStore> create_default();

  StoreResult<std::optional<std::string>> get(std::string_view name) override { return inner_->get(name); }
  StoreResult<void> set(std::string_view name, std::string_view value) override { return inner_->set(name, value); }
  StoreResult<void> delete_entry(std::string_view name) override { return inner_->delete_entry(name); }
  StoreResult<ReplaceOutcome> replace_if_unchanged(std::string_view name, std::string_view expected,
                                                   std::string_view new_value) override {
    return inner_->replace_if_unchanged(name, expected, new_value);
  }

 private:
  std::shared_ptr<MigratingSecretStore> inner_;
};

}  // namespace zadodad::secure_store
