#include "secure_store/os_secret_store.hpp"

#include "secure_store/keyring_store.hpp"

#include <string>

namespace zadodad::secure_store {

std::shared_ptr<OsSecretStore> OsSecretStore::create_default() {
  return std::make_shared<OsSecretStore>(
      std::make_shared<MigratingSecretStore>(std::make_shared<KeyringStore>(std::string(kCurrentServiceName)),
                                             std::make_shared<KeyringStore>(std::string(kFormerServiceName))));
}

}  // namespace zadodad::secure_store
