#include "secure_store/real_keyring.hpp"

#include "secure_store/keyring_store.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <unistd.h>

namespace zadodad::secure_store::testing {

void require_test_keyring() {
  const char* marker = std::getenv("ZADODAD_TEST_KEYRING");
  ASSERT_TRUE(marker && std::string(marker) == "1")
      << "This test needs the throw-away unlocked keyring of scripts/test-session; run it as "
         "`dbus-run-session -- bash scripts/test-session ctest ...`.";
  KeyringStore probe(unique_test_service());
  ASSERT_TRUE(probe.get("reachability-check").ok())
      << "The session's Secret Service is not reachable or its default collection is locked.";
}

std::string unique_test_service() {
  static std::atomic<unsigned> counter{0};
  std::random_device device;
  return "app.zadodad.test." + std::to_string(getpid()) + "." + std::to_string(counter++) + "." +
         std::to_string(device());
}

}  // namespace zadodad::secure_store::testing
