#include "agreement/agreement.hpp"

#include "settings/config_dir_fixture.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace zadodad;
using namespace zadodad::agreement;
using namespace zadodad::settings_testing;

namespace {

class RecordingOpener final : public LinkOpener {
 public:
  bool open_in_browser(const std::string& url) override {
    opened.push_back(url);
    return succeed;
  }
  std::vector<std::string> opened;
  bool succeed = true;
};

class RecordingExit final : public ApplicationExit {
 public:
  void exit_application(int status) override { statuses.push_back(status); }
  std::vector<int> statuses;
};

const BundledDocument& bundled(AgreementLocale locale) {
  static const auto documents = bundled_documents();
  EXPECT_TRUE(documents.ok());
  return documents.value()[static_cast<std::size_t>(locale)];
}

std::string hash_of(AgreementLocale locale) { return bundled(locale).document_hash; }

std::string receipt_json(std::string_view version, std::string_view locale, std::string_view hash,
                         std::string_view accepted_at) {
  return R"({"version":")" + std::string(version) + R"(","locale":")" + std::string(locale) + R"(","documentHash":")" +
         std::string(hash) + R"(","acceptedAt":")" + std::string(accepted_at) + "\"}";
}

std::string receipts_file(const std::vector<std::string>& receipts, std::string_view schema_version = "1") {
  std::string list;
  for (const auto& r : receipts) list += (list.empty() ? "" : ",") + r;
  return "{\"schemaVersion\":" + std::string(schema_version) + ",\"receipts\":[" + list + "]}";
}

std::string current_receipt(AgreementLocale locale = AgreementLocale::en,
                            std::string_view accepted_at = "2026-10-20T01:02:03.004Z") {
  return receipt_json(kAgreementVersion, to_string(locale), hash_of(locale), accepted_at);
}

using AgreementFileTest = ConfigDirTest;

}  // namespace

TEST(AgreementDocuments, ThreeValidDocumentsHashedOverTheirExactBytes) {
  auto documents = bundled_documents();
  ASSERT_TRUE(documents.ok());
  ASSERT_EQ(documents.value().size(), 3u);
  const auto texts = compiled_document_texts();
  const AgreementLocale order[] = {AgreementLocale::ko, AgreementLocale::en, AgreementLocale::ja};
  std::set<std::string> hashes;
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& d = documents.value()[i];
    const std::string locale(to_string(order[i]));
    EXPECT_EQ(d.document.locale, order[i]);
    EXPECT_EQ(d.document.version, "2026-10-16");
    EXPECT_EQ(d.document.sections.size(), 7u) << locale;
    EXPECT_EQ(d.document_hash, sha256(texts[i].text).value());
    hashes.insert(d.document_hash);
    // What is compiled in is the file under review, byte for byte, with one
    // final line feed.
    const std::string on_disk = slurp(std::string(ZADODAD_SOURCE_DIR) + "/src/agreement/documents/" + locale + ".json");
    EXPECT_EQ(std::string(texts[i].text), on_disk) << locale;
    ASSERT_GE(on_disk.size(), 2u);
    EXPECT_EQ(on_disk.substr(on_disk.size() - 2), "}\n") << locale;
  }
  EXPECT_EQ(hashes.size(), 3u);
}

