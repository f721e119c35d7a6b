// The deep-link intake: the callback's shape and rules, the diagnostic lines
// byte for byte, and the dispatcher's order of checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deep_link/deep_link.hpp"

namespace {

using namespace zadodad;
using deep_link::OAuthCallback;

support::Url url(const std::string& text) {
  auto parsed = support::Url::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed ? *parsed : *support::Url::parse("zadodad:unparsed");
}

const std::string kBase = "zadodad://oauth/callback";

// Records what the dispatcher did, in order.
struct Recorder {
  support::Result<bool, std::string> agreement = true;
  bool runtime = true;
  std::vector<std::string> lines;
  std::vector<OAuthCallback> started;
  int retryable_events = 0;
  std::vector<std::string> log;  // lines, "task" and "event" interleaved

  deep_link::IntakePorts ports() {
    deep_link::IntakePorts p;
    p.has_current_agreement = [this] { return agreement; };
    p.runtime_available = [this] { return runtime; };
    p.start_completion = [this](OAuthCallback callback) {
      started.push_back(std::move(callback));
      log.push_back("task");
    };
    p.emit_retryable_error = [this] {
      ++retryable_events;
      log.push_back("event");
    };
    p.diagnostic = [this](const std::string& line) {
      lines.push_back(line);
      log.push_back(line);
    };
    return p;
  }

