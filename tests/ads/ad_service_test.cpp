// The promotion service against a loopback HTTPS fake of the promotions
// service, on a clock the tests move themselves.
#include "ads/ad_service.hpp"

#include "commands/ads/ads_commands.hpp"
#include "fakes/fake_http_server.hpp"
#include "fakes/test_certificate.hpp"
#include "http/curl_client.hpp"
#include "runtime/runtime.hpp"
#include "shell/opener.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zadodad::ads {
namespace {

using namespace std::chrono_literals;
using test_fakes::FakeHttpServer;
using test_fakes::RecordedRequest;
using test_fakes::Script;
using test_fakes::TestCertificate;
using Json = nlohmann::ordered_json;

constexpr const char* kId = "0b5c3d1e-2f40-4a8b-9c7d-6e5f4a3b2c1d";
constexpr const char* kDelivery = "7d2f1c3b-4a5e-4f60-8b9c-0d1e2f3a4b5c";
const std::string kSlotPath(kAdSlotPath);

// kId is written in lowercase; the tests use its uppercase spelling too, at 199 and 310, and both
// reach the same cached entry.
const TestCertificate& certificate() {
  // One certificate is made for the whole process. The fake server serves it and make_service
  // trusts its CA file, so every TLS handshake in these tests checks out.
  static TestCertificate tls = TestCertificate::generate();
  return tls;
}

// A manual clock whose next reading can be made to fail, which poisons the
// cache lock the way any failure under it would.
class TestClock final : public runtime::Clock {
 public:
  // The exchange clears the flag as it reads it, so only the one reading after fail_next throws.
  // Every later reading comes from the manual clock again.
  runtime::TimePoint now() const override {
    if (fail_next_.exchange(false)) throw std::runtime_error("the clock failed");
    return manual_.now();
  }
  runtime::Awaitable<void> sleep_until(runtime::TimePoint deadline) override { return manual_.sleep_until(deadline); }
  void advance(runtime::Duration by) { manual_.advance(by); }
  void fail_next() { fail_next_ = true; }

 private:
  // Both are mutable because now() is const but must clear the flag and read the manual clock.
  mutable runtime::ManualClock manual_;
  mutable std::atomic<bool> fail_next_{false};
};

// Each URL handed to open_url is recorded, and the nullopt reply means the open worked.
// open_folder always answers with an error text.
class RecordingOpener final : public shell::Opener {
 public:
  std::optional<std::string> open_url(const std::string& url) override {
    opened.push_back(url);
    return std::nullopt;
  }
  std::optional<std::string> open_folder(const std::filesystem::path&) override { return "not a folder opener"; }
  std::vector<std::string> opened;
};

// The defaults give a complete promotion with every key. A nullopt delivery leaves the
// "deliveryId" key out entirely rather than writing null.
Json promotion(std::string id = kId, std::optional<std::string> delivery = kDelivery) {
  Json value = Json::object();
  value["id"] = std::move(id);
  if (delivery) value["deliveryId"] = *delivery;
  value["partnerName"] = "Partner";
  value["title"] = "A title";
  value["description"] = "What it is.";
  value["imageUrl"] = "https://images.example.com/a.png";
  value["ctaUrl"] = "https://example.com/go?x=1";
  value["ctaLabel"] = "Go";
  return value;
}

std::string numbered_id(int n) {
  char text[40];
  // %012d zero-pads to twelve digits, so 9 becomes "00000000-0000-4000-8000-000000000009": 36
  // characters, which fit the 40-byte buffer with its terminator.
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return text;
}

// Only the names are kept, so a test can require the exact set of headers sent and fail on any
// extra one.
std::set<std::string> header_names(const RecordedRequest& request) {
  std::set<std::string> names;
  for (const auto& [name, value] : request.headers) names.insert(name);
  return names;
}

class PromotionService : public ::testing::Test {
 protected:
  // The client trusts only the test CA, and the service reads time from the shared clock_. The
  // base address is the fake server's root. value() throws if create fails, which stops the
  // fixture.
  AdService make_service(std::chrono::milliseconds timeout = 5s) {
    http::CurlClientOptions options;
    options.ca_file = certificate().ca_file();
    AdServiceOptions service_options;
    service_options.timeout = timeout;
    service_options.clock = clock_;
    return AdService::create(std::make_shared<http::CurlHttpClient>(runtime_.blocking(), options), server_->url(""),
                             service_options)
        .value();
  }

