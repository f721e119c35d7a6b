// The invoke channel's token: how it is made, compared and handed to the
// top frame's client.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "shell/bridge_script.hpp"

namespace {

using namespace zadodad::shell;

TEST(ChannelToken, IsLongLowercaseHexAndNewEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    auto token = new_channel_token();
    ASSERT_TRUE(token);
    EXPECT_EQ(token->size(), 2 * kChannelTokenBytes);
    EXPECT_GE(kChannelTokenBytes, 16u);
    EXPECT_EQ(token->find_first_not_of("0123456789abcdef"), std::string::npos) << *token;
    seen.insert(*token);
  }
  EXPECT_EQ(seen.size(), 8u);
}

TEST(ChannelToken, MatchesOnlyTheSameText) {
  const std::string token = "00112233445566778899aabbccddeeff";
  struct Case {
    std::string presented;
    bool matches;
  };
  const Case cases[] = {
      {token, true},
      {"", false},
      {token.substr(0, token.size() - 1), false},
      {token + "0", false},
      {"10112233445566778899aabbccddeeff", false},  // first byte differs
      {"00112233445566778899aabbccddeefe", false},  // last byte differs
      {"00112233445566778899AABBCCDDEEFF", false},  // case matters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.presented);
    EXPECT_EQ(channel_token_matches(token, c.presented), c.matches);
  }
  // No token is never a match, also for an empty guess.
  EXPECT_FALSE(channel_token_matches("", ""));
}

TEST(BridgeUserScript, CallsTheFactoryWithTheWindowAndTheQuotedToken) {
  const std::string script = bridge_user_script("abc123");
  const std::string factory(bridge_client_factory());
  EXPECT_EQ(script, "(" + factory + ")(window, \"abc123\");\n");
  // The factory itself names no token: the page can read a function's text.
  EXPECT_EQ(factory.find("abc123"), std::string::npos);
}

}  // namespace