  void dispatch(const std::vector<std::string>& texts) {
    std::vector<support::Url> batch;
    for (const auto& text : texts) batch.push_back(url(text));
    deep_link::dispatch_deep_links(ports(), std::move(batch));
  }
};

std::string unrecognized(bool scheme, bool host, bool path, bool fragment, int count, bool state) {
  auto b = [](bool v) { return v ? std::string("true") : std::string("false"); };
  return "oauth diagnostic stage=callback_unrecognized scheme=" + b(scheme) + " host=" + b(host) + " path=" + b(path) +
         " fragment=" + b(fragment) + " query_count=" + std::to_string(count) + " state_valid=" + b(state);
}

TEST(DeepLinkCallback, ValidationTable) {
  const std::string state256(256, 'a');
  const std::string code2048(2048, 'c');
  // A link of exactly the limit, and one byte over it, with valid pairs: the
  // code is percent-encoded, so its 1,458 bytes take 4,058 characters.
  const std::string head = kBase + "?state=s&code=";
  std::string encoded;
  for (int i = 0; i < 1300; ++i) encoded += "%41";
  const std::string fill(deep_link::kMaxCallbackBytes - head.size() - encoded.size(), 'x');
  const std::string at_limit = head + encoded + fill;
  const std::string over_limit = at_limit + "x";
  ASSERT_EQ(url(at_limit).href().size(), 4096u);

  struct Case {
    std::string link;
    std::optional<OAuthCallback> expected;
  };
  using Code = OAuthCallback::Code;
  using Error = OAuthCallback::Error;
  const std::vector<Case> cases = {
      // The two valid forms; the error form with the fragment providers add.
      {kBase + "?state=abc-_XYZ09&code=AQB%2Fx+y", OAuthCallback{"abc-_XYZ09", Code{"AQB/x y"}}},
      {kBase + "?code=c&state=s", OAuthCallback{"s", Code{"c"}}},
      {kBase + "?state=s&error=cancelled#_=_", OAuthCallback{"s", Error{"cancelled"}}},
      {kBase + "?state=s&error=authorization_failed", OAuthCallback{"s", Error{"authorization_failed"}}},
      {kBase + "?state=s&error=authorization_expired#", OAuthCallback{"s", Error{"authorization_expired"}}},
      {kBase + "?state=s&code=c#_", OAuthCallback{"s", Code{"c"}}},
      // The fragment forms: only absent, empty, "_" and "_=_".
      {kBase + "?state=s&code=c#x", std::nullopt},
      {kBase + "?state=s&code=c#__", std::nullopt},
      {kBase + "?state=s&code=c#_=_x", std::nullopt},
      // Keys: each at most once, no other.
      {kBase + "?state=s&code=c&error=cancelled", std::nullopt},
      {kBase + "?state=s&state=s&code=c", std::nullopt},
      {kBase + "?state=s&code=c&code=c", std::nullopt},
      {kBase + "?state=s&error=cancelled&error=cancelled", std::nullopt},
      {kBase + "?state=s&code=c&extra=1", std::nullopt},
      {kBase + "?state=s&code=c&", OAuthCallback{"s", Code{"c"}}},  // an empty sequence is no pair
      {kBase + "?state=s&code=c&=", std::nullopt},                  // an empty key is a key
      {kBase + "?state=s", std::nullopt},
      {kBase + "?code=c", std::nullopt},
      {kBase, std::nullopt},
      // The state: 1 to 256 bytes of the allowed characters.
      {kBase + "?state=" + state256 + "&code=c", OAuthCallback{state256, Code{"c"}}},
      {kBase + "?state=" + state256 + "a&code=c", std::nullopt},
      {kBase + "?state=a.b&code=c", std::nullopt},
      {kBase + "?state=a+b&code=c", std::nullopt},
      {kBase + "?state=%C3%A9&code=c", std::nullopt},
      {kBase + "?state=&code=c", std::nullopt},
      // The code: 1 to 2,048 bytes without control characters.
      {kBase + "?state=s&code=" + code2048, OAuthCallback{"s", Code{code2048}}},
      {kBase + "?state=s&code=" + code2048 + "c", std::nullopt},
      {kBase + "?state=s&code=", std::nullopt},
      {kBase + "?state=s&code=a%09b", std::nullopt},
      {kBase + "?state=s&code=a%00b", std::nullopt},
      {kBase + "?state=s&code=a%7Fb", std::nullopt},
      {kBase + "?state=s&code=a%C2%85b", std::nullopt},  // U+0085, a C1 control
      {kBase + "?state=s&code=a%C2%A0b", OAuthCallback{"s", Code{"a\u00a0b"}}},
      {kBase + "?state=s&code=a%FFb", OAuthCallback{"s", Code{"a\uFFFDb"}}},  // not UTF-8: read as U+FFFD
      // Error values: only the three.
      {kBase + "?state=s&error=Cancelled", std::nullopt},
      {kBase + "?state=s&error=access_denied", std::nullopt},
      {kBase + "?state=s&error=", std::nullopt},
      // The length of the whole link.
      {at_limit, OAuthCallback{"s", Code{std::string(1300, 'A') + fill}}},
      {over_limit, std::nullopt},
      // Not the callback's shape.
      {"zadodad://oauth:8080/callback?state=s&code=c", std::nullopt},
      {"zadodad://user@oauth/callback?state=s&code=c", std::nullopt},
      {"zadodad://user:pw@oauth/callback?state=s&code=c", std::nullopt},
      {"zadodad://OAUTH/callback?state=s&code=c", std::nullopt},
      {"zadodad://oauth/callback/?state=s&code=c", std::nullopt},
      {"zadodad://oauth/Callback?state=s&code=c", std::nullopt},
      {"ZADODAD://oauth/callback?state=s&code=c", OAuthCallback{"s", Code{"c"}}},  // schemes are lower-cased
      {"zadodad:oauth/callback?state=s&code=c", std::nullopt},
      {"https://oauth/callback?state=s&code=c", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link.size() > 120 ? c.link.substr(0, 120) + "…" : c.link);
    EXPECT_EQ(deep_link::read_oauth_callback(url(c.link)), c.expected);
  }
}

TEST(DeepLinkCallback, ShapeIsSchemeHostPathWithoutCredentialsPortOrOtherFragments) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {kBase, true},
      {kBase + "?anything=1#_=_", true},
      {kBase + "#", true},
      {"zadodad://oauth:1/callback", false},
      {"zadodad://u@oauth/callback", false},
      {"zadodad://:p@oauth/callback", false},
      {kBase + "#state", false},
      {"zadodad://oauth/callback/x", false},
      {"zadodad://oauth", false},
      {"zadodad:///callback", false},
  };
  for (const auto& [link, expected] : cases) {
    SCOPED_TRACE(link);
    EXPECT_EQ(deep_link::is_oauth_callback(url(link)), expected);
  }
}

TEST(DeepLinkDiagnostics, UnrecognizedLinesByteForByte) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://example.com/",
       "oauth diagnostic stage=callback_unrecognized scheme=false host=false path=false fragment=false "
       "query_count=0 state_valid=false"},
      {"zadodad://oauth/callback?state=s&state=t&code=c#",
       "oauth diagnostic stage=callback_unrecognized scheme=true host=true path=true fragment=true "
       "query_count=3 state_valid=true"},
      {"zadodad://oauth:1/callback?state=a.b", unrecognized(true, true, true, false, 1, false)},
      {"zadodad://elsewhere/callback?x=1&state=ok", unrecognized(true, false, true, false, 2, true)},
      {"zadodad://oauth/other?", unrecognized(true, true, false, false, 0, false)},
      {"mailto:someone@example.com?state=s", unrecognized(false, false, false, false, 1, true)},
  };
  for (const auto& [link, line] : cases) {
    SCOPED_TRACE(link);
    EXPECT_EQ(deep_link::unrecognized_line(url(link)), line);
  }
}

