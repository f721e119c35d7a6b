// The broker base: compiled in, and only in a build with the test doors a
// loopback base from ZADODAD_TEST_BROKER_BASE.
#include "oauth/oauth_service.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zadodad::oauth {
namespace {

TEST(BrokerBase, OnlyALoopbackBaseMayStandIn) {
  struct Case {
    const char* base;
    bool allowed;
  };
  const Case cases[] = {
      {"http://127.0.0.1:41234/v1/quendal", true},
      {"https://127.0.0.1:41234/v1/quendal", true},
      {"http://[::1]:41234/v1/quendal", true},
      {"http://127.0.0.1:41234", true},
      {"http://localhost:41234/v1/quendal", false},
      {"http://127.0.0.2:41234/v1/quendal", false},
      {"http://0x7f.0.0.1:41234/v1/quendal", false},  // reads as 127.0.0.1 but is not written so
      {"http://127.0.0.1:41234/v1/quendal/", false},
      {"http://user@127.0.0.1:41234/v1/quendal", false},
      {"http://127.0.0.1:41234/v1/quendal?x=1", false},
      {"http://127.0.0.1:41234/v1/quendal#x", false},
      {"ftp://127.0.0.1/v1/quendal", false},
      {"https://accounts.zadodad.app/v1/quendal", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_loopback_test_broker_base(c.base), c.allowed) << c.base;
}

// The variable replaces the compiled base only when ZADODAD_TEST_DOORS is defined and the value
// passes the loopback check; a non-loopback value is ignored in every build. It is unset at the
// end so later tests see the compiled base.
TEST(BrokerBase, TheVariableIsReadOnlyWithTheTestDoorsAndOnlyForLoopback) {
  const std::string compiled = "https://accounts.zadodad.app/v1/quendal";
  unsetenv("ZADODAD_TEST_BROKER_BASE");
  EXPECT_EQ(broker_api_base_for_this_build(compiled), compiled);
  setenv("ZADODAD_TEST_BROKER_BASE", "https://broker.example.com/v1/quendal", 1);
  EXPECT_EQ(broker_api_base_for_this_build(compiled), compiled);
  setenv("ZADODAD_TEST_BROKER_BASE", "http://127.0.0.1:41234/v1/quendal", 1);
#ifdef ZADODAD_TEST_DOORS
  EXPECT_EQ(broker_api_base_for_this_build(compiled), "http://127.0.0.1:41234/v1/quendal");
#else
  EXPECT_EQ(broker_api_base_for_this_build(compiled), compiled);
#endif
  unsetenv("ZADODAD_TEST_BROKER_BASE");
}

}  // namespace
}  // namespace zadodad::oauth
