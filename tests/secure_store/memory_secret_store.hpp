#pragma once

// An in-memory SecretStore for tests: entries in a map, a log of every call,
// and failures injected per operation and entry name (an Unavailable result
// or a thrown exception). Safe to share between threads.

#include "secure_store/secret_store.hpp"

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zadodad::secure_store::testing {

enum class Operation { get, set, delete_entry };

struct Call {
  Operation operation;
  std::string name;
  bool operator==(const Call&) const = default;
};

enum class Failure {
  unavailable,  // the call returns SecretStoreError::Unavailable
  exception,    // the call throws InjectedFailure
};

struct InjectedFailure : std::runtime_error {
  InjectedFailure() : std::runtime_error("injected secret store failure") {}
};

class MemorySecretStore final : public SecretStore {
 public:
  StoreResult<std::optional<std::string>> get(std::string_view name) override;
  StoreResult<void> set(std::string_view name, std::string_view value) override;
  StoreResult<void> delete_entry(std::string_view name) override;

  // Makes calls of `operation` fail; only those naming `name` when it is
  // given; only the next `times` matching calls when it is given. Failed
  // calls are logged and change nothing. Rules added first are tried first.
  void fail(Operation operation, std::optional<std::string> name = std::nullopt, Failure failure = Failure::unavailable,
            std::optional<std::size_t> times = std::nullopt);
  void clear_failures();

  std::vector<Call> calls() const;
  void clear_calls();

  std::map<std::string, std::string> entries() const;
  std::optional<std::string> peek(const std::string& name) const;
  // Sets an entry without logging a call or applying failures.
  void put(const std::string& name, const std::string& value);

 private:
  struct Rule {
    Operation operation;
    std::optional<std::string> name;
    Failure failure;
    std::optional<std::size_t> remaining;
  };

  // Logs the call; returns the failure to apply, if any. Called with the
  // mutex held.
  std::optional<Failure> enter(Operation operation, std::string_view name);

  mutable std::mutex mutex_;
  std::map<std::string, std::string> entries_;
  std::vector<Call> calls_;
  std::vector<Rule> rules_;
};

}  // namespace zadodad::secure_store::testing
