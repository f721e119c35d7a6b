#pragma once

// A D-Bus session of its own, with no service activation, and optionally a
// gnome-keyring on it with an unlocked default collection, all in a
// temporary home. Tests lock or stop it without disturbing the shared
// session; the keyring probe program runs inside it.

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zadodad::secure_store::testing {

struct ProbeRun {
  int exit_code = -1;
  std::string output;  // the printed line, without its line feed
  std::string errors;  // everything it wrote to standard error
};

class PrivateSecretService {
 public:
  // Throws std::runtime_error when the bus or the keyring does not come up.
  explicit PrivateSecretService(bool with_keyring);
  ~PrivateSecretService();
  PrivateSecretService(const PrivateSecretService&) = delete;
  PrivateSecretService& operator=(const PrivateSecretService&) = delete;

  // Ends the keyring daemon and waits for it; the bus stays.
  void stop_keyring();

  ProbeRun probe(const std::vector<std::string>& args) const;

 private:
  std::vector<std::string> environment() const;

  std::string dir_;
  std::string password_;
  std::string bus_address_;
  pid_t bus_pid_ = -1;
  pid_t keyring_pid_ = -1;
};

}  // namespace zadodad::secure_store::testing