TEST(AgreementDocuments, Sha256IsLowerCaseHex) {
  EXPECT_EQ(sha256("abc").value(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256("").value(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(AgreementDocuments, ALoadThatDoesNotValidateIsUnavailable) {
  const std::string en(compiled_document_texts()[1].text);
  const auto edited = [&](const std::function<void(support::OrderedJson&)>& change) {
    auto doc = support::parse_json_strict(en).value();
    change(doc);
    return support::write_json_pretty(doc).value() + "\n";
  };
  const struct {
    const char* what;
    AgreementLocale locale;
    std::string text;
  } cases[] = {
      {"other version", AgreementLocale::en, edited([](auto& d) { d["version"] = "2026-10-17"; })},
      {"locale of another entry", AgreementLocale::ko, en},
      {"blank title", AgreementLocale::en, edited([](auto& d) { d["title"] = " \t\xE3\x80\x80"; })},
      {"no sections", AgreementLocale::en, edited([](auto& d) { d["sections"] = support::OrderedJson::array(); })},
      {"blank section body", AgreementLocale::en, edited([](auto& d) { d["sections"][6]["body"] = "\n"; })},
      {"blank section title", AgreementLocale::en, edited([](auto& d) { d["sections"][0]["title"] = ""; })},
      {"unknown key", AgreementLocale::en, edited([](auto& d) { d["summary"] = "x"; })},
      {"unknown section key", AgreementLocale::en, edited([](auto& d) { d["sections"][1]["note"] = "x"; })},
      {"not JSON", AgreementLocale::en, en.substr(0, en.size() / 2)},
  };
  for (const auto& c : cases) {
    const DocumentText texts[] = {{c.locale, c.text}};
    auto loaded = load_documents(texts);
    ASSERT_FALSE(loaded.ok()) << c.what;
    EXPECT_EQ(loaded.error(), kAgreementUnavailable) << c.what;
  }
  // Rewritten in the same layout the edit helper uses, the text still loads:
  // the failures above come from the edits themselves.
  const std::string rewritten = edited([](auto&) {});
  const DocumentText same[] = {{AgreementLocale::en, rewritten}};
  EXPECT_TRUE(load_documents(same).ok());
}

TEST_F(AgreementFileTest, WithoutAFileNothingIsAcceptedAndNothingIsCreated) {
  auto state = get_agreement_state(config_dir(), "en");
  ASSERT_TRUE(state.ok());
  EXPECT_EQ(state.value().document, bundled(AgreementLocale::en).document);
  EXPECT_EQ(state.value().document_hash, hash_of(AgreementLocale::en));
  EXPECT_FALSE(state.value().accepted);
  auto has = has_current_agreement(config_dir());
  ASSERT_TRUE(has.ok());
  EXPECT_FALSE(has.value());
  EXPECT_FALSE(fs::exists(root_ / "config"));
}

TEST_F(AgreementFileTest, AcceptingInOneLanguageAcceptsForAll) {
  const auto en = get_agreement_state(config_dir(), "en").value();
  support::ManualClock clock(at_millis(42));
  auto accepted = accept_agreement(config_dir(), "en", en.document.version, en.document_hash, clock);
  ASSERT_TRUE(accepted.ok());
  EXPECT_TRUE(accepted.value().accepted);
  EXPECT_EQ(accepted.value().document.locale, AgreementLocale::en);

  EXPECT_EQ(slurp(file("agreement.json")),
            "{\n"
            "  \"schemaVersion\": 1,\n"
            "  \"receipts\": [\n"
            "    {\n"
            "      \"version\": \"2026-10-16\",\n"
            "      \"locale\": \"en\",\n"
            "      \"documentHash\": \"" +
                en.document_hash +
                "\",\n"
                "      \"acceptedAt\": \"2026-03-04T05:06:07.042Z\"\n"
                "    }\n"
                "  ]\n"
                "}");
  for (const char* locale : {"ko", "en", "ja"}) {
    auto state = get_agreement_state(config_dir(), locale);
    ASSERT_TRUE(state.ok()) << locale;
    EXPECT_TRUE(state.value().accepted) << locale;
    EXPECT_EQ(to_string(state.value().document.locale), locale);
  }
  EXPECT_TRUE(has_current_agreement(config_dir()).value());

  // The reply's wire form: compact, keys in order.
  const std::string reply = support::write_json_compact(to_json(accepted.value())).value();
  EXPECT_EQ(reply.rfind(R"({"document":{"version":"2026-10-16","locale":"en","title":)", 0), 0u);
  const std::string tail = R"("}]},"documentHash":")" + en.document_hash + R"(","accepted":true})";
  ASSERT_GT(reply.size(), tail.size());
  EXPECT_EQ(reply.substr(reply.size() - tail.size()), tail);
}

TEST_F(AgreementFileTest, RepeatedAcceptanceLeavesTheFileUntouchedAndAnotherLanguageAppends) {
  support::ManualClock clock(at_millis(0));
  const std::string version(kAgreementVersion);
  ASSERT_TRUE(accept_agreement(config_dir(), "en", version, hash_of(AgreementLocale::en), clock).ok());
  const std::string first = slurp(file("agreement.json"));

  clock.advance(std::chrono::hours(24));
  auto again = accept_agreement(config_dir(), "en", version, hash_of(AgreementLocale::en), clock);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again.value().accepted);
  EXPECT_EQ(slurp(file("agreement.json")), first);

  auto korean = accept_agreement(config_dir(), "ko", version, hash_of(AgreementLocale::ko), clock);
  ASSERT_TRUE(korean.ok());
  EXPECT_EQ(korean.value().document.locale, AgreementLocale::ko);
  const auto parsed = support::parse_json_strict(slurp(file("agreement.json"))).value();
  ASSERT_EQ(parsed["receipts"].size(), 2u);
  EXPECT_EQ(parsed["receipts"][0]["locale"], "en");
  EXPECT_EQ(parsed["receipts"][0]["acceptedAt"], "2026-03-04T05:06:07.000Z");
  EXPECT_EQ(parsed["receipts"][1]["locale"], "ko");
  EXPECT_EQ(parsed["receipts"][1]["documentHash"], hash_of(AgreementLocale::ko));
  EXPECT_EQ(parsed["receipts"][1]["acceptedAt"], "2026-03-05T05:06:07.000Z");
  EXPECT_EQ(names_in(config_), std::vector<std::string>{"agreement.json"});
}

