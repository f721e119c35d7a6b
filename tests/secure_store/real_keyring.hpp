#pragma once

// Helpers for tests that use the real keyring of the current D-Bus session.

#include <string>

namespace zadodad::secure_store::testing {

// Fails the current test, loudly, unless it runs under scripts/test-session,
// whose keyring is a throw-away one: these tests never write to a person's
// own keyring, and never skip quietly when the keyring is missing.
void require_test_keyring();

// A service name no other test uses, so tests running side by side on the
// shared keyring never see each other's items.
std::string unique_test_service();

}  // namespace zadodad::secure_store::testing
