// Runs the shared URL parsing data that browsers test themselves against
// (data/urltestdata.json; where it comes from is in data/README.md) through
// our parser: every row either gives exactly the URL the data expects, with
// each part as the URL API would show it, or is refused where the data says
// it is not a URL.
//
// Rows where this parser answers differently on purpose are listed in
// kDeviations with what we answer instead and why; a listed row that starts
// matching the data, or answers something else, fails the test too, so the
// list stays exact.

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/url.hpp"

namespace zadodad::support {
namespace {

using nlohmann::json;

constexpr const char* kIdna =
    "the host needs the IDNA mapping (non-ASCII, also after percent-decoding, or an \"xn--\" label), which this "
    "parser refuses by design (fail closed; see support/url.hpp)";

constexpr const char* kNewerStandard = "the Standard changed after this copy of the data was taken";

struct Deviation {
  std::string input;
  std::optional<std::string> base;
  std::optional<std::string> href;  // what we answer; nullopt: refused
  const char* reason;
};

// Each row of the data that this parser answers differently, with our answer.
const std::vector<Deviation> kDeviations = {
    // Full-width letters and digits, an ideographic full stop, zero-width
    // characters and a soft hyphen are all mapped by IDNA; "faß" and the
    // CJK and snowman hosts need Punycode.
    {"http://GOO\u200B\u2060\uFEFFgoo.com", "http://other.com/", std::nullopt, kIdna},
    {"http://www.foo\u3002bar.com", "http://other.com/", std::nullopt, kIdna},
    {"http://\uFF27\uFF4F.com", "http://other.com/", std::nullopt, kIdna},
    {"http://\u4F60\u597D\u4F60\u597D", "http://other.com/", std::nullopt, kIdna},
    {"https://fa\u00DF.ExAmPlE/", "about:blank", std::nullopt, kIdna},
    {"http://\uFF10\uFF38\uFF43\uFF10\uFF0E\uFF10\uFF12\uFF15\uFF10\uFF0E\uFF10\uFF11", "http://other.com/",
     std::nullopt, kIdna},
    {"ftp://%e2%98%83", "about:blank", std::nullopt, kIdna},
    {"https://%e2%98%83", "about:blank", std::nullopt, kIdna},
    {"file://a\u00ADb/p", "about:blank", std::nullopt, kIdna},
    {"file://a%C2%ADb/p", "about:blank", std::nullopt, kIdna},
    // This copy of the data predates the Standard's adding "^" to the path
    // percent-encode set; the current data expects "%5E" here, as we write.
    {"foo://host/ !\"$%&'()*+,-./:;<=>@[\\]^_`{|}~", "about:blank",
     "foo://host/%20!%22$%&'()*+,-./:;%3C=%3E@[\\]%5E_%60%7B|%7D~", kNewerStandard},
    {"wss://host/ !\"$%&'()*+,-./:;<=>@[\\]^_`{|}~", "about:blank",
     "wss://host/%20!%22$%&'()*+,-./:;%3C=%3E@[/]%5E_%60%7B|%7D~", kNewerStandard},
};

// The parts of a parsed URL as the URL API's getters show them.
std::map<std::string, std::string> api_parts(const Url& url) {
  std::map<std::string, std::string> parts;
  parts["href"] = url.href();
  parts["protocol"] = url.scheme() + ":";
  parts["username"] = url.username();
  parts["password"] = url.password();
  parts["hostname"] = url.hostname();
  parts["port"] = url.port() ? std::to_string(*url.port()) : "";
  parts["host"] = parts["hostname"] + (url.port() ? ":" + parts["port"] : "");
  parts["pathname"] = url.path();
  parts["search"] = url.query() && !url.query()->empty() ? "?" + *url.query() : "";
  parts["hash"] = url.fragment() && !url.fragment()->empty() ? "#" + *url.fragment() : "";
  parts["origin"] = url.origin().serialize();
  parts["searchParams"] = serialize_form_urlencoded(url.query_pairs());
  return parts;
}

std::string describe_row(const std::string& input, const std::optional<std::string>& base) {
  return "<" + input + ">" + (base ? " against <" + *base + ">" : " without a base");
}

json read_data() {
  std::ifstream file(ZADODAD_URL_CONFORMANCE_DATA, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return json::parse(text.str());
}

TEST(UrlConformance, EveryRowOfTheSharedDataParsesAsTheStandardSays) {
  const json data = read_data();
  ASSERT_TRUE(data.is_array());

  std::map<std::pair<std::string, std::optional<std::string>>, const Deviation*> deviations;
  for (const Deviation& d : kDeviations) {
    EXPECT_TRUE(deviations.emplace(std::make_pair(d.input, d.base), &d).second)
        << "listed twice: " << describe_row(d.input, d.base);
  }

  std::size_t rows = 0;
  std::size_t listed_seen = 0;
  for (const json& row : data) {
    if (!row.is_object()) continue;  // comments
    ++rows;
    const std::string input = row.at("input").get<std::string>();
    // A null base means the input is parsed on its own.
    std::optional<std::string> base;
    if (!row.at("base").is_null()) base = row.at("base").get<std::string>();
    const std::string what = describe_row(input, base);

    const std::optional<Url> url = base ? Url::parse(input, *base) : Url::parse(input);
    const bool failure = row.value("failure", false);

    if (auto listed = deviations.find({input, base}); listed != deviations.end()) {
      ++listed_seen;
      const Deviation& d = *listed->second;
      if (d.href) {
        EXPECT_TRUE(url && url->href() == *d.href) << what << ": listed as answered " << *d.href << " (" << d.reason
                                                   << "), but gives " << (url ? url->href() : "failure");
      } else {
        EXPECT_FALSE(url) << what << ": listed as refused (" << d.reason << "), but gives " << url->href();
      }
      continue;
    }

    if (failure) {
      EXPECT_FALSE(url) << what << ": the data says this is not a URL, but it parses as " << url->href();
      continue;
    }
    if (!url) {
      ADD_FAILURE() << what << ": refused, but the data expects " << row.at("href").get<std::string>();
      continue;
    }
    const std::map<std::string, std::string> parts = api_parts(*url);
    for (const auto& [key, ours] : parts) {
      if (!row.contains(key)) continue;  // origin and searchParams are not in every row
      EXPECT_EQ(ours, row.at(key).get<std::string>()) << what << ": " << key;
    }
    // The Standard's idempotence: the serialization reads back as itself.
    const std::optional<Url> again = Url::parse(url->href());
    EXPECT_TRUE(again && again->href() == url->href()) << what << ": " << url->href() << " does not read back";
  }

  EXPECT_GT(rows, 0u) << "the data file holds no rows";
  EXPECT_EQ(listed_seen, kDeviations.size()) << "a listed deviation names a row the data does not have";
}

}  // namespace
}  // namespace zadodad::support
