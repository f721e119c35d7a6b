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

// One process keeps its connection to the Secret Service across operations.
// What happens to the keyring in between (a daemon restarted, a collection
// locked) must read as it would through a fresh connection: unavailable
// while it lasts, the stored value again once the keyring is back.
struct Step {
  std::vector<std::string> operation;  // probe words, or "stop", "start", "lock" for the keyring
  std::string expected;                // the probe session's answer; empty for keyring actions
};

struct ReconnectCase {
  std::string name;
  std::vector<Step> steps;
};

const std::string kToken = "{\"accessToken\":\"a\"}";
const std::string kNewToken = "{\"accessToken\":\"b\"}";

const std::vector<ReconnectCase> kReconnectCases = {
    {"keyring daemon restarted",
     {
         {{"set", kService, kUnavailableName, kToken}, "ok"},
         {{"get", kService, kUnavailableName}, "value:" + kToken},
         {{"stop"}, ""},
         {{"get", kService, kUnavailableName}, "unavailable"},
         {{"set", kService, kUnavailableName, kNewToken}, "unavailable"},
         {{"start"}, ""},
         {{"get", kService, kUnavailableName}, "value:" + kToken},
         {{"set", kService, kUnavailableName, kNewToken}, "ok"},
         {{"get", kService, kUnavailableName}, "value:" + kNewToken},
     }},
    {"restarted between two reads, with no call while it was down",
     {
         {{"set", kService, kUnavailableName, kToken}, "ok"},
         {{"get", kService, kUnavailableName}, "value:" + kToken},
         {{"stop"}, ""},
         {{"start"}, ""},
         {{"get", kService, kUnavailableName}, "value:" + kToken},
         {{"delete", kService, kUnavailableName}, "ok"},
         {{"get", kService, kUnavailableName}, "none"},
     }},
    {"collection locked, then unlocked by a restart",
     {
         {{"set", kService, kUnavailableName, kToken}, "ok"},
         {{"get", kService, kUnavailableName}, "value:" + kToken},
         {{"lock"}, ""},
         {{"get", kService, kUnavailableName}, "unavailable"},
         {{"get", kService, "provider-token:threads:never-stored"}, "unavailable"},
         {{"delete", kService, kUnavailableName}, "unavailable"},
         {{"stop"}, ""},
         {{"start"}, ""},
         {{"get", kService, kUnavailableName}, "value:" + kToken},
     }},
};

TEST(KeyringReconnect, KeptConnectionFollowsTheKeyringThroughRestartsAndLocks) {
  for (const auto& c : kReconnectCases) {
    SCOPED_TRACE(c.name);
    PrivateSecretService service(true);
    ProbeSession session(service);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i + 1) + ": " + step.operation[0]);
      if (step.operation[0] == "stop") {
        service.stop_keyring();
      } else if (step.operation[0] == "start") {
        service.start_keyring();
      } else if (step.operation[0] == "lock") {
        ASSERT_EQ(service.probe({"lock"}).output, "locked");
      } else {
        EXPECT_EQ(session.ask(step.operation), step.expected);
      }
    }
    EXPECT_EQ(session.errors().find("accessToken"), std::string::npos) << session.errors();
  }
}

// Reads and writes through one process share one kept encryption session
// with the daemon: after many calls exactly one is open, where a connection
// per call leaves none open (each is closed with its connection) and a leak
// would leave one per call.
TEST(KeyringReconnect, CallsShareOneKeptSession) {
  PrivateSecretService service(true);
  ProbeSession session(service);
  ASSERT_EQ(session.ask({"set", kService, kUnavailableName, kToken}), "ok");
  for (int i = 0; i < 5; ++i) ASSERT_EQ(session.ask({"get", kService, kUnavailableName}), "value:" + kToken);
  ASSERT_EQ(session.ask({"replace", kService, kUnavailableName, kToken, kNewToken}), "replaced");
  EXPECT_EQ(session.ask({"sessions"}), "1");
}

}  // namespace
}  // namespace zadodad::secure_store::testing