  // Each call installs the GET route for the slot path again, so the last body served is the one
  // the next fetch sees.
  void serve(const std::string& body, int status = 200) {
    Script script = Script::ok(body, "application/json");
    script.status = status;
    server_->route("GET", kSlotPath, script);
  }
  void serve(const Json& value) { serve(value.dump()); }

  std::optional<ZadodadAdPromotion> fetch(std::optional<std::uint8_t> occurrence = std::nullopt,
                                          ZadodadAdSlot slot = ZadodadAdSlot::zadodadArchive,
                                          ZadodadAdLocale locale = ZadodadAdLocale::en) {
    // block_on runs the fetch coroutine to completion on the fixture's runtime before returning.
    return runtime_.block_on(service_.fetch(slot, occurrence, locale));
  }

  void track(std::string id, std::optional<std::string> delivery, ZadodadAdEvent event = ZadodadAdEvent::impression) {
    runtime_.block_on(service_.track(std::move(id), std::move(delivery), event));
  }

  // Four POST routes are set up: impression and click for kId and for numbered_id(1).
  // AFailedReportIsSentAgainLater calls this again with a new status for each step.
  void accept_reports(int status = 200, std::chrono::milliseconds delay = 0ms) {
    for (const char* event : {"impression", "click"}) {
      for (const std::string& id : {std::string(kId), numbered_id(1)}) {
        Script script = Script::status_only(status);
        script.delay = delay;
        server_->route("POST", std::string(kEventPathPrefix) + id + "/" + event, script);
      }
    }
  }

  // The fake's requests are kept in the order they arrived, so indexes into the result follow the
  // order of sends.
  std::vector<RecordedRequest> requests(const std::string& method) const {
    std::vector<RecordedRequest> found;
    for (auto& request : server_->requests()) {
      if (request.method == method) found.push_back(request);
    }
    return found;
  }

  // open_zadodad_ad: nothing, or its failure; what reached the opener.
  std::optional<std::string> open(const std::string& id, std::vector<std::string>* opened = nullptr) {
    // A fresh opener per call means opened holds only what this one open produced.
    RecordingOpener opener;
    auto result = commands::ads::open_zadodad_ad(service_, id, opener);
    if (opened) *opened = opener.opened;
    if (result.ok()) return std::nullopt;
    return result.error();
  }

  // Members are initialised in declaration order, so runtime_, clock_ and server_ all exist before
  // make_service builds service_ from them.
  runtime::Runtime runtime_;
  std::shared_ptr<TestClock> clock_ = std::make_shared<TestClock>();
  std::unique_ptr<FakeHttpServer> server_ = FakeHttpServer::start_https(certificate());
  AdService service_ = make_service();
};

TEST_F(PromotionService, TheSlotKeyDecidesWhetherAndWhatToAsk) {
  // Without an occurrence the key is the slot name alone. With one it is "name:n".
  EXPECT_EQ(slot_key(ZadodadAdSlot::zadodadSync, std::nullopt), "zadodadSync");
  EXPECT_EQ(slot_key(ZadodadAdSlot::zadodadSync, 2), "zadodadSync:2");
  serve(promotion());
  // Occurrences 0, 1, 3 and 255 answer nothing without contacting the server; only the empty check
  // below proves no request was made. The int cast prints the value as a number, not as a
  // character.
  for (std::uint8_t occurrence : {0, 1, 3, 255}) {
    EXPECT_FALSE(fetch(occurrence)) << int(occurrence);
  }
  EXPECT_TRUE(server_->requests().empty());

  EXPECT_TRUE(fetch(std::nullopt, ZadodadAdSlot::zadodadArchive, ZadodadAdLocale::en));
  EXPECT_TRUE(fetch(2, ZadodadAdSlot::zadodadBookmarks, ZadodadAdLocale::ja));
  const auto sent = server_->requests();
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& request : sent) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, kSlotPath);
    EXPECT_EQ(request.body, "");
    // A fetch sends no body and only the Host header.
    EXPECT_EQ(header_names(request), std::set<std::string>{"Host"});
  }
  EXPECT_EQ(sent[0].query, "application=zadodad&slot=zadodadArchive&locale=en");
  // The colon in the slot key reaches the query percent-encoded as %3A.
  EXPECT_EQ(sent[1].query, "application=zadodad&slot=zadodadBookmarks%3A2&locale=ja");
}

