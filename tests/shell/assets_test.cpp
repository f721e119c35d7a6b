#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "shell/assets.hpp"

namespace zadodad::shell::fixture {
const AssetTable& fixture_assets();
}

namespace {

using zadodad::shell::AssetTable;
using zadodad::shell::serve_asset;

std::string read_fixture(const std::string& key) {
  std::ifstream in(std::string(FIXTURE_DIST) + key, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ServeCase {
  const char* request;
  const char* key;
  const char* type;
};

TEST(AssetServing, ResolvesRequestPathsByLookupOrderAndFallsBackToIndex) {
  const AssetTable& table = zadodad::shell::fixture::fixture_assets();
  const ServeCase cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/about", "/about.html", "text/html"},
      {"/about/", "/about.html", "text/html"},
      {"/about.html", "/about.html", "text/html"},
      {"/docs", "/docs/index.html", "text/html"},
      {"/docs/", "/docs/index.html", "text/html"},
      {"/assets/app-AbCd1234.js", "/assets/app-AbCd1234.js", "text/javascript"},
      {"/assets/a%20b.css", "/assets/a b.css", "text/css"},
      {"/assets/module-Xy_9-abc.wasm", "/assets/module-Xy_9-abc.wasm", "application/wasm"},
      {"/assets/icon-12345678.png", "/assets/icon-12345678.png", "image/png"},
      {"/assets/%69con-12345678.png", "/assets/icon-12345678.png", "image/png"},
      // Anything unknown gets the start-up page, never an error.
      {"/no/such/page", "/index.html", "text/html"},
      {"/assets/missing-00000000.js", "/index.html", "text/html"},
      {"/%2e%2e/%2e%2e/etc/passwd", "/index.html", "text/html"},
      {"/assets/a%2", "/index.html", "text/html"},
      {"//", "/index.html", "text/html"},
  };
  for (const ServeCase& c : cases) {
    SCOPED_TRACE(c.request);
    auto response = serve_asset(table, c.request);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->key, c.key);
    EXPECT_EQ(response->content_type, c.type);
    EXPECT_EQ(response->is_html, std::string(c.type) == "text/html");
    std::string expected = read_fixture(c.key);
    EXPECT_EQ(std::string(response->body.begin(), response->body.end()), expected);
  }
}

TEST(AssetServing, PercentDecodingKeepsBrokenEscapes) {
  EXPECT_EQ(zadodad::shell::percent_decode("/a%20b"), "/a b");
  EXPECT_EQ(zadodad::shell::percent_decode("/a%2"), "/a%2");
  EXPECT_EQ(zadodad::shell::percent_decode("/a%zz%41"), "/a%zzA");
  EXPECT_EQ(zadodad::shell::percent_decode("%"), "%");
}

TEST(AssetServing, CorruptOrMissingTablesAnswerNothing) {
  static const unsigned char garbage[] = {0xff, 0xff, 0xff, 0xff};
  const zadodad::shell::EmbeddedAsset broken[] = {{"/index.html", garbage, sizeof garbage}};
  AssetTable table{broken, {}};
  EXPECT_FALSE(serve_asset(table, "/").has_value());
  AssetTable empty{};
  EXPECT_FALSE(serve_asset(empty, "/").has_value());
}

TEST(AssetServing, TruncatedAndPaddedStreamsAreRejected) {
  const AssetTable& table = zadodad::shell::fixture::fixture_assets();
  const auto* index = zadodad::shell::find_asset(table, "/index.html");
  ASSERT_NE(index, nullptr);
  EXPECT_TRUE(zadodad::shell::brotli_decode(index->data, index->size).has_value());
  EXPECT_FALSE(zadodad::shell::brotli_decode(index->data, index->size - 1).has_value());
  std::string padded(reinterpret_cast<const char*>(index->data), index->size);
  padded += "x";
  EXPECT_FALSE(
      zadodad::shell::brotli_decode(reinterpret_cast<const unsigned char*>(padded.data()), padded.size()).has_value());
}

TEST(AssetServing, PolicyGetsTheTableScriptHashesOnly) {
  const std::string csp = "default-src 'self'; script-src 'self'; style-src 'self'";
  AssetTable none{};
  EXPECT_EQ(zadodad::shell::policy_with_additions(csp, none), csp);
  static const std::string_view hashes[] = {"'sha256-AAA='", "'sha256-BBB='"};
  AssetTable with{{}, hashes};
  EXPECT_EQ(zadodad::shell::policy_with_additions(csp, with),
            "default-src 'self'; script-src 'self' 'sha256-AAA=' 'sha256-BBB='; style-src 'self'");
}

}  // namespace
