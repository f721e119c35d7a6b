#include "secure_store/secret_store.hpp"

namespace zadodad::secure_store {

std::string_view to_text(SecretStoreError error) {
  switch (error) {
    case SecretStoreError::Unavailable:
      break;
  }
  return kUnavailableText;
}

StoreResult<ReplaceOutcome> SecretStore::replace_if_unchanged(std::string_view name, std::string_view expected,
                                                              std::string_view new_value) {
  auto current = get(name);
  if (!current.ok()) return support::fail(current.error());
  if (!current.value() || *current.value() != expected) return ReplaceOutcome::NotReplaced;
  if (auto written = set(name, new_value); !written.ok()) return support::fail(written.error());
  return ReplaceOutcome::Replaced;
}

std::string provider_token_name(std::string_view platform, std::string_view provider_account_id) {
  std::string name = "provider-token:";
  name.append(platform);
  name.push_back(':');
  name.append(provider_account_id);
  return name;
}

std::string migration_marker_name(std::string_view entry_name) {
  std::string name = "identity-migrated:";
  name.append(entry_name);
  return name;
}

}  // namespace zadodad::secure_store