TEST_F(PromotionService, AnsweredPromotionIsTheRecordAsReceived) {
  // An uppercase id comes back lowercased. The unknown "future" key is dropped, while the empty
  // description, the escaped text and the unnormalised ctaUrl come back exactly as sent.
  Json sent = promotion("0B5C3D1E-2F40-4A8B-9C7D-6E5F4A3B2C1D");
  sent["description"] = "";
  sent["ctaUrl"] = "https://Example.com:443/go";
  sent["title"] = "Tab\tand \\u00e9 \xF0\x9F\x98\x80";
  sent["future"] = {{"unknown", true}};
  serve(sent);
  auto answered = fetch();
  ASSERT_TRUE(answered);
  EXPECT_EQ(to_json(*answered).dump(),
            R"({"id":"0b5c3d1e-2f40-4a8b-9c7d-6e5f4a3b2c1d","deliveryId":"7d2f1c3b-4a5e-4f60-8b9c-0d1e2f3a4b5c",)"
            R"("partnerName":"Partner","title":"Tab\tand \\u00e9 )"
            "\xF0\x9F\x98\x80"
            R"(","description":"","imageUrl":"https://images.example.com/a.png",)"
            R"("ctaUrl":"https://Example.com:443/go","ctaLabel":"Go"})");
  // What opens is the address as parsed, and only the app's own copy of it.
  std::vector<std::string> opened;
  // The opener gets the parsed address: host lowercased and the default :443 port dropped. It does
  // not get the ctaUrl string inside the returned record.
  EXPECT_EQ(open(kId, &opened), std::nullopt);
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/go"});
  EXPECT_EQ(open("0B5C3D1E-2F40-4A8B-9C7D-6E5F4A3B2C1D"), std::nullopt);
  // An id that was never fetched has no cached address.
  EXPECT_EQ(open(numbered_id(9)), "promotion.error.unavailable");
}

TEST_F(PromotionService, RepliesWithoutAValidPromotionAnswerNullAndKeepNothing) {
  // A redirect is never followed, even to a valid promotion.
  server_->route("GET", "/elsewhere", Script::ok(promotion().dump(), "application/json"));
  std::string repeated = promotion().dump();
  // Inserting just before the closing brace adds a second "title" key. A Json object cannot hold
  // duplicates, so the text is edited directly.
  repeated.insert(repeated.size() - 1, R"(,"title":"Again")");
  Json wrong_type = promotion();
  wrong_type["title"] = 7;
  Json bad_id = promotion("not-a-uuid");
  Json missing = promotion();
  missing.erase("ctaLabel");
  const std::vector<std::pair<std::string, Script>> cases = {
      {"JSON null", Script::ok("null", "application/json")},
      {"204", Script::status_only(204)},
      {"302", Script::redirect(server_->url("/elsewhere"))},
      {"500 with a promotion",
       [] {
         Script s = Script::ok(promotion().dump(), "application/json");
         s.status = 500;
         return s;
       }()},
      {"not JSON", Script::ok("<html>promotion</html>", "text/html")},
      {"a repeated key", Script::ok(repeated, "application/json")},
      {"a wrong type", Script::ok(wrong_type.dump(), "application/json")},
      {"a non-UUID id", Script::ok(bad_id.dump(), "application/json")},
      {"a missing key", Script::ok(missing.dump(), "application/json")},
      {"cut short",
       [] {
         Script s = Script::ok(promotion().dump(), "application/json");
         s.mode = Script::Body::cut_after_head;
         s.partial_bytes = 20;
         return s;
       }()},
  };
  // Each case replaces the slot route and must answer null.
  for (const auto& [why, script] : cases) {
    server_->route("GET", kSlotPath, script);
    EXPECT_FALSE(fetch()) << why;
  }
  // The redirect target is never hit. Each case costs exactly one request to the slot path, so
  // none is retried.
  EXPECT_EQ(server_->hits("GET", "/elsewhere"), 0u);
  EXPECT_EQ(server_->hits("GET", kSlotPath), cases.size());
  // No case left a promotion behind to open.
  EXPECT_EQ(open(kId), "promotion.error.unavailable");
}

