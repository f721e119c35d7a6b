// The promotion record, its texts and its addresses.
#include "ads/promotion.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace zadodad::ads {
namespace {

// The base reply: an uppercase id, an empty description and every required key. The tests below
// derive each case from it by editing the text.
const char* const kValid =
    R"({"id":"0B5C3D1E-2F40-4A8B-9C7D-6E5F4A3B2C1D","deliveryId":"7d2f1c3b-4a5e-4f60-8b9c-0d1e2f3a4b5c",)"
    R"("partnerName":"Partner","title":"Title","description":"","imageUrl":"https://img.example.com/a.png",)"
    R"("ctaUrl":"https://example.com/go","ctaLabel":"Go"})";

TEST(PromotionRecord, ReadsSkipsUnknownKeysAndWritesInRecordOrder) {
  std::string body = kValid;
  // Inserting at index 1 places the unknown keys just after the opening brace, so the text stays
  // valid JSON. The keys include a nested object and a null.
  body.insert(1, R"("extra":{"nested":[1,2]},"zz":null,)");
  // Trailing white space after the value is accepted.
  auto read = read_promotion_reply(body + " \n");
  ASSERT_TRUE(read.ok()) << describe(read.error());
  ASSERT_TRUE(read.value());
  const auto& promotion = *read.value();
  EXPECT_EQ(promotion.id, "0b5c3d1e-2f40-4a8b-9c7d-6e5f4a3b2c1d");
  EXPECT_EQ(to_json(promotion).dump(),
            R"({"id":"0b5c3d1e-2f40-4a8b-9c7d-6e5f4a3b2c1d","deliveryId":"7d2f1c3b-4a5e-4f60-8b9c-0d1e2f3a4b5c",)"
            R"("partnerName":"Partner","title":"Title","description":"","imageUrl":"https://img.example.com/a.png",)"
            R"("ctaUrl":"https://example.com/go","ctaLabel":"Go"})");

  // Without a delivery, or with null: "deliveryId" is written as null.
  const std::string delivery = R"("deliveryId":"7d2f1c3b-4a5e-4f60-8b9c-0d1e2f3a4b5c",)";
  // An explicit null and an absent key both read as no delivery.
  for (const char* replacement : {R"("deliveryId":null,)", ""}) {
    std::string without = kValid;
    without.replace(without.find(delivery), delivery.size(), replacement);
    auto none = read_promotion_reply(without);
    ASSERT_TRUE(none.ok() && none.value()) << without;
    EXPECT_EQ(none.value()->delivery_id, std::nullopt);
    const auto written = to_json(*none.value());
    EXPECT_TRUE(written["deliveryId"].is_null());
    // The ordered Json keeps insertion order, so the second key confirms "deliveryId" is written
    // just after "id" even when it is null.
    EXPECT_EQ(std::next(written.begin()).key(), "deliveryId");
  }
}

TEST(PromotionRecord, NullIsNoPromotionAndMalformedRepliesAreRefused) {
  // A literal null is a successful read with no promotion, unlike the refused bodies below, which
  // are errors.
  auto none = read_promotion_reply("null");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none.value());

  // Only the first occurrence of from is replaced, and it must appear in kValid.
  auto with = [](const std::string& from, const std::string& to) {
    std::string body = kValid;
    body.replace(body.find(from), from.size(), to);
    return body;
  };
  // Besides bad values, the list covers framing errors: trailing text, two values back to back, an
  // array wrapper, an id without hyphens and a number where a string id is expected.
  const std::pair<const char*, std::string> refused[] = {
      {"empty", ""},
      {"not JSON", "<html>"},
      {"trailing text", std::string(kValid) + " x"},
      {"two values", std::string(kValid) + std::string(kValid)},
      {"an array", std::string("[") + kValid + "]"},
      {"a repeated key", with(R"("title":"Title")", R"("title":"Title","title":"Other")")},
      {"a wrong type", with(R"("title":"Title")", R"("title":5)")},
      {"null text", with(R"("ctaLabel":"Go")", R"("ctaLabel":null)")},
      {"a missing key", with(R"(,"ctaLabel":"Go")", "")},
      {"an id that is no UUID", with("0B5C3D1E-2F40-4A8B-9C7D-6E5F4A3B2C1D", "0B5C3D1E2F404A8B9C7D6E5F4A3B2C1D")},
      {"a delivery id that is no UUID", with("7d2f1c3b-4a5e-4f60-8b9c-0d1e2f3a4b5c", "7")},
      {"a numeric id", with(R"("0B5C3D1E-2F40-4A8B-9C7D-6E5F4A3B2C1D")", "12")},
  };
  for (const auto& [why, body] : refused) {
    EXPECT_FALSE(read_promotion_reply(body).ok()) << why;
  }
}

TEST(PromotionText, ScalarValuesAndControlCharacters) {
  // The limit is inclusive: 200 characters pass, 201 fail. Newline and tab are allowed inside
  // text.
  EXPECT_TRUE(valid_promotion_text("Go", 200));
  EXPECT_TRUE(valid_promotion_text("line\none\ttab", 200));
  EXPECT_TRUE(valid_promotion_text(std::string(200, 'a'), 200));
  EXPECT_FALSE(valid_promotion_text(std::string(201, 'a'), 200));
  // 200 Hangul syllables are 600 bytes but 200 characters.
  std::string hangul;
  // Each syllable is three bytes, so the limit counts characters, not bytes.
  for (int i = 0; i < 200; ++i) hangul += "\xED\x95\x9C";  // 한
  EXPECT_TRUE(valid_promotion_text(hangul, 200));
  EXPECT_FALSE(valid_promotion_text(hangul + "\xED\x95\x9C", 200));
  // Blank text, including a non-ASCII space, fails the text check but passes the description
  // check.
  for (const char* blank : {"", "   ", "\t\n", "\xE3\x80\x80" /* ideographic space */}) {
    EXPECT_FALSE(valid_promotion_text(blank, 200)) << "blank";
    EXPECT_TRUE(valid_promotion_description(blank, 4000)) << "a blank description";
  }
  // Each of these holds a control character, which both checks refuse, unlike the tab and newline
  // accepted above.
  for (const char* control : {"a\rb", "a\x01", "a\x7f", "a\xC2\x80", "a\xC2\x9F", "a\x1b[0m"}) {
    EXPECT_FALSE(valid_promotion_text(control, 200));
    EXPECT_FALSE(valid_promotion_description(control, 4000));
  }
  EXPECT_TRUE(
      valid_promotion_text("a\xC2\xA0"
                           "b",
                           200));  // U+00A0 is printable
  EXPECT_FALSE(valid_promotion_description(std::string(4001, 'a'), 4000));
}

TEST(ExternalHttpsUrl, AcceptsOnlyPublicHttpsAddresses) {
  // Each pair gives an input and its normalised href. The host is lowercased, :443 is dropped and
  // the IPv4-mapped address is rewritten in hex. A trailing dot is kept, and "localhost" only
  // inside a longer name is accepted.
  const std::pair<const char*, const char*> accepted[] = {
      {"https://example.com/a?b#c", "https://example.com/a?b#c"},
      {"https://Example.COM:443/Path", "https://example.com/Path"},
      {"https://8.8.8.8/", "https://8.8.8.8/"},
      {"https://172.32.0.1/", "https://172.32.0.1/"},
      {"https://[2001:db8::1]/", "https://[2001:db8::1]/"},
      {"https://[::ffff:8.8.8.8]/", "https://[::ffff:808:808]/"},
      {"https://example.localhost.com/", "https://example.localhost.com/"},
      {"https://example.com./", "https://example.com./"},
      {"https://localhost.example./", "https://localhost.example./"},
  };
  for (const auto& [input, normalised] : accepted) {
    auto url = validated_external_https_url(input);
    ASSERT_TRUE(url) << input;
    EXPECT_EQ(url->href(), normalised);
  }
  std::string long_url = "https://example.com/";
  long_url.append(2049 - long_url.size(), 'a');
  // Refused: non-https schemes, other ports, user info, local-only host names with or without a
  // final dot, private, loopback, link-local and multicast addresses in several spellings,
  // overlong and control-character addresses, and inputs that are not absolute URLs.
  const std::string refused[] = {
      "http://example.com/",
      "https://example.com:8443/",
      "https://user@example.com/",
      "https://:pw@example.com/",
      "https://localhost/",
      "https://LOCALHOST/",
      "https://localhost.localdomain/",
      "https://app.localhost/",
      "https://printer.local/",
      "https://db.internal/",
      // A final dot names the same host.
      "https://localhost./",
      "https://LocalHost./",
      "https://localhost.localdomain./",
      "https://foo.localhost./",
      "https://printer.local./",
      "https://db.internal./",
      "https://10.1.2.3/",
      "https://127.0.0.1/",
      "https://2130706433/",  // 127.0.0.1 as one number
      "https://172.16.0.1/",
      "https://172.31.255.255/",
      "https://192.168.1.1/",
      "https://169.254.169.254/",
      "https://224.0.0.1/",
      "https://239.255.255.250/",
      "https://0.0.0.0/",
      "https://[::1]/",
      "https://[::]/",
      "https://[fc00::1]/",
      "https://[fd12:3456::1]/",
      "https://[fe80::1]/",
      "https://[ff02::1]/",
      "https://[::ffff:127.0.0.1]/",
      "https://[::ffff:10.0.0.1]/",
      long_url,
      "https://example.com/a\tb",
      "https://example.com/\xC2\x85",
      "example.com/a",
      "https:",
      "file:///etc/passwd",
      "javascript:alert(1)",
  };
  for (const auto& input : refused) {
    EXPECT_FALSE(validated_external_https_url(input)) << input;
  }
  std::string just_fits = "https://example.com/";
  // Exactly 2048 characters pass, against the 2049-character refusal above.
  just_fits.append(2048 - just_fits.size(), 'a');
  EXPECT_TRUE(validated_external_https_url(just_fits));
}

TEST(PromotionChecks, RunInOrderAndReturnTheParsedCallToAction) {
  auto read = read_promotion_reply(kValid);
  ASSERT_TRUE(read.ok() && read.value());
  ZadodadAdPromotion promotion = *read.value();
  promotion.cta_url = "https://Example.com:443/go";
  // A valid promotion yields its call-to-action address already normalised.
  auto cta = valid_promotion(promotion);
  ASSERT_TRUE(cta);
  EXPECT_EQ(cta->href(), "https://example.com/go");

  // Each change is made to a fresh copy, so every case breaks just one field.
  auto broken = [&](auto change) {
    ZadodadAdPromotion copy = promotion;
    change(copy);
    return !valid_promotion(copy);
  };
  EXPECT_TRUE(broken([](auto& p) { p.image_url = "http://img.example.com/a.png"; }));
  EXPECT_TRUE(broken([](auto& p) { p.cta_url = "https://[::1]/"; }));
  EXPECT_TRUE(broken([](auto& p) { p.partner_name = std::string(201, 'p'); }));
  EXPECT_TRUE(broken([](auto& p) { p.title = "   "; }));
  EXPECT_TRUE(broken([](auto& p) { p.description = std::string(4001, 'd'); }));
  EXPECT_TRUE(broken([](auto& p) { p.cta_label = "Go\r"; }));
}

// Every slot's text reads back as the same slot.
TEST(PromotionEnumerations, TextsRoundTrip) {
  for (auto slot : {ZadodadAdSlot::zadodadArchive, ZadodadAdSlot::zadodadSearch, ZadodadAdSlot::zadodadBookmarks,
                    ZadodadAdSlot::zadodadSync}) {
    EXPECT_EQ(read_slot(to_text(slot)), slot);
  }
  EXPECT_EQ(to_text(ZadodadAdSlot::zadodadBookmarks), "zadodadBookmarks");
  EXPECT_EQ(read_locale("ja"), ZadodadAdLocale::ja);
  EXPECT_EQ(read_event("click"), ZadodadAdEvent::click);
  // Reading is case-sensitive: a changed first letter or an uppercase locale is not recognised.
  EXPECT_EQ(read_slot("ZadodadArchive"), std::nullopt);
  EXPECT_EQ(read_locale("EN"), std::nullopt);
}

}  // namespace
}  // namespace zadodad::ads
