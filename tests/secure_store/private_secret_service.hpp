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
  // Starts a keyring daemon (again) over the same home, unlocked with the
  // same password; throws when it does not come up.
  void start_keyring();

  ProbeRun probe(const std::vector<std::string>& args) const;

 private:
  friend class ProbeSession;
  std::vector<std::string> environment() const;

  std::string dir_;
  std::string password_;
  std::string bus_address_;
  pid_t bus_pid_ = -1;
  pid_t keyring_pid_ = -1;
};

// One keyring probe process kept running in the service's session: every
// operation asked of it goes through the same process, and so through
// whatever connection it keeps to the Secret Service.
class ProbeSession {
 public:
  explicit ProbeSession(const PrivateSecretService& service);
  ~ProbeSession();
  ProbeSession(const ProbeSession&) = delete;
  ProbeSession& operator=(const ProbeSession&) = delete;

  // Runs one operation (the probe's words) and answers its printed line.
  std::string ask(const std::vector<std::string>& args);
  // Everything it has written to standard error so far.
  std::string errors() const;

 private:
  std::string errors_path_;
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
};

}  // namespace zadodad::secure_store::testing