TEST_F(PromotionService, ATextOrAddressCheckDropsThePromotionAndStoresNothing) {
  std::string long_url = "https://example.com/";
  // This address is 2049 characters long, one over the limit that the substr(0, 2048) at 284 shows
  // passing.
  long_url.append(2049 - long_url.size(), 'a');
  const std::vector<std::pair<std::string, std::string>> changes = {
      {"title", "   "},
      {"partnerName", std::string(201, 'p')},
      {"ctaLabel", "Go\rnow"},
      {"description", std::string(4001, 'd')},
  };
  // Refused here: plain http, a non-443 port, user info, local and private hosts, IPv6 loopback in
  // both spellings, and the overlong address.
  const std::vector<std::string> addresses = {
      "http://example.com/", "https://example.com:8443/",   "https://user@example.com/",
      "https://localhost/",  "https://printer.local/",      "https://10.1.2.3/",
      "https://[::1]/",      "https://[::ffff:127.0.0.1]/", long_url,
  };
  std::vector<std::pair<std::string, Json>> cases;
  for (const auto& [key, value] : changes) {
    Json changed = promotion();
    changed[key] = value;
    cases.emplace_back(key, changed);
  }
  for (const auto& address : addresses) {
    for (const char* key : {"ctaUrl", "imageUrl"}) {
      Json changed = promotion();
      changed[key] = address;
      // Only the first 40 characters label the case, to keep failure messages short.
      cases.emplace_back(std::string(key) + " " + address.substr(0, 40), changed);
    }
  }
  for (const auto& [why, body] : cases) {
    serve(body);
    EXPECT_FALSE(fetch()) << why;
    EXPECT_EQ(open(kId), "promotion.error.unavailable") << why;
  }
  // No case cached anything, so a report for kId finds no delivery to send.
  accept_reports();
  track(kId, kDelivery);
  EXPECT_TRUE(requests("POST").empty());

  // The limits themselves pass.
  Json at_limits = promotion();
  at_limits["partnerName"] = std::string(200, 'p');
  at_limits["ctaUrl"] = long_url.substr(0, 2048);
  // A blank description passes even though a blank title fails above.
  at_limits["description"] = " ";
  serve(at_limits);
  EXPECT_TRUE(fetch());
}

TEST_F(PromotionService, WithoutADeliveryItOpensButReportsNothing) {
  serve(promotion(kId, std::nullopt));
  auto answered = fetch();
  ASSERT_TRUE(answered);
  // With the key absent, to_json still writes "deliveryId" as null.
  EXPECT_TRUE(to_json(*answered)["deliveryId"].is_null());
  std::vector<std::string> opened;
  EXPECT_EQ(open(kId, &opened), std::nullopt);
  // The address opens as sent, query included, because it needed no normalising.
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/go?x=1"});
  accept_reports();
  track(kId, std::nullopt);
  // Neither a missing delivery nor one this promotion was never fetched with produces a POST.
  track(kId, kDelivery);  // a delivery this promotion never had
  EXPECT_TRUE(requests("POST").empty());
}

