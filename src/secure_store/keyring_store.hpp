#pragma once

// A SecretStore over one service of the user's keyring: each entry is a
// password item addressed by the service name and the entry name. Every
// failure other than a missing item, a locked keyring included, is
// Unavailable.

#include "secure_store/secret_store.hpp"

#include <string>

namespace zadodad::secure_store {

class KeyringStore final : public SecretStore {
 public:
  explicit KeyringStore(std::string service) : service_(std::move(service)) {}

  const std::string& service() const { return service_; }

  StoreResult<std::optional<std::string>> get(std::string_view name) override;
  StoreResult<void> set(std::string_view name, std::string_view value) override;
  StoreResult<void> delete_entry(std::string_view name) override;

 private:
  std::string service_;
};

}  // namespace zadodad::secure_store
