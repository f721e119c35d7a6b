// The delivery contract and the trusted-origin predicates.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "frontend_delivery/contract.hpp"
#include "lib/app_config.hpp"

namespace {

using namespace zadodad;
using namespace zadodad::frontend_delivery;
using support::Url;

const std::string kId = "0123456789abcdef0123456789abcdef01234567";
const std::string kOrigin = "https://zadodad.dirozuvo.com";
const std::string kStart = kOrigin + "/releases/" + kId + "/index.html";

Url url(const std::string& text) {
  auto parsed = Url::parse(text);
  EXPECT_TRUE(parsed) << text;
  return *parsed;
}

class Contract : public testing::Test {
 protected:
  // Every case sees the compiled-in origin, whatever the environment says.
  void SetUp() override { unsetenv("ZADODAD_TEST_REMOTE_ORIGIN"); }
};

TEST_F(Contract, CompiledTextIsTheSharedDataFileAndReads) {
  std::ifstream in(std::string(ZADODAD_SOURCE_DIR) + "/data/delivery-contract.json", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(compiled_contract_text(), bytes.str());

  auto contract = delivery_contract();
  ASSERT_TRUE(contract.ok());
  EXPECT_EQ(contract->schema_version, 1);
  EXPECT_EQ(contract->bridge_version, 1u);
  EXPECT_EQ(contract->origin, kOrigin);
  EXPECT_EQ(contract->manifest_path, "/channels/stable.json");
  EXPECT_EQ(contract->release_prefix, "/releases/");
  EXPECT_EQ(
      contract->presentation_keys.exact,
      (std::vector<std::string>{"vaultnest:locale", "vaultnest:timezone", "vaultnest:timezone-follows-device",
                                "vaultnest:theme", "vaultnest:color-theme", "zadodad.global-banner.dismissed.v1"}));
  EXPECT_EQ(contract->presentation_keys.prefixes, (std::vector<std::string>{"vaultnest:column-layout:v1:"}));
}

TEST_F(Contract, OneVersionAndOneHostForTheWholeApplication) {
  EXPECT_EQ(kNativeAppVersion, lib::kVersion);
  EXPECT_EQ(kRemoteInterfaceHost, lib::kRemoteInterfaceHost);
}

TEST_F(Contract, StrictReaderRefusesEveryDeviation) {
  const std::string keys = R"("presentationKeys": {"exact": ["a"], "prefixes": ["p:"]})";
  auto doc = [&](const std::string& head, const std::string& tail = "") {
    return "{" + head + ", " + keys + tail + "}";
  };
  const std::string good_head = R"("schemaVersion": 1, "bridgeVersion": 1, "origin": "https://h.example",)"
                                R"( "manifestPath": "/channels/stable.json", "releasePrefix": "/releases/")";
  ASSERT_TRUE(read_delivery_contract(doc(good_head), "https://h.example").ok());

  struct Case {
    const char* name;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"another origin", doc(good_head)},  // checked against another expected origin below
      {"unknown key", doc(good_head, R"(, "extra": 1)")},
      {"missing key",
       R"({"schemaVersion": 1, "bridgeVersion": 1, "origin": "https://h.example", "releasePrefix": "/releases/", )" +
           keys + "}"},
      {"schema 2", doc(R"("schemaVersion": 2, "bridgeVersion": 1, "origin": "https://h.example",)"
                       R"( "manifestPath": "/channels/stable.json", "releasePrefix": "/releases/")")},
      {"schema out of u8", doc(R"("schemaVersion": 257, "bridgeVersion": 1, "origin": "https://h.example",)"
                               R"( "manifestPath": "/channels/stable.json", "releasePrefix": "/releases/")")},
      {"bridge as text", doc(R"("schemaVersion": 1, "bridgeVersion": "1", "origin": "https://h.example",)"
                             R"( "manifestPath": "/channels/stable.json", "releasePrefix": "/releases/")")},
      {"other manifest path", doc(R"("schemaVersion": 1, "bridgeVersion": 1, "origin": "https://h.example",)"
                                  R"( "manifestPath": "/channels/beta.json", "releasePrefix": "/releases/")")},
      {"text after the object", doc(good_head) + " x"},
      {"repeated key", doc(good_head, R"(, "origin": "https://h.example")")},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string expected = i == 0 ? "https://other.example" : "https://h.example";
    auto read = read_delivery_contract(cases[i].text, expected);
    ASSERT_FALSE(read.ok()) << cases[i].name;
    EXPECT_EQ(read.error(), "frontend.delivery.unavailable") << cases[i].name;
  }

  auto with_keys = [&](const std::string& exact, const std::string& prefixes) {
    return "{" + good_head + R"(, "presentationKeys": {"exact": )" + exact + R"(, "prefixes": )" + prefixes + "}}";
  };
  EXPECT_FALSE(read_delivery_contract(with_keys("[]", R"(["p:"])"), "https://h.example").ok());
  EXPECT_FALSE(read_delivery_contract(with_keys(R"(["a"])", "[]"), "https://h.example").ok());
  EXPECT_FALSE(read_delivery_contract(with_keys(R"(["a", "a"])", R"(["p:"])"), "https://h.example").ok());
  EXPECT_FALSE(read_delivery_contract(with_keys(R"([""])", R"(["p:"])"), "https://h.example").ok());
  EXPECT_FALSE(
      read_delivery_contract(with_keys("[\"" + std::string(257, 'k') + "\"]", R"(["p:"])"), "https://h.example").ok());
  EXPECT_TRUE(
      read_delivery_contract(with_keys("[\"" + std::string(256, 'k') + "\"]", R"(["p:"])"), "https://h.example").ok());
  // The same string may stand in both lists.
  EXPECT_TRUE(read_delivery_contract(with_keys(R"(["p:"])", R"(["p:"])"), "https://h.example").ok());
  EXPECT_FALSE(read_delivery_contract(with_keys(R"(["a"])", R"(["p:", 1])"), "https://h.example").ok());
}

TEST_F(Contract, InternalInterfaceAddresses) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"zadodad-app://localhost/index.html", true},
      {"zadodad-app://localhost/settings", true},  // another path is still internal
      {"zadodad-app://localhost/index.html?x=1#/archive", true},
      {"zadodad-app://localhost:8080/index.html", false},
      {"zadodad-app://user@localhost/index.html", false},
      {"zadodad-app://user:pw@localhost/index.html", false},
      {"zadodad-app://other/index.html", false},
      // The http alias is not served by this shell and would reach a local port.
      {"http://zadodad-app.localhost/index.html", false},
      {"http://zadodad-app.localhost:1430/index.html", false},
      {"https://localhost/index.html", false},
      {kStart, false},
      {"not a url", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(is_internal_frontend_url(text), expected) << text;
  EXPECT_TRUE(is_internal_frontend_url(internal_frontend_address()));
}

TEST_F(Contract, RemoteReleaseStartPages) {
  const std::string id39 = kId.substr(1);
  const std::string upper = "0123456789ABCDEF0123456789abcdef01234567";
  const std::vector<std::pair<std::string, bool>> cases = {
      {kStart, true},
      {kOrigin + ":443/releases/" + kId + "/index.html", true},  // the default port parses away
      {kStart + "#/archive", true},
      {kStart + "#/archive?view=grid", true},
      {kStart + "#", false},                            // empty fragment
      {kStart + "#archive", false},                     // not a route
      {kStart + "#/" + std::string(2048, 'a'), false},  // 2,049 bytes
      {kStart + "#/" + std::string(2047, 'a'), true},   // 2,048 bytes
      {kStart + "#/a\\b", false},
      {kStart + "?", false},  // an empty query is a query
      {kStart + "?a=1", false},
      {kOrigin + ":8443/releases/" + kId + "/index.html", false},
      {"https://user@zadodad.dirozuvo.com/releases/" + kId + "/index.html", false},
      {"https://:pw@zadodad.dirozuvo.com/releases/" + kId + "/index.html", false},
      {"http://zadodad.dirozuvo.com/releases/" + kId + "/index.html", false},
      {"https://evil.example/releases/" + kId + "/index.html", false},
      {"https://zadodad.dirozuvo.com.evil.example/releases/" + kId + "/index.html", false},
      {kOrigin + "/releases/" + upper + "/index.html", false},
      {kOrigin + "/releases/" + id39 + "/index.html", false},
      {kOrigin + "/releases/" + kId + "8/index.html", false},
      {kOrigin + "/releases/" + kId + "/index.htm", false},
      {kOrigin + "/releases/" + kId + "/", false},
      {kOrigin + "/releases/" + kId + "/index.html/", false},
      {kOrigin + "/releases/" + kId + "/app.js", false},
      {kOrigin + "/releases/" + kId, false},
      {kOrigin + "/other/" + kId + "/index.html", false},
      {kOrigin + "/releases/x/../" + kId + "/index.html", true},  // dot segments resolve while parsing
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(is_remote_app_url(text), expected) << text;

  // The resource rule alone does not look at the fragment.
  EXPECT_TRUE(has_valid_remote_resource(url(kStart + "#")));
  EXPECT_TRUE(has_valid_remote_resource(url(kStart + "#nope")));
  EXPECT_FALSE(has_valid_remote_resource(url(kStart + "?")));

  EXPECT_EQ(remote_release_id(url(kStart + "#/x")), kId);
  EXPECT_EQ(remote_release_id(url(kStart + "#x")), std::nullopt);
  EXPECT_EQ(remote_release_id(url("zadodad-app://localhost/index.html")), std::nullopt);
}

TEST_F(Contract, FragmentRule) {
  EXPECT_TRUE(fragment_rule_holds(std::nullopt));
  EXPECT_TRUE(fragment_rule_holds("/"));
  EXPECT_FALSE(fragment_rule_holds(""));
  EXPECT_FALSE(fragment_rule_holds("a/"));
  EXPECT_FALSE(fragment_rule_holds(std::string("/a\x01", 3)));
  EXPECT_FALSE(fragment_rule_holds("/a\x7f"));
  EXPECT_FALSE(fragment_rule_holds("/a\xc2\x85"));  // U+0085
  EXPECT_TRUE(fragment_rule_holds("/a\xc2\xa0"));   // U+00A0 is fine
  EXPECT_FALSE(fragment_rule_holds("/a\\b"));
}

TEST_F(Contract, SameOrigin) {
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"https://a.example/x", "https://a.example:443/y", true},
      {"https://a.example/x", "http://a.example/x", false},
      {"https://a.example/x", "https://b.example/x", false},
      {"https://a.example:8443/x", "https://a.example/x", false},
      {"zadodad-app://localhost/index.html", "zadodad-app://localhost/other#/x", true},
      {"zadodad-app://localhost/index.html", "zadodad-app://localhost:1/index.html", false},
      {"zadodad-app://localhost/index.html", kStart, false},
  };
  for (const auto& [a, b, expected] : cases) {
    EXPECT_EQ(same_origin(url(a), url(b)), expected) << a << " " << b;
    EXPECT_EQ(same_origin(url(b), url(a)), expected) << b << " " << a;
  }
}

TEST_F(Contract, PresentationKeys) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"vaultnest:locale", true},
      {"vaultnest:localex", false},
      {"vaultnest:locale ", false},
      {"zadodad.global-banner.dismissed.v1", true},
      {"vaultnest:column-layout:v1:", false},  // a prefix by itself is no key
      {"vaultnest:column-layout:v1:a", true},
      {"vaultnest:column-layout:v1:" + std::string(1000, 'x'), true},  // no length limit here
      {"VAULTNEST:LOCALE", false},
      {"", false},
  };
  for (const auto& [key, expected] : cases) EXPECT_EQ(is_allowed_presentation_key(key), expected) << key;
  EXPECT_TRUE(has_duplicates({"a", "b", "a"}));
  EXPECT_FALSE(has_duplicates({"a", "b"}));
  EXPECT_FALSE(has_duplicates({}));
}