TEST_F(PromotionService, EachEventIsSentOncePerDelivery) {
  serve(promotion());
  ASSERT_TRUE(fetch());
  accept_reports();
  track(kId, kDelivery);
  track(kId, kDelivery);
  // Uppercase spellings of the same id and delivery count as the same delivery, so this third
  // impression is not sent.
  track("0B5C3D1E-2F40-4A8B-9C7D-6E5F4A3B2C1D", "7D2F1C3B-4A5E-4F60-8B9C-0D1E2F3A4B5C");
  track(kId, kDelivery, ZadodadAdEvent::click);
  const auto posts = requests("POST");
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].path, std::string(kEventPathPrefix) + kId + "/impression");
  EXPECT_EQ(posts[1].path, std::string(kEventPathPrefix) + kId + "/click");
  for (const auto& post : posts) {
    // The delivery travels in the query string.
    EXPECT_EQ(post.query, std::string("deliveryId=") + kDelivery);
    EXPECT_EQ(post.body, "");
    // Only the framing: no body.
    EXPECT_EQ(header_names(post), (std::set<std::string>{"Host", "Content-Length"}));
    EXPECT_EQ(post.header("Content-Length"), "0");
  }
}

TEST_F(PromotionService, ConcurrentReportsOfOneEventSendOneRequest) {
  serve(promotion());
  ASSERT_TRUE(fetch());
  // The service answers slowly, so every report is in flight at once.
  accept_reports(200, 200ms);
  std::vector<std::thread> reporters;
  // With replies held back 200ms, all twenty tracks overlap, yet only one request goes out.
  for (int i = 0; i < 20; ++i) reporters.emplace_back([&] { track(kId, kDelivery); });
  for (auto& reporter : reporters) reporter.join();
  EXPECT_EQ(requests("POST").size(), 1u);
}

TEST_F(PromotionService, AFailedReportIsSentAgainLater) {
  serve(promotion());
  ASSERT_TRUE(fetch());
  accept_reports(500);
  // Trace: each 500 leaves the impression unsent, so both tracks POST (2), the 302 POSTs again
  // (3), the 204 succeeds (4), and the last track sends nothing.
  track(kId, kDelivery);
  track(kId, kDelivery);
  EXPECT_EQ(requests("POST").size(), 2u);
  accept_reports(302);
  track(kId, kDelivery);
  EXPECT_EQ(requests("POST").size(), 3u);
  accept_reports(204);
  track(kId, kDelivery);
  track(kId, kDelivery);
  EXPECT_EQ(requests("POST").size(), 4u);
  // An unreachable service gives the claim back too.
  server_->stop();
  track(kId, kDelivery, ZadodadAdEvent::click);
  // After a failed click report against a stopped server, the click can still be claimed.
  EXPECT_TRUE(service_.claim_delivery_event(kId, kDelivery, ZadodadAdEvent::click));
}

TEST_F(PromotionService, APromotionLivesTwentyMinutesAfterItsLastFetch) {
  serve(promotion());
  ASSERT_TRUE(fetch());
  // Trace: fetches at 0s and 600s, open at 1799s works, and at 1800s, exactly 1200s after the last
  // fetch, the promotion has expired.
  clock_->advance(600s);
  ASSERT_TRUE(fetch());
  clock_->advance(1199s);
  EXPECT_EQ(open(kId), std::nullopt);
  clock_->advance(1s);
  EXPECT_EQ(open(kId), "promotion.error.unavailable");
  accept_reports();
  track(kId, kDelivery);
  EXPECT_TRUE(requests("POST").empty());
}

TEST_F(PromotionService, FetchingTheSameDeliveryAgainRenewsItAndKeepsItsReports) {
  serve(promotion());
  ASSERT_TRUE(fetch());
  accept_reports();
  track(kId, kDelivery);
  clock_->advance(1000s);
  ASSERT_TRUE(fetch());
  // At 2000s the first fetch's 1200s lifetime has passed, but the second fetch at 1000s keeps the
  // entry until 2200s. The impression already sent is still remembered.
  clock_->advance(1000s);  // past the first fetch's lifetime, within the second's
  track(kId, kDelivery);
  EXPECT_EQ(requests("POST").size(), 1u);
  track(kId, kDelivery, ZadodadAdEvent::click);
  EXPECT_EQ(requests("POST").size(), 2u);
  // Another delivery of the same promotion starts with nothing reported.
  const std::string other = "11111111-2222-4333-8444-555555555555";
  serve(promotion(kId, other));
  ASSERT_TRUE(fetch());
  // A new delivery id of the same promotion has no sent events, so its impression POSTs.
  track(kId, other);
  EXPECT_EQ(requests("POST").size(), 3u);
}