TEST_F(AgreementFileTest, AcceptanceOfAnythingButTheShownTextIsInvalid) {
  support::ManualClock clock(at_millis(0));
  std::string upper = hash_of(AgreementLocale::en);
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string version(kAgreementVersion);
  const struct {
    const char* what;
    const char* locale;
    std::string version;
    std::string hash;
  } cases[] = {
      {"upper-case hash", "en", version, upper},
      {"other version", "en", "2026-10-17", hash_of(AgreementLocale::en)},
      {"another language's hash", "ko", version, hash_of(AgreementLocale::en)},
      {"empty hash", "en", version, ""},
      {"locale in capitals", "EN", version, hash_of(AgreementLocale::en)},
      {"locale outside the three", "fr", version, hash_of(AgreementLocale::en)},
  };
  for (const auto& c : cases) {
    auto r = accept_agreement(config_dir(), c.locale, c.version, c.hash, clock);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error(), kAgreementInvalid) << c.what;
    EXPECT_FALSE(fs::exists(root_ / "config")) << c.what;
  }
  EXPECT_EQ(get_agreement_state(config_dir(), "EN").error(), kAgreementInvalid);
  EXPECT_EQ(get_agreement_state(config_dir(), "").error(), kAgreementInvalid);
}

TEST_F(AgreementFileTest, OnlyAReceiptOfTheCurrentVersionAndADocumentHashCounts) {
  const std::string unknown_hash(64, 'a');
  const struct {
    const char* what;
    std::vector<std::string> receipts;
    bool accepted;
  } cases[] = {
      {"no receipts", {}, false},
      {"current version, unknown hash",
       {receipt_json("2026-10-16", "en", unknown_hash, "2026-10-20T00:00:00Z")},
       false},
      {"known hash, other version",
       {receipt_json("2026-10-15", "en", hash_of(AgreementLocale::en), "2026-10-20T00:00:00Z")},
       false},
      {"Japanese receipt counts for all", {current_receipt(AgreementLocale::ja)}, true},
      {"written with an offset", {current_receipt(AgreementLocale::ko, "2026-10-20T09:00:00+09:00")}, true},
      {"one good among stale ones",
       {receipt_json("1", "en", unknown_hash, "2020-01-01T00:00:00Z"), current_receipt()},
       true},
  };
  for (const auto& c : cases) {
    put(file("agreement.json"), receipts_file(c.receipts));
    auto has = has_current_agreement(config_dir());
    ASSERT_TRUE(has.ok()) << c.what;
    EXPECT_EQ(has.value(), c.accepted) << c.what;
    EXPECT_EQ(get_agreement_state(config_dir(), "ja").value().accepted, c.accepted) << c.what;
  }
}

