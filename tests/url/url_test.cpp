#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/url.hpp"

namespace zadodad::support {
namespace {

struct HrefCase {
  std::string input;
  std::optional<std::string> base;
  std::optional<std::string> href;  // nullopt: the text is not a URL
};

std::string describe(const HrefCase& c) {
  return "input \"" + c.input + "\"" + (c.base ? " base \"" + *c.base + "\"" : std::string());
}

TEST(UrlParse, HrefTable) {
  const std::vector<HrefCase> cases = {
      // Scheme and host lower-cased, default port dropped, empty path becomes "/".
      {"HTTPS://WWW.Threads.NET:443", {}, "https://www.threads.net/"},
      {"http://h:0080/", {}, "http://h/"},
      {"http://h:8080/", {}, "http://h:8080/"},
      {"http://h:65536/", {}, std::nullopt},
      {"http://h:8x/", {}, std::nullopt},
      {"http://h:/", {}, "http://h/"},
      {"ws://h:443/", {}, "ws://h:443/"},
      {"wss://h:443/", {}, "wss://h/"},
      {"ftp://h:21/", {}, "ftp://h/"},
      // IPv4 in its number forms.
      {"http://127.1/", {}, "http://127.0.0.1/"},
      {"http://0x7f.1/", {}, "http://127.0.0.1/"},
      {"http://0177.0.0.1/", {}, "http://127.0.0.1/"},
      {"http://2130706433/", {}, "http://127.0.0.1/"},
      {"http://127.0.0.1./", {}, "http://127.0.0.1/"},
      {"http://0x/", {}, "http://0.0.0.0/"},
      {"http://4294967295/", {}, "http://255.255.255.255/"},
      {"http://4294967296/", {}, std::nullopt},
      {"http://256.0.0.1/", {}, std::nullopt},
      {"http://1.2.3.4.5/", {}, std::nullopt},
      {"http://09.1/", {}, std::nullopt},
      {"http://foo.09/", {}, std::nullopt},
      {"http://foo.0x/", {}, std::nullopt},
      {"http://1.2.3.09a/", {}, "http://1.2.3.09a/"},
      {"http://%30x7f.1/", {}, "http://127.0.0.1/"},
      // IPv6, compressed on output.
      {"http://[1:0:0:0:0:0:0:1]/", {}, "http://[1::1]/"},
      {"http://[0:0:1:0:0:1:0:0]/", {}, "http://[::1:0:0:1:0:0]/"},
      {"http://[1:0:0:2:0:0:0:3]/", {}, "http://[1:0:0:2::3]/"},
      {"http://[1:2:3:4:5:6:0:8]/", {}, "http://[1:2:3:4:5:6:0:8]/"},
      {"http://[::ffff:192.168.1.1]/", {}, "http://[::ffff:c0a8:101]/"},
      {"http://[ABCD::EF]:80/", {}, "http://[abcd::ef]/"},
      {"http://[1::2::3]/", {}, std::nullopt},
      {"http://[1:2:3:4:5:6:7:8:9]/", {}, std::nullopt},
      {"http://[::1.2.3]/", {}, std::nullopt},
      {"http://[::01.2.3.4]/", {}, std::nullopt},
      {"http://[::1/", {}, std::nullopt},
      // Domains: percent-decoded, forbidden code points refused.
      {"http://ex%41mple.com/", {}, "http://example.com/"},
      {"http://exa mple/", {}, std::nullopt},
      {"http://a%20b/", {}, std::nullopt},
      {"http://a%25b/", {}, std::nullopt},
      {"http://a<b/", {}, std::nullopt},
      {"http://a^b/", {}, std::nullopt},
      {"http://a%00b/", {}, std::nullopt},
      {"http:///", {}, std::nullopt},
      {"http://", {}, std::nullopt},
      {"http://user@/", {}, std::nullopt},
      // Hosts that would need IDNA are refused (see the header).
      {"http://\xC3\xA9.com/", {}, std::nullopt},
      {"http://%C3%A9.com/", {}, std::nullopt},
      {"http://xn--nxasmq6b.com/", {}, std::nullopt},
      // Backslashes count as slashes only for special schemes.
      {"http:\\\\h\\a\\b", {}, "http://h/a/b"},
      {"foo://h/a\\b", {}, "foo://h/a\\b"},
      {"foo://h\\a", {}, std::nullopt},
      {"http:h/p", {}, "http://h/p"},
      {"http:/\\/\\h", {}, "http://h/"},
      // Trimming, and tabs and newlines anywhere.
      {" \x01 http://h/ \x1f", {}, "http://h/"},
      {"ht\ttp://h\n.c\rom/a\tb", {}, "http://h.com/ab"},
      // Userinfo.
      {"http://us er:pa:ss@h/", {}, "http://us%20er:pa%3Ass@h/"},
      {"http://a@b@h/", {}, "http://a%40b@h/"},
      {"http://:@h/", {}, "http://h/"},
      {"http://user:@h/", {}, "http://user@h/"},
      {"http://:pw@h/", {}, "http://:pw@h/"},
      // Dot segments in their encoded forms.
      {"http://h/a/./b/../c", {}, "http://h/a/c"},
      {"http://h/a/%2e%2E/b", {}, "http://h/b"},
      {"http://h/a/.%2e", {}, "http://h/"},
      {"http://h/../../x", {}, "http://h/x"},
      {"http://h/a/..", {}, "http://h/"},
      {"http://h/a/.", {}, "http://h/a/"},
      {"http://h/%2e%2e%2f", {}, "http://h/%2e%2e%2f"},
      {"http://h/a/.e/../x", {}, "http://h/a/x"},
      {"http://h/a/.e/./x/.", {}, "http://h/a/.e/x/"},
      {"http://h/a/..e/.", {}, "http://h/a/..e/"},
      // Absent versus empty query and fragment.
      {"http://h/p?#", {}, "http://h/p?#"},
      {"http://h/p?", {}, "http://h/p?"},
      {"http://h/p#", {}, "http://h/p#"},
      {"http://h/p?a'b", {}, "http://h/p?a%27b"},
      {"foo://h/p?a'b", {}, "foo://h/p?a'b"},
      {"http://h/p?a b#c d", {}, "http://h/p?a%20b#c%20d"},
      {"http://h/a b/\xC3\xBC", {}, "http://h/a%20b/%C3%BC"},
      // Invalid UTF-8 reads as U+FFFD.
      {"http://h/\xFF?\xC3", {}, "http://h/%EF%BF%BD?%EF%BF%BD"},
      // Non-special schemes.
      {"zadodad://oauth/callback?state=abc&code=x%2By", {}, "zadodad://oauth/callback?state=abc&code=x%2By"},
      {"zadodad-asset://LocalHost/index.html", {}, "zadodad-asset://LocalHost/index.html"},
      {"zadodad:oauth?x", {}, "zadodad:oauth?x"},
      {"foo://", {}, "foo://"},
      {"foo://h:99999/", {}, std::nullopt},
      {"foo://a b/", {}, std::nullopt},
      {"foo://\xC3\xB1/", {}, "foo://%C3%B1/"},
      {"foo:/.//p", {}, "foo:/.//p"},
      {"foo:/a/..//p", {}, "foo:/.//p"},
      // ".." that empties a non-special path leaves the empty segment behind.
      {"foo://h/..", {}, "foo://h/"},
      {"foo:/..", {}, "foo:/"},
      {"..", "zadodad://oauth/callback", "zadodad://oauth/"},
      // Only a fragment can be resolved against an opaque path.
      {"x?y#z", "mailto:a@b", std::nullopt},
      {"?y#z", "mailto:a@b", std::nullopt},
      {"mailto:Someone@Example.com", {}, "mailto:Someone@Example.com"},
      // File URLs.
      {"file://LOCALHOST/x", {}, "file:///x"},
      {"file:///C|/a/../..", {}, "file:///C:/"},
      {"file://host/share", {}, "file://host/share"},
      {"file:c:\\x", {}, "file:///c:/x"},
      {"file://h:1/x", {}, std::nullopt},
      // Only a two-character segment is a drive letter that ".." keeps.
      {"file:///c:/x/../..", {}, "file:///c:/"},
      {"file:///c:x/..", {}, "file:///"},
      {"file:a:b/..", {}, "file:///"},
      // Relative references.
      {"../x", "http://h/a/b/c", "http://h/a/x"},
      {"//other/x", "https://h/a", "https://other/x"},
      {"?q", "http://h/a?old#f", "http://h/a?q"},
      {"#f", "http://h/a?q", "http://h/a?q#f"},
      {"", "http://h/a?q#f", "http://h/a?q"},
      {"\\x", "http://h/a/b", "http://h/x"},
      {"http:x", "http://h/a/b", "http://h/a/x"},
      {"https:x", "http://h/a/b", "https://x/"},
      {"x", "foo:/a/b", "foo:/a/x"},
      {"x", "mailto:a@b", std::nullopt},
      {"#f", "mailto:a@b", "mailto:a@b#f"},
      {"x", "file:///C:/dir/file", "file:///C:/dir/x"},
      {"/x", "file:///C:/dir/file", "file:///C:/x"},
      {"..", "file:///C:/", "file:///C:/"},
      {"d|", "file:///C:/dir/file", "file:///d:"},
      {"d:", "file:///C:/dir/file", "d:"},
      {"x", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      // The Standard's current answers where Node 20 still gives the older
      // ones: "^" in a path is encoded (not in a query, fragment or opaque
      // path), and a space of an opaque path right before "?" or "#" is %20.
      {"foo://host/ !\"$%&'()*+,-./:;<=>@[\\]^_`{|}~",
       {},
       "foo://host/%20!%22$%&'()*+,-./:;%3C=%3E@[\\]%5E_%60%7B|%7D~"},
      {"wss://host/ !\"$%&'()*+,-./:;<=>@[\\]^_`{|}~",
       {},
       "wss://host/%20!%22$%&'()*+,-./:;%3C=%3E@[/]%5E_%60%7B|%7D~"},
      {"http://h/a^b?c^d#e^f", {}, "http://h/a%5Eb?c^d#e^f"},
      {"^x", "http://h/dir/", "http://h/dir/%5Ex"},
      {"non-special:a^b", {}, "non-special:a^b"},
      {"data:space    ?test#test", {}, "data:space   %20?test#test"},
      {"data:space  #frag", {}, "data:space %20#frag"},
      {"data:a b", {}, "data:a b"},
      {"lolscheme:x x#x x", {}, "lolscheme:x x#x%20x"},
      {"data:a \t?b", {}, "data:a%20?b"},
  };
  for (const auto& c : cases) {
    const auto url = c.base ? Url::parse(c.input, std::string_view(*c.base)) : Url::parse(c.input);
    if (!c.href) {
      EXPECT_FALSE(url.has_value()) << describe(c) << " gave " << url->href();
    } else if (!url) {
      ADD_FAILURE() << describe(c) << " failed, expected " << *c.href;
    } else {
      EXPECT_EQ(url->href(), *c.href) << describe(c);
    }
  }
}

TEST(UrlParse, BaseThatIsNotAUrlFails) {
  EXPECT_FALSE(Url::parse("x", std::string_view("not a url")).has_value());
  EXPECT_FALSE(Url::parse("http://h/", std::string_view("")).has_value());
}

TEST(UrlParse, ComponentsKeepAbsentAndEmptyApart) {
  const auto url = Url::parse("https://us%20er:p@ss@Example.COM:8443/a/b?#");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_TRUE(url->is_special());
  EXPECT_EQ(url->username(), "us%20er");
  EXPECT_EQ(url->password(), "p%40ss");
  ASSERT_TRUE(url->host());
  EXPECT_EQ(url->host()->kind, HostKind::Domain);
  EXPECT_EQ(url->hostname(), "example.com");
  EXPECT_EQ(url->port(), std::optional<std::uint16_t>(8443));
  EXPECT_EQ(url->path(), "/a/b");
  EXPECT_EQ(url->path_segments(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(url->query(), std::optional<std::string>(""));
  EXPECT_EQ(url->fragment(), std::optional<std::string>(""));
  EXPECT_EQ(url->href(true), "https://us%20er:p%40ss@example.com:8443/a/b?");

  const auto plain = Url::parse("https://example.com");
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->query().has_value());
  EXPECT_FALSE(plain->fragment().has_value());
  EXPECT_FALSE(plain->port().has_value());
  EXPECT_EQ(plain->port_or_default(), std::optional<std::uint16_t>(443));

  const auto opaque = Url::parse("zadodad:open?x=1");
  ASSERT_TRUE(opaque);
  EXPECT_TRUE(opaque->has_opaque_path());
  EXPECT_FALSE(opaque->host().has_value());
  EXPECT_EQ(opaque->hostname(), "");
  EXPECT_EQ(opaque->path(), "open");
  EXPECT_FALSE(opaque->port_or_default().has_value());
}

TEST(UrlParse, DeepLinkCarriesStateAndCode) {
  const auto url = Url::parse("zadodad://oauth/callback?state=abc_DEF-1&code=x%2By+z&state=%73");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "zadodad");
  EXPECT_FALSE(url->is_special());
  ASSERT_TRUE(url->host());
  EXPECT_EQ(url->host()->kind, HostKind::Opaque);
  EXPECT_EQ(url->hostname(), "oauth");
  EXPECT_EQ(url->path(), "/callback");
  const FormPairs want = {{"state", "abc_DEF-1"}, {"code", "x+y z"}, {"state", "s"}};
  EXPECT_EQ(url->query_pairs(), want);
}

TEST(UrlParse, HostKindsAndAddresses) {
  struct HostCase {
    std::string input;
    HostKind kind;
    std::uint32_t ipv4;
    std::array<std::uint16_t, 8> ipv6;
  };
  const std::vector<HostCase> cases = {
      {"http://10.0.0.1/", HostKind::Ipv4, 0x0A000001u, {}},
      {"http://0xA.1/", HostKind::Ipv4, 0x0A000001u, {}},
      {"http://[::1]/", HostKind::Ipv6, 0, {0, 0, 0, 0, 0, 0, 0, 1}},
      {"http://[fe80::1:2]/", HostKind::Ipv6, 0, {0xfe80, 0, 0, 0, 0, 0, 1, 2}},
      {"foo://[::]/", HostKind::Ipv6, 0, {}},
      {"foo://10.0.0.1/", HostKind::Opaque, 0, {}},
      {"file:///x", HostKind::Empty, 0, {}},
      {"foo:///x", HostKind::Empty, 0, {}},
  };
  for (const auto& c : cases) {
    const auto url = Url::parse(c.input);
    ASSERT_TRUE(url && url->host()) << c.input;
    EXPECT_EQ(url->host()->kind, c.kind) << c.input;
    EXPECT_EQ(url->host()->ipv4, c.ipv4) << c.input;
    EXPECT_EQ(url->host()->ipv6, c.ipv6) << c.input;
  }
}

TEST(UrlOrigin, TuplesForWebSchemesOpaqueOtherwise) {
  struct OriginCase {
    std::string input;
    std::string serialized;
  };
  const std::vector<OriginCase> cases = {
      {"https://Example.com:443/a?b#c", "https://example.com"},
      {"http://u:p@h:8080/", "http://h:8080"},
      {"ws://[::1]:81/", "ws://[::1]:81"},
      {"ftp://h/", "ftp://h"},
      {"blob:https://a.com:1/uuid", "https://a.com:1"},
      {"blob:ftp://a.com/uuid", "null"},
      {"blob:not a url", "null"},
      {"file:///x", "null"},
      {"zadodad-asset://localhost/index.html", "null"},
      {"zadodad://oauth/callback", "null"},
  };
  for (const auto& c : cases) {
    const auto url = Url::parse(c.input);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->origin().serialize(), c.serialized) << c.input;
  }
  const auto a = Url::parse("https://h/x")->origin();
  const auto b = Url::parse("https://h:443/y?z")->origin();
  const auto c = Url::parse("http://h/")->origin();
  const auto d = Url::parse("zadodad-asset://localhost/")->origin();
  EXPECT_TRUE(is_same_origin(a, b));
  EXPECT_FALSE(is_same_origin(a, c));
  EXPECT_FALSE(is_same_origin(d, d));
}

TEST(PercentEncode, EachSetEncodesExactlyItsCodePoints) {
  // Every printable ASCII character plus a control, DEL and a non-ASCII letter.
  const std::string all = " !\"#$%&'()*+,-./09:;<=>?@AZ[\\]^_`az{|}~\x01\x7f\xC3\xA9";
  struct SetCase {
    PercentEncodeSet set;
    std::string encoded;
  };
  const std::vector<SetCase> cases = {
      {PercentEncodeSet::C0Control, " !\"#$%&'()*+,-./09:;<=>?@AZ[\\]^_`az{|}~%01%7F%C3%A9"},
      {PercentEncodeSet::Fragment, "%20!%22#$%&'()*+,-./09:;%3C=%3E?@AZ[\\]^_%60az{|}~%01%7F%C3%A9"},
      {PercentEncodeSet::Query, "%20!%22%23$%&'()*+,-./09:;%3C=%3E?@AZ[\\]^_`az{|}~%01%7F%C3%A9"},
      {PercentEncodeSet::SpecialQuery, "%20!%22%23$%&%27()*+,-./09:;%3C=%3E?@AZ[\\]^_`az{|}~%01%7F%C3%A9"},
      {PercentEncodeSet::Path, "%20!%22%23$%&'()*+,-./09:;%3C=%3E%3F@AZ[\\]%5E_%60az%7B|%7D~%01%7F%C3%A9"},
      {PercentEncodeSet::Userinfo,
       "%20!%22%23$%&'()*+,-.%2F09%3A%3B%3C%3D%3E%3F%40AZ%5B%5C%5D%5E_%60az%7B%7C%7D~%01%7F%C3%A9"},
      {PercentEncodeSet::Component,
       "%20!%22%23%24%25%26'()*%2B%2C-.%2F09%3A%3B%3C%3D%3E%3F%40AZ%5B%5C%5D%5E_%60az%7B%7C%7D~%01%7F%C3%A9"},
      {PercentEncodeSet::FormUrlencoded,
       "%20%21%22%23%24%25%26%27%28%29*%2B%2C-.%2F09%3A%3B%3C%3D%3E%3F%40AZ%5B%5C%5D%5E_%60az%7B%7C%7D%7E%01%7F%C3%A9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percent_encode(all, c.set), c.encoded) << static_cast<int>(c.set);
  }
  EXPECT_EQ(percent_encode("a b", PercentEncodeSet::FormUrlencoded, true), "a+b");
  EXPECT_EQ(percent_encode("\xC3", PercentEncodeSet::Path), "%EF%BF%BD");
}

TEST(PercentDecode, DecodesOnlyWholeEscapes) {
  EXPECT_EQ(percent_decode("%41%4a%zz%4%"), "AJ%zz%4%");
  EXPECT_EQ(percent_decode("%00"), std::string(1, '\0'));
  EXPECT_EQ(percent_decode("%C3%A9+"), "\xC3\xA9+");
}

TEST(Utf8, InvalidSequencesBecomeReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Utf8Case {
    std::string input;
    std::string output;
  };
  const std::vector<Utf8Case> cases = {
      {"a\xC3\xA9z", "a\xC3\xA9z"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xFF", fffd},
      {"\xC0\xAF", fffd + fffd},                        // overlong
      {"\xED\xA0\x80", fffd + fffd + fffd},             // surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // beyond U+10FFFF
      {"\xE2\x82", fffd},                               // cut short at the end
      {"\xE2\x82"
       "A",
       fffd + "A"},  // cut short before ASCII
      {"\xF0\x9F\x98", fffd},
      {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},  // a BOM stays
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_with_replacement(c.input), c.output) << c.input;
}

TEST(FormUrlencoded, ParseTable) {
  struct FormCase {
    std::string input;
    FormPairs pairs;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const std::vector<FormCase> cases = {
      {"a=b&c=d", {{"a", "b"}, {"c", "d"}}},
      {"a+b=c+d%2B", {{"a b", "c d+"}}},
      {"&&x&", {{"x", ""}}},
      {"=v&k=", {{"", "v"}, {"k", ""}}},
      {"a=b=c", {{"a", "b=c"}}},
      {"%zz=%4", {{"%zz", "%4"}}},
      {"%73tate=1", {{"state", "1"}}},
      {"n=%E9", {{"n", fffd}}},
      {"n=%C3%A9", {{"n", "\xC3\xA9"}}},
      {"n=\xFF", {{"n", fffd}}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_form_urlencoded(c.input), c.pairs) << c.input;
}

TEST(FormUrlencoded, SerializeKeepsOnlyUnreservedAndRoundTrips) {
  const FormPairs pairs = {
      {"grant_type", "th_refresh_token"},
      {"slot:2", "a b*-._~!'()&=+%\xC3\xA9"},
      {"", ""},
  };
  const std::string text = serialize_form_urlencoded(pairs);
  EXPECT_EQ(text, "grant_type=th_refresh_token&slot%3A2=a+b*-._%7E%21%27%28%29%26%3D%2B%25%C3%A9&=");
  EXPECT_EQ(parse_form_urlencoded(text), pairs);
  EXPECT_EQ(serialize_form_urlencoded({}), "");
}

}  // namespace
}  // namespace zadodad::support
