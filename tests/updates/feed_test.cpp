// SemVer precedence and the updater's reading of a feed document.

#include "updater/linux/feed_updater.hpp"
#include "updater/linux/semver.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zadodad::updater::linux_updater {
namespace {

TEST(SemVer, PrecedenceFollowsTheStandard) {
  // Each is lower than the next.
  const std::vector<const char*> ordered = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                                            "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                                            "1.3.0",        "1.3.1",         "1.3.10",           "1.10.0",
                                            "2.0.0"};
  for (std::size_t i = 0; i + 1 < ordered.size(); ++i) {
    auto a = parse_semver(ordered[i]);
    auto b = parse_semver(ordered[i + 1]);
    ASSERT_TRUE(a && b) << ordered[i];
    EXPECT_LT(compare_precedence(*a, *b), 0) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_GT(compare_precedence(*b, *a), 0);
  }
  EXPECT_EQ(compare_precedence(*parse_semver("1.3.1+build.5"), *parse_semver("1.3.1")), 0);
  for (const char* bad : {"1.3", "v1.3.1", "01.3.1", "1.3.1-", "1.3.1-01", "1.3.1+", "1..1", "1.3.1 ", ""}) {
    EXPECT_FALSE(parse_semver(bad)) << bad;
  }
}

UpdaterSettings settings() {
  UpdaterSettings s;
  s.current_version = "1.3.0";
  s.target = "linux";
  s.arch = "x86_64";
  return s;
}

TEST(FeedReading, WhereTheArtefactIsNamed) {
  const support::Json top = {{"version", "1.3.1"}, {"url", "https://a.example/top"}, {"signature", "top-sig"}};
  auto read = FeedUpdater::read_feed(top, settings());
  ASSERT_TRUE(read.ok() && read.value());
  EXPECT_EQ(read.value()->url, "https://a.example/top");
  EXPECT_EQ(read.value()->notes, std::nullopt);

  support::Json per_target = top;
  per_target["notes"] = "n";
  per_target["platforms"] = {{"linux-x86_64", {{"url", "https://a.example/linux"}, {"signature", "linux-sig"}}},
                             {"darwin-aarch64", {{"url", "https://a.example/mac"}, {"signature", "mac-sig"}}}};
  read = FeedUpdater::read_feed(per_target, settings());
  ASSERT_TRUE(read.ok() && read.value());
  EXPECT_EQ(read.value()->url, "https://a.example/linux");
  EXPECT_EQ(read.value()->signature, "linux-sig");
  EXPECT_EQ(read.value()->notes, "n");
  EXPECT_EQ(read.value()->feed, per_target);

  support::Json other_only = {{"version", "1.3.1"},
                              {"platforms", {{"darwin-aarch64", {{"url", "https://a/m"}, {"signature", "s"}}}}}};
  EXPECT_FALSE(FeedUpdater::read_feed(other_only, settings()).ok());
}

TEST(FeedReading, VersionsAndRefusals) {
  struct Case {
    support::Json feed;
    const char* outcome;  // "update", "none" or "fail"
  };
  const auto feed = [](support::Json version, const char* url = "https://a.example/x") {
    return support::Json{{"version", std::move(version)}, {"url", url}, {"signature", "s"}};
  };
  const std::vector<Case> cases = {
      {feed("1.3.1"), "update"},
      {feed("1.3.1-rc.1"), "update"},
      {feed("1.3.0"), "none"},
      {feed("1.3.0+rebuild"), "none"},
      {feed("1.2.9"), "none"},
      {feed("1.3.0-rc.1"), "none"},
      {feed("1.3"), "fail"},
      {feed(131), "fail"},
      {feed("1.3.1", "http://a.example/x"), "fail"},
      {feed("1.3.1", "https://user:pw@a.example/x"), "fail"},
      {feed("1.3.1", "not a url"), "fail"},
      {support::Json::array(), "fail"},
      {support::Json{{"url", "https://a/x"}, {"signature", "s"}}, "fail"},
  };
  for (const auto& c : cases) {
    auto read = FeedUpdater::read_feed(c.feed, settings());
    const char* got = !read.ok() ? "fail" : read.value() ? "update" : "none";
    EXPECT_STREQ(got, c.outcome) << c.feed.dump();
  }
  // The version as the feed writes it.
  auto read = FeedUpdater::read_feed(feed("1.3.1+build.7"), settings());
  ASSERT_TRUE(read.ok() && read.value());
  EXPECT_EQ(read.value()->version, "1.3.1+build.7");
}

TEST(FeedEndpoint, PlaceholdersAndScheme) {
  auto s = settings();
  s.endpoint_template = "https://catalogue.example/quendal/updates/{{target}}/{{arch}}/{{current_version}}";
  auto client = std::shared_ptr<http::HttpClient>();
  EXPECT_FALSE(FeedUpdater::build(s, client).ok());  // no client
  struct NoClient : http::HttpClient {
    runtime::Awaitable<http::Outcome> send(http::Request) override { co_return support::fail(http::Error{}); }
  };
  auto built = FeedUpdater::build(s, std::make_shared<NoClient>());
  ASSERT_TRUE(built.ok());
  EXPECT_EQ(built->endpoint(), "https://catalogue.example/quendal/updates/linux/x86_64/1.3.0");
  s.endpoint_template = "http://catalogue.example/{{target}}";
  EXPECT_FALSE(FeedUpdater::build(s, std::make_shared<NoClient>()).ok());
  EXPECT_EQ(build_target(), "linux");
#if defined(__x86_64__)
  EXPECT_EQ(build_arch(), "x86_64");
#endif
}

}  // namespace
}  // namespace zadodad::updater::linux_updater