TEST_F(AgreementFileTest, InvalidReceiptsFileIsRefusedEverywhereAndNeverRewritten) {
  const std::string hash = hash_of(AgreementLocale::en);
  const struct {
    const char* what;
    std::string stored;
  } cases[] = {
      {"schemaVersion 2", receipts_file({current_receipt()}, "2")},
      {"schemaVersion 256", receipts_file({current_receipt()}, "256")},
      {"schemaVersion as text", receipts_file({current_receipt()}, "\"1\"")},
      {"receipt with an extra key",
       receipts_file({current_receipt().substr(0, current_receipt().size() - 1) + ",\"device\":\"mac\"}"})},
      {"receipt missing a key",
       receipts_file({R"({"version":"2026-10-16","locale":"en","documentHash":")" + hash + "\"}"})},
      {"file with an extra key", receipts_file({current_receipt()}).insert(1, "\"note\":1,")},
      {"repeated key", receipts_file({current_receipt()}).insert(1, "\"schemaVersion\":1,")},
      {"version of 65 characters",
       receipts_file({receipt_json(std::string(65, 'v'), "en", hash, "2026-10-20T00:00:00Z")})},
      {"version with a space", receipts_file({receipt_json("2026 10 16", "en", hash, "2026-10-20T00:00:00Z")})},
      {"empty version", receipts_file({receipt_json("", "en", hash, "2026-10-20T00:00:00Z")})},
      {"upper-case hash",
       receipts_file({receipt_json("2026-10-16", "en", std::string(64, 'A'), "2026-10-20T00:00:00Z")})},
      {"short hash", receipts_file({receipt_json("2026-10-16", "en", hash.substr(1), "2026-10-20T00:00:00Z")})},
      {"acceptedAt not RFC 3339", receipts_file({receipt_json("2026-10-16", "en", hash, "2026-10-20 00:00:00Z")})},
      {"locale outside the three", receipts_file({receipt_json("2026-10-16", "fr", hash, "2026-10-20T00:00:00Z")})},
      {"receipts not a list", R"({"schemaVersion":1,"receipts":{}})"},
      {"byte-order mark", "\xEF\xBB\xBF" + receipts_file({current_receipt()})},
      {"text after the object", receipts_file({current_receipt()}) + " x"},
      {"not UTF-8", receipts_file({receipt_json("2026-10-16", "en", hash, "2026-10-20T00:00:00Z\xC0")})},
      {"empty", ""},
  };
  support::ManualClock clock(at_millis(0));
  for (const auto& c : cases) {
    put(file("agreement.json"), c.stored);
    EXPECT_EQ(has_current_agreement(config_dir()).error(), kAgreementInvalid) << c.what;
    EXPECT_EQ(get_agreement_state(config_dir(), "en").error(), kAgreementInvalid) << c.what;
    EXPECT_EQ(accept_agreement(config_dir(), "en", kAgreementVersion, hash, clock).error(), kAgreementInvalid)
        << c.what;
    EXPECT_EQ(slurp(file("agreement.json")), c.stored) << c.what;
    EXPECT_EQ(names_in(config_), std::vector<std::string>{"agreement.json"}) << c.what;
  }

  // The edges that are valid.
  put(file("agreement.json"),
      receipts_file({receipt_json(std::string(64, 'v'), "en", hash, "2026-10-20T00:00:00-23:59"), current_receipt()}));
  EXPECT_TRUE(has_current_agreement(config_dir()).value());
}