TEST_F(PromotionService, The129thPromotionEvictsTheOneThatExpiresFirst) {
  for (int n = 1; n <= 128; ++n) {
    // Entries are stored directly, one second apart, so numbered_id(1) has the earliest expiry and
    // is the one a new promotion pushes out of a full cache.
    CachedCta cta{*support::Url::parse("https://example.com/" + std::to_string(n)), clock_->now() + kPromotionLifetime};
    ASSERT_TRUE(service_.remember_promotion(numbered_id(n), kDelivery, std::move(cta)));
    clock_->advance(1s);
  }
  serve(promotion());
  ASSERT_TRUE(fetch());
  EXPECT_EQ(open(numbered_id(1)), "promotion.error.unavailable");
  EXPECT_EQ(open(numbered_id(2)), std::nullopt);
  EXPECT_EQ(open(numbered_id(128)), std::nullopt);
  EXPECT_EQ(open(kId), std::nullopt);
  // The evicted entry can no longer be claimed; the next oldest can.
  EXPECT_FALSE(service_.claim_delivery_event(numbered_id(1), kDelivery, ZadodadAdEvent::impression));
  EXPECT_TRUE(service_.claim_delivery_event(numbered_id(2), kDelivery, ZadodadAdEvent::impression));
  // Replacing a cached promotion evicts nothing.
  ASSERT_TRUE(fetch());
  EXPECT_EQ(open(numbered_id(2)), std::nullopt);
}

TEST_F(PromotionService, APoisonedCacheLockKeepsNothingAndSendsNoReport) {
  serve(promotion());
  ASSERT_TRUE(fetch());
  clock_->fail_next();
  // The throw happens while the cache lock is held, which the class comment calls poisoning it.
  EXPECT_THROW(service_.cta_url(kId), std::runtime_error);

  EXPECT_FALSE(fetch());
  // The second fetch still asks the server, but the answer is not kept, so open and track find
  // nothing.
  EXPECT_EQ(server_->hits("GET", kSlotPath), 2u);  // asked, then nothing kept
  accept_reports();
  track(kId, kDelivery);
  EXPECT_TRUE(requests("POST").empty());
  EXPECT_EQ(open(kId), "promotion.error.unavailable");
}

TEST_F(PromotionService, OversizedAndStalledRepliesAnswerNull) {
  // A valid promotion padded with white space to exactly the cap still reads.
  std::string body = promotion().dump();
  // The padding is white space, so the body stays valid JSON at exactly kMaxPromotionReplyBytes.
  body.append(kMaxPromotionReplyBytes - body.size(), ' ');
  serve(body);
  EXPECT_TRUE(fetch());
  serve(body + " ");
  EXPECT_FALSE(fetch());
  // Chunked encoding sends no Content-Length, yet the same one-byte overshoot is still refused.
  Script chunked = Script::ok(body + " ", "application/json");
  chunked.mode = Script::Body::chunked;
  chunked.chunk_size = 64 * 1024;
  server_->route("GET", kSlotPath, chunked);
  EXPECT_FALSE(fetch());

  // A 300ms timeout makes each stall end in a null answer instead of a long wait.
  service_ = make_service(300ms);
  for (auto mode : {Script::Body::stall_before_head, Script::Body::stall_after_head}) {
    Script stalled = Script::ok(promotion().dump(), "application/json");
    stalled.mode = mode;
    stalled.partial_bytes = 10;
    server_->route("GET", kSlotPath, stalled);
    EXPECT_FALSE(fetch());
  }
}

}  // namespace
}  // namespace zadodad::ads