TEST(DeepLinkDispatch, HandsValidCallbacksOnAndReportsTheRestInOrder) {
  Recorder r;
  r.dispatch({
      kBase + "?state=s1&code=secret-code",
      kBase + "?state=s2&error=cancelled#_=_",
      kBase + "?state=s3&code=c&error=cancelled",    // callback-shaped, breaks a rule
      "zadodad://oauth:99/callback?state=s&code=c",  // not callback-shaped
      "https://example.com/?code=c",
  });
  const std::vector<std::string> expected_log = {
      "oauth diagnostic stage=deep_link_received count=5", "task",  "task",
      unrecognized(true, true, true, false, 3, true),      "event", unrecognized(true, true, true, false, 2, true),
      unrecognized(false, false, false, false, 1, false),
  };
  EXPECT_EQ(r.log, expected_log);
  ASSERT_EQ(r.started.size(), 2u);
  EXPECT_EQ(r.started[0], (OAuthCallback{"s1", OAuthCallback::Code{"secret-code"}}));
  EXPECT_EQ(r.started[1], (OAuthCallback{"s2", OAuthCallback::Error{"cancelled"}}));
  // No value of a link reaches a line.
  for (const auto& line : r.lines) {
    EXPECT_EQ(line.find("secret-code"), std::string::npos);
    EXPECT_EQ(line.find("s1"), std::string::npos);
  }
}

TEST(DeepLinkDispatch, TheAgreementIsCheckedFirstThenTheRuntime) {
  const std::string valid = kBase + "?state=s&code=c";
  struct Case {
    const char* name;
    support::Result<bool, std::string> agreement;
    bool runtime;
    std::vector<std::string> batch;
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {"not accepted", false, true, {valid}, {"oauth diagnostic stage=agreement_required"}},
      {"unreadable",
       support::fail(std::string("agreement.error.invalid")),
       true,
       {valid},
       {"oauth diagnostic stage=agreement_required"}},
      {"not accepted, no runtime", false, false, {valid}, {"oauth diagnostic stage=agreement_required"}},
      {"no runtime",
       true,
       false,
       {valid, "https://x.example/"},
       {"oauth diagnostic stage=deep_link_received count=2", "oauth diagnostic stage=runtime_unavailable"}},
      {"empty batch", true, true, {}, {"oauth diagnostic stage=deep_link_received count=0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder r;
    r.agreement = c.agreement;
    r.runtime = c.runtime;
    r.dispatch(c.batch);
    EXPECT_EQ(r.log, c.log);
    EXPECT_TRUE(r.started.empty());
    EXPECT_EQ(r.retryable_events, 0);
  }
}

TEST(DeepLinkRoads, ArgumentsAndNotificationsBecomeBatches) {
  auto hrefs = [](const std::vector<support::Url>& links) {
    std::vector<std::string> out;
    for (const auto& link : links) out.push_back(link.href());
    return out;
  };
  // The program path, options and relative paths are skipped silently.
  EXPECT_EQ(
      hrefs(deep_link::links_from_arguments({"/usr/bin/zadodad", "--automation", "relative/path",
                                             "zadodad://oauth/callback?state=s&code=c", "", "https://example.com"})),
      (std::vector<std::string>{"zadodad://oauth/callback?state=s&code=c", "https://example.com/"}));
  EXPECT_TRUE(deep_link::links_from_arguments({"/usr/bin/zadodad"}).empty());

  auto links =
      deep_link::links_from_notification(R"(["zadodad://oauth/callback?state=s&code=c","https://a.example/"])");
  ASSERT_TRUE(links.has_value());
  EXPECT_EQ(hrefs(*links), (std::vector<std::string>{"zadodad://oauth/callback?state=s&code=c", "https://a.example/"}));
  EXPECT_EQ(deep_link::links_from_notification("[]"), std::vector<support::Url>{});
  for (const char* unreadable : {"", "{}", "\"zadodad://oauth/callback\"", "[1]", "[\"not a url\"]", "[\"a:\"]]"}) {
    SCOPED_TRACE(unreadable);
    EXPECT_FALSE(deep_link::links_from_notification(unreadable).has_value());
  }
}

}  // namespace