TEST_F(AgreementFileTest, SizeLimitIsTwoHundredFiftySixKibibytes) {
  const std::string content = receipts_file({current_receipt()});
  ASSERT_LT(content.size(), kReceiptsFileMaxBytes);
  // Trailing white space is allowed after the object, so padding keeps the
  // record the same and moves only the size.
  put(file("agreement.json"), content + std::string(kReceiptsFileMaxBytes - content.size(), ' '));
  ASSERT_EQ(fs::file_size(file("agreement.json")), 262'144u);
  EXPECT_TRUE(has_current_agreement(config_dir()).value());

  put(file("agreement.json"), content + std::string(kReceiptsFileMaxBytes + 1 - content.size(), ' '));
  ASSERT_EQ(fs::file_size(file("agreement.json")), 262'145u);
  EXPECT_EQ(has_current_agreement(config_dir()).error(), kAgreementInvalid);
  EXPECT_EQ(get_agreement_state(config_dir(), "ko").error(), kAgreementInvalid);
}

TEST_F(AgreementFileTest, UnreadableFileOrUnknownFolderIsUnavailable) {
  fs::create_directories(file("agreement.json"));
  EXPECT_EQ(has_current_agreement(config_dir()).error(), kAgreementUnavailable);
  EXPECT_EQ(get_agreement_state(config_dir(), "en").error(), kAgreementUnavailable);
  support::ManualClock clock(at_millis(0));
  EXPECT_EQ(accept_agreement(config_dir(), "en", kAgreementVersion, hash_of(AgreementLocale::en), clock).error(),
            kAgreementUnavailable);
  EXPECT_TRUE(fs::is_directory(file("agreement.json")));

  EXPECT_EQ(has_current_agreement(no_config_dir()).error(), kAgreementUnavailable);
  EXPECT_EQ(get_agreement_state(no_config_dir(), "en").error(), kAgreementUnavailable);
  EXPECT_EQ(accept_agreement(no_config_dir(), "en", kAgreementVersion, hash_of(AgreementLocale::en), clock).error(),
            kAgreementUnavailable);
}

TEST_F(AgreementFileTest, EveryQuestionReadsTheFileAfresh) {
  support::ManualClock clock(at_millis(0));
  ASSERT_TRUE(accept_agreement(config_dir(), "ja", kAgreementVersion, hash_of(AgreementLocale::ja), clock).ok());
  EXPECT_TRUE(has_current_agreement(config_dir()).value());
  put(file("agreement.json"), "{");
  EXPECT_EQ(has_current_agreement(config_dir()).error(), kAgreementInvalid);
  fs::remove(file("agreement.json"));
  EXPECT_FALSE(has_current_agreement(config_dir()).value());
}

TEST_F(AgreementFileTest, FailedWriteReportsUnavailableAndKeepsThePreviousFile) {
  const std::string stale =
      receipts_file({receipt_json("2025-01-01", "en", std::string(64, 'b'), "2025-01-01T00:00:00Z")});
  put(file("agreement.json"), stale);
  support::ManualClock clock(at_millis(0));
  support::AtomicWriteSteps failing;
  failing.write_and_sync = [](int, std::string_view) { return false; };
  EXPECT_EQ(
      accept_agreement(config_dir(), "en", kAgreementVersion, hash_of(AgreementLocale::en), clock, failing).error(),
      kAgreementUnavailable);
  EXPECT_EQ(slurp(file("agreement.json")), stale);
  EXPECT_EQ(names_in(config_), std::vector<std::string>{"agreement.json"});
  EXPECT_FALSE(has_current_agreement(config_dir()).value());
}

TEST_F(AgreementFileTest, WriterRefusesInvalidReceiptsAndFilesTheReaderWouldRefuse) {
  const AgreementReceipt good{"2026-10-16", AgreementLocale::en, hash_of(AgreementLocale::en),
                              "2026-10-20T00:00:00.000Z"};
  AgreementReceipt bad = good;
  bad.accepted_at = "now";
  EXPECT_EQ(write_receipts_file(file("agreement.json"), {good, bad}).error(), kAgreementInvalid);
  EXPECT_FALSE(fs::exists(root_ / "config"));

  ASSERT_TRUE(write_receipts_file(file("agreement.json"), {good}).ok());
  const std::string kept = slurp(file("agreement.json"));
  // So many receipts that the file would pass the reader's limit: writing it
  // would shut the user out of every command, so the old file stays.
  std::vector<AgreementReceipt> many(2000, good);
  EXPECT_EQ(write_receipts_file(file("agreement.json"), many).error(), kAgreementUnavailable);
  EXPECT_EQ(slurp(file("agreement.json")), kept);
}

TEST(AgreementLinks, AddressesGoThroughTheOpener) {
  const std::string base(kCatalogueBase);
  const struct {
    const char* kind;
    const char* locale;
    std::optional<std::string> url;
  } cases[] = {
      {"privacy", "ja", base + "/ja/quendal/privacy/"},
      {"privacy", "ko", base + "/ko/quendal/privacy/"},
      {"license", "en", base + "/en/quendal/license/"},
      {"community", "ko", std::string(kCommunityInviteUrl)},
      {"community", "ja", std::string(kCommunityInviteUrl)},
      {"community", "de", std::nullopt},
      {"privacy", "EN", std::nullopt},
      {"terms", "en", std::nullopt},
      {"Privacy", "en", std::nullopt},
      {"", "en", std::nullopt},
  };
  for (const auto& c : cases) {
    RecordingOpener opener;
    auto r = open_agreement_link(opener, c.kind, c.locale);
    if (c.url) {
      EXPECT_TRUE(r.ok()) << c.kind << " " << c.locale;
      EXPECT_EQ(opener.opened, std::vector<std::string>{*c.url});
    } else {
      ASSERT_FALSE(r.ok()) << c.kind << " " << c.locale;
      EXPECT_EQ(r.error(), kLinkUnavailable);
      EXPECT_TRUE(opener.opened.empty()) << c.kind << " " << c.locale;
    }
  }
  EXPECT_EQ(base.rfind("https://", 0), 0u);
  EXPECT_NE(base.back(), '/');

  RecordingOpener broken;
  broken.succeed = false;
  EXPECT_EQ(open_agreement_link(broken, "license", "ko").error(), kLinkUnavailable);
  EXPECT_EQ(broken.opened.size(), 1u);
}

TEST(AgreementClose, AsksTheShellToExitWithStatusZero) {
  RecordingExit exit;
  EXPECT_TRUE(close_application(exit).ok());
  EXPECT_EQ(exit.statuses, std::vector<int>{0});
}