TEST_F(Contract, InterfaceContextRecord) {
  auto bundled = make_frontend_context(FrontendMode::bundled);
  ASSERT_TRUE(bundled.ok());
  EXPECT_EQ(to_json(bundled.value()).dump(),
            R"({"mode":"bundled","bridgeVersion":1,"appVersion":"1.3.0",)"
            R"("features":{"instagram":false,"discovery":true,"insights":true,"replies":true}})");
  auto remote = make_frontend_context(FrontendMode::remote);
  ASSERT_TRUE(remote.ok());
  EXPECT_EQ(to_json(remote.value())["mode"], "remote");
  EXPECT_EQ(remote->features, bundled->features);
  EXPECT_EQ(remote->app_version, bundled->app_version);
}

TEST_F(Contract, LoopbackTestOriginReplacesTheRemoteOneOnlyInTestBuilds) {
  setenv("ZADODAD_TEST_REMOTE_ORIGIN", "https://127.0.0.1:4443", 1);
  EXPECT_EQ(remote_origin(), "https://127.0.0.1:4443");
  EXPECT_TRUE(is_remote_app_url("https://127.0.0.1:4443/releases/" + kId + "/index.html"));
  EXPECT_FALSE(is_remote_app_url("https://127.0.0.1/releases/" + kId + "/index.html"));
  EXPECT_FALSE(is_remote_app_url("https://127.0.0.1:4444/releases/" + kId + "/index.html"));
  EXPECT_FALSE(is_remote_app_url(kStart));
  // Anything but a loopback HTTPS origin is ignored.
  for (const char* refused : {"https://evil.example", "http://127.0.0.1:4443", "https://127.0.0.1:4443/",
                              "https://u@127.0.0.1:4443", "https://127.0.0.2:4443"}) {
    setenv("ZADODAD_TEST_REMOTE_ORIGIN", refused, 1);
    EXPECT_EQ(remote_origin(), kOrigin) << refused;
  }
  unsetenv("ZADODAD_TEST_REMOTE_ORIGIN");
}

TEST_F(Contract, TestAuthorityOnlyBesideALoopbackStandInOrigin) {
  setenv("ZADODAD_TEST_REMOTE_CA", "/tmp/authority.pem", 1);
  EXPECT_EQ(test_remote_authority_file(), std::nullopt);
  setenv("ZADODAD_TEST_REMOTE_ORIGIN", "https://evil.example", 1);
  EXPECT_EQ(test_remote_authority_file(), std::nullopt);
  setenv("ZADODAD_TEST_REMOTE_ORIGIN", "https://127.0.0.1:4443", 1);
  EXPECT_EQ(test_remote_authority_file(), "/tmp/authority.pem");
  setenv("ZADODAD_TEST_REMOTE_CA", "", 1);
  EXPECT_EQ(test_remote_authority_file(), std::nullopt);
  unsetenv("ZADODAD_TEST_REMOTE_CA");
  unsetenv("ZADODAD_TEST_REMOTE_ORIGIN");
}

}  // namespace
