#include "secure_store/keyring_store.hpp"

#include "keychain/secret_items.hpp"

namespace zadodad::secure_store {

namespace keychain = platform::keychain;

StoreResult<std::optional<std::string>> KeyringStore::get(std::string_view name) {
  keychain::ItemRead read = keychain::read_item(service_, name);
  switch (read.status) {
    case keychain::ItemStatus::ok:
      return std::optional<std::string>(std::move(read.value));
    case keychain::ItemStatus::missing:
      return std::optional<std::string>();
    case keychain::ItemStatus::unavailable:
      break;
  }
  return support::fail(SecretStoreError::Unavailable);
}

StoreResult<void> KeyringStore::set(std::string_view name, std::string_view value) {
  if (keychain::write_item(service_, name, value) != keychain::ItemStatus::ok)
    return support::fail(SecretStoreError::Unavailable);
  return {};
}

StoreResult<void> KeyringStore::delete_entry(std::string_view name) {
  if (keychain::remove_item(service_, name) != keychain::ItemStatus::ok)
    return support::fail(SecretStoreError::Unavailable);
  return {};
}

}  // namespace zadodad::secure_store
