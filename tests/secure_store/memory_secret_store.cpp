#include "secure_store/memory_secret_store.hpp"

namespace zadodad::secure_store::testing {

std::optional<Failure> MemorySecretStore::enter(Operation operation, std::string_view name) {
  calls_.push_back(Call{operation, std::string(name)});
  for (Rule& rule : rules_) {
    if (rule.operation != operation) continue;
    if (rule.name && *rule.name != name) continue;
    if (rule.remaining) {
      if (*rule.remaining == 0) continue;
      --*rule.remaining;
    }
    return rule.failure;
  }
  return std::nullopt;
}

namespace {
template <class T>
StoreResult<T> injected(Failure failure) {
  if (failure == Failure::exception) throw InjectedFailure();
  return support::fail(SecretStoreError::Unavailable);
}
}  // namespace

StoreResult<std::optional<std::string>> MemorySecretStore::get(std::string_view name) {
  std::lock_guard lock(mutex_);
  if (auto failure = enter(Operation::get, name)) return injected<std::optional<std::string>>(*failure);
  const auto it = entries_.find(std::string(name));
  if (it == entries_.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

StoreResult<void> MemorySecretStore::set(std::string_view name, std::string_view value) {
  std::lock_guard lock(mutex_);
  if (auto failure = enter(Operation::set, name)) return injected<void>(*failure);
  entries_[std::string(name)] = std::string(value);
  return {};
}

StoreResult<void> MemorySecretStore::delete_entry(std::string_view name) {
  std::lock_guard lock(mutex_);
  if (auto failure = enter(Operation::delete_entry, name)) return injected<void>(*failure);
  entries_.erase(std::string(name));
  return {};
}

void MemorySecretStore::fail(Operation operation, std::optional<std::string> name, Failure failure,
                             std::optional<std::size_t> times) {
  std::lock_guard lock(mutex_);
  rules_.push_back(Rule{operation, std::move(name), failure, times});
}

void MemorySecretStore::clear_failures() {
  std::lock_guard lock(mutex_);
  rules_.clear();
}

std::vector<Call> MemorySecretStore::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void MemorySecretStore::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

std::map<std::string, std::string> MemorySecretStore::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

std::optional<std::string> MemorySecretStore::peek(const std::string& name) const {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(name);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void MemorySecretStore::put(const std::string& name, const std::string& value) {
  std::lock_guard lock(mutex_);
  entries_[name] = value;
}

}  // namespace zadodad::secure_store::testing
