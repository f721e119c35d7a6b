// The keyring store against Secret Services that are locked, stopped or
// absent, and against items it cannot read as text. Each case gets a private
// D-Bus session and runs the keyring probe program inside it.

#include "secure_store/private_secret_service.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zadodad::secure_store::testing {
namespace {

constexpr const char* kService = "app.zadodad.test";
constexpr const char* kUnavailableName = "provider-token:threads:123";

// Every operation, on an entry that was stored before and on one that never
// was: a locked or missing keyring must never look like a missing entry.
const std::vector<std::vector<std::string>> kEveryOperation = {
    {"get", kService, kUnavailableName},
    {"get", kService, "provider-token:threads:never-stored"},
    {"set", kService, kUnavailableName, "{\"accessToken\":\"b\"}"},
    {"set", kService, "provider-token:threads:new", "x"},
    {"delete", kService, kUnavailableName},
    {"delete", kService, "provider-token:threads:never-stored"},
    {"replace", kService, kUnavailableName, "{\"accessToken\":\"a\"}", "{\"accessToken\":\"c\"}"},
};

void expect_all_unavailable(const PrivateSecretService& service) {
  for (const auto& args : kEveryOperation) {
    SCOPED_TRACE(args[0] + " " + args[2]);
    const ProbeRun run = service.probe(args);
    EXPECT_EQ(run.output, "unavailable");
    // Whatever the failure, no value reaches the diagnostics.
    EXPECT_EQ(run.errors.find("accessToken"), std::string::npos) << run.errors;
  }
}

TEST(KeyringUnavailable, LockedCollectionIsUnavailableForEveryOperation) {
  PrivateSecretService service(true);
  ASSERT_EQ(service.probe({"set", kService, kUnavailableName, "{\"accessToken\":\"a\"}"}).output, "ok");
  ASSERT_EQ(service.probe({"get", kService, kUnavailableName}).output, "value:{\"accessToken\":\"a\"}");
  ASSERT_EQ(service.probe({"lock"}).output, "locked");
  expect_all_unavailable(service);
}

TEST(KeyringUnavailable, StoppedSecretServiceIsUnavailableForEveryOperation) {
  PrivateSecretService service(true);
  ASSERT_EQ(service.probe({"set", kService, kUnavailableName, "{\"accessToken\":\"a\"}"}).output, "ok");
  service.stop_keyring();
  expect_all_unavailable(service);
}

TEST(KeyringUnavailable, BusWithoutSecretServiceIsUnavailableForEveryOperation) {
  PrivateSecretService service(false);
  expect_all_unavailable(service);
}

TEST(KeyringItems, ValueThatIsNotUtf8TextReadsAsUnavailable) {
  PrivateSecretService service(true);
  const std::vector<std::string> values = {
      "ff",      // never valid in UTF-8
      "c328",    // a lead byte without its continuation
      "eda080",  // an encoded surrogate
      "610062",  // a NUL byte inside the text
  };
  for (const auto& hex : values) {
    SCOPED_TRACE(hex);
    const std::string name = "raw:" + hex;
    ASSERT_EQ(service.probe({"store-bytes", kService, name, hex}).output, "ok");
    EXPECT_EQ(service.probe({"get", kService, name}).output, "unavailable");
  }
  // A readable neighbour stays readable.
  ASSERT_EQ(service.probe({"store-bytes", kService, "raw:ok", "c3a9"}).output, "ok");
  EXPECT_EQ(service.probe({"get", kService, "raw:ok"}).output, "value:\xc3\xa9");
}

}  // namespace
}  // namespace zadodad::secure_store::testing
