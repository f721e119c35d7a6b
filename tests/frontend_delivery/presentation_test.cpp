// The presentation store "frontend-presentation.json": limits, merge,
// strict reading and the exact text it writes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frontend_delivery/presentation.hpp"
#include "settings/config_dir_fixture.hpp"

namespace {

using namespace zadodad;
using namespace zadodad::frontend_delivery::presentation;
using settings_testing::names_in;
using settings_testing::put;
using settings_testing::slurp;

// Keys under this prefix need a suffix. The bare prefix is refused, and a 256-byte limit applies
// to the whole key, including the prefix.
const std::string kLayout = "vaultnest:column-layout:v1:";

class PresentationStore : public settings_testing::ConfigDirTest {
 protected:
  void SetUp() override {
    // Clears the remote origin before the base fixture prepares its config folder.
    unsetenv("ZADODAD_TEST_REMOTE_ORIGIN");
    ConfigDirTest::SetUp();
  }
  std::filesystem::path path() const { return file(kPresentationFileName); }
  support::Result<FrontendPresentationSnapshot, std::string> read() { return read_frontend_presentation(config_dir()); }
  support::Result<void, std::string> write(const std::vector<FrontendPresentationEntry>& entries) {
    return write_frontend_presentation(config_dir(), entries);
  }
  // Records the file's bytes, then checks that both a read and a valid write are refused as
  // invalid. Because the write carries an allowed entry, its refusal can only come from the stored
  // file, which must be left byte for byte unchanged.
  void expect_invalid_for_both(const std::string& why) {
    const std::string before = std::filesystem::is_regular_file(path()) ? slurp(path()) : "";
    auto r = read();
    ASSERT_FALSE(r.ok()) << why;
    EXPECT_EQ(r.error(), "frontend.presentation.invalid") << why;
    auto w = write({{"vaultnest:theme", "dark"}});
    ASSERT_FALSE(w.ok()) << why;
    EXPECT_EQ(w.error(), "frontend.presentation.invalid") << why;
    if (std::filesystem::is_regular_file(path())) {
      EXPECT_EQ(slurp(path()), before) << why << ": left untouched";
    }
  }
};

TEST_F(PresentationStore, FirstWriteInitialisesEvenWhenEmpty) {
  // A read of a missing file succeeds with initialized false and creates nothing, not even the
  // folder.
  auto first = read();
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(to_json(first.value()).dump(), R"({"entries":[],"initialized":false})");
  EXPECT_FALSE(std::filesystem::exists(config_)) << "a read creates nothing";

  ASSERT_TRUE(write({}).ok());
  // Two-space indentation, schemaVersion first, and no trailing newline.
  EXPECT_EQ(slurp(path()), "{\n  \"schemaVersion\": 1,\n  \"entries\": {}\n}");
  auto second = read();
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(second->initialized);
  EXPECT_TRUE(second->entries.empty());
}

TEST_F(PresentationStore, WritesMergeSortAndRewriteByteForByte) {
  // The second write replaces theme and keeps the other entries. Keys are sorted by their bytes,
  // so "vaultnest:column-layout…" ('c') comes before "vaultnest:locale" ('l'), which comes before
  // "vaultnest:theme" ('t').
  ASSERT_TRUE(write({{"vaultnest:theme", "dark"}, {"vaultnest:locale", "ko"}, {kLayout + "grid", "[1,2]"}}).ok());
  ASSERT_TRUE(write({{"vaultnest:theme", "light"}}).ok());
  auto snapshot = read();
  ASSERT_TRUE(snapshot.ok());
  EXPECT_EQ(to_json(snapshot.value()).dump(),
            R"({"entries":[{"key":"vaultnest:column-layout:v1:grid","value":"[1,2]"},)"
            R"({"key":"vaultnest:locale","value":"ko"},{"key":"vaultnest:theme","value":"light"}],)"
            R"("initialized":true})");
  const std::string text = slurp(path());
  EXPECT_EQ(text,
            "{\n  \"schemaVersion\": 1,\n  \"entries\": {\n"
            "    \"vaultnest:column-layout:v1:grid\": \"[1,2]\",\n"
            "    \"vaultnest:locale\": \"ko\",\n"
            "    \"vaultnest:theme\": \"light\"\n  }\n}");
  // The same entries again, in another order: the same bytes.
  ASSERT_TRUE(write({{"vaultnest:theme", "light"}, {kLayout + "grid", "[1,2]"}, {"vaultnest:locale", "ko"}}).ok());
  EXPECT_EQ(slurp(path()), text);
  // The folder must hold only the final file, with no temporary left behind.
  EXPECT_EQ(names_in(config_), std::vector<std::string>{"frontend-presentation.json"}) << "no temporary file left";
}

TEST_F(PresentationStore, RequestLimits) {
  ASSERT_TRUE(write({{"vaultnest:locale", "en"}}).ok());
  const std::string stored = slurp(path());
  struct Case {
    const char* name;
    std::vector<FrontendPresentationEntry> entries;
    bool ok;
  };
  // Duplicate keys are refused even when their values are equal. A non-prefix key must match an
  // allowed key exactly. The limits are 256 bytes per key and 65,536 bytes per value, and an empty
  // value is accepted.
  const std::vector<Case> cases = {
      {"duplicate key with equal values", {{"vaultnest:theme", "dark"}, {"vaultnest:theme", "dark"}}, false},
      {"bare prefix", {{kLayout, "x"}}, false},
      {"unknown key", {{"vaultnest:secret", "x"}}, false},
      {"exact key plus a letter", {{"vaultnest:localex", "x"}}, false},
      {"key of 257 bytes", {{kLayout + std::string(257 - kLayout.size(), 'k'), "x"}}, false},
      {"value of 65,537 bytes", {{"vaultnest:theme", std::string(65537, 'v')}}, false},
      {"key of 256 bytes", {{kLayout + std::string(256 - kLayout.size(), 'k'), "x"}}, true},
      {"value of 65,536 bytes", {{"vaultnest:theme", std::string(65536, 'v')}}, true},
      {"empty value", {{"vaultnest:color-theme", ""}}, true},
  };
  for (const auto& c : cases) {
    // Taken afresh each round, because accepted cases change the file.
    const std::string before = slurp(path());
    auto result = write(c.entries);
    EXPECT_EQ(result.ok(), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(result.error(), "frontend.presentation.invalid") << c.name;
      EXPECT_EQ(slurp(path()), before) << c.name;
    }
  }
  std::vector<FrontendPresentationEntry> too_many;
  // 201 entries in one request are refused.
  for (int i = 0; i < 201; ++i) too_many.push_back({kLayout + std::to_string(i), "x"});
  auto refused = write(too_many);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "frontend.presentation.invalid");
  EXPECT_NE(stored, "");
}

TEST_F(PresentationStore, TwoHundredStoredEntriesTakeNoNewKeyButReplacements) {
  std::vector<FrontendPresentationEntry> entries;
  for (int i = 0; i < 200; ++i) entries.push_back({kLayout + std::to_string(i), "x"});
  // The store holds 200 entries. After that, a new key is refused, leaving the file as it was,
  // while replacing an existing key still succeeds and the count stays at 200.
  ASSERT_TRUE(write(entries).ok());
  const std::string full = slurp(path());
  auto refused = write({{"vaultnest:theme", "dark"}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "frontend.presentation.invalid");
  EXPECT_EQ(slurp(path()), full);
  ASSERT_TRUE(write({{kLayout + "7", "y"}}).ok());
  EXPECT_EQ(read()->entries.size(), 200u);
}

TEST_F(PresentationStore, StoredFileSizeLimit) {
  // Pad one value so the whole file is exactly the limit.
  auto text_for = [&](std::size_t value_bytes) {
    return "{\"schemaVersion\":1,\"entries\":{\"vaultnest:theme\":\"" + std::string(value_bytes, 'v') + "\"}}";
  };
  // Values are capped at 65,536 bytes, so whitespace pads the rest.
  std::string exact = text_for(100);
  // Spaces go before the final brace, so the JSON stays valid while its size reaches exactly
  // kMaxFileBytes. One more byte below makes the stored file invalid.
  exact.insert(exact.size() - 1, std::string(kMaxFileBytes - exact.size(), ' '));
  ASSERT_EQ(exact.size(), kMaxFileBytes);
  put(path(), exact);
  auto read_exact = read();
  ASSERT_TRUE(read_exact.ok());
  EXPECT_EQ(read_exact->entries.size(), 1u);

  put(path(), exact + " ");
  expect_invalid_for_both("a stored file of 524,289 bytes");
}

TEST_F(PresentationStore, InvalidStoredFilesBlockReadsAndWrites) {
  // Reading is strict. Each of these files blocks both reading and writing.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"schemaVersion 2", R"({"schemaVersion": 2, "entries": {}})"},
      {"third top-level key", R"({"schemaVersion": 1, "entries": {}, "x": 1})"},
      {"repeated top-level key", R"({"schemaVersion": 1, "schemaVersion": 1, "entries": {}})"},
      {"missing entries", R"({"schemaVersion": 1})"},
      {"number as a value", R"({"schemaVersion": 1, "entries": {"vaultnest:theme": 1}})"},
      {"key not allowed", R"({"schemaVersion": 1, "entries": {"other": "x"}})"},
      {"entries as an array", R"({"schemaVersion": 1, "entries": []})"},
      {"text after the object", R"({"schemaVersion": 1, "entries": {}} x)"},
      {"not UTF-8", "{\"schemaVersion\": 1, \"entries\": {\"vaultnest:theme\": \"\xff\"}}"},
      {"byte-order mark", "\xEF\xBB\xBF{\"schemaVersion\": 1, \"entries\": {}}"},
      {"not JSON", "schemaVersion=1"},
      {"empty file", ""},
      {"nested value", R"({"schemaVersion": 1, "entries": {"vaultnest:theme": {"a": "b"}}})"},
  };
  for (const auto& [name, text] : cases) {
    put(path(), text);
    expect_invalid_for_both(name);
  }
}

TEST_F(PresentationStore, FolderAtThePathIsInvalid) {
  std::filesystem::create_directories(path());
  expect_invalid_for_both("a folder at the file's path");
}

TEST_F(PresentationStore, RepeatedStoredKeyReadsAsTheLaterValueAndIsWrittenOnce) {
  // The later duplicate wins on read. The next write rewrites the file with that key once, sorted
  // among the new entries.
  put(path(), R"({"schemaVersion": 1, "entries": {"vaultnest:theme": "dark", "vaultnest:theme": "light"}})");
  auto snapshot = read();
  ASSERT_TRUE(snapshot.ok());
  ASSERT_EQ(snapshot->entries.size(), 1u);
  EXPECT_EQ(snapshot->entries[0].value, "light");
  ASSERT_TRUE(write({{"vaultnest:locale", "ja"}}).ok());
  EXPECT_EQ(slurp(path()),
            "{\n  \"schemaVersion\": 1,\n  \"entries\": {\n    \"vaultnest:locale\": \"ja\",\n"
            "    \"vaultnest:theme\": \"light\"\n  }\n}");
}

TEST_F(PresentationStore, StorageFailuresAreUnavailable) {
  // A missing config folder makes both operations unavailable rather than invalid.
  auto no_dir = read_frontend_presentation(no_config_dir());
  ASSERT_FALSE(no_dir.ok());
  EXPECT_EQ(no_dir.error(), "frontend.presentation.unavailable");
  auto no_dir_write = write_frontend_presentation(no_config_dir(), {});
  ASSERT_FALSE(no_dir_write.ok());
  EXPECT_EQ(no_dir_write.error(), "frontend.presentation.unavailable");

  // A failed flush of the temporary file leaves the old content and no
  // temporary file.
  ASSERT_TRUE(write({{"vaultnest:theme", "dark"}}).ok());
  const std::string before = slurp(path());
  support::AtomicWriteSteps failing;
  // A write step that reports failure must leave the previous content in place and no temporary
  // file in the folder.
  failing.write_and_sync = [](int, std::string_view) { return false; };
  auto failed = write_frontend_presentation(config_dir(), {{"vaultnest:theme", "light"}}, failing);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "frontend.presentation.unavailable");
  EXPECT_EQ(slurp(path()), before);
  EXPECT_EQ(names_in(config_), std::vector<std::string>{"frontend-presentation.json"});

  // A failed folder flush reports failure with the new content in place.
  support::AtomicWriteSteps folder_fails;
  // If only the folder flush fails, the call reports unavailable even though the new content has
  // already replaced the file.
  folder_fails.sync_parent_directory = [](const std::filesystem::path&) { return false; };
  auto late = write_frontend_presentation(config_dir(), {{"vaultnest:theme", "light"}}, folder_fails);
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error(), "frontend.presentation.unavailable");
  EXPECT_NE(slurp(path()).find("light"), std::string::npos);
}

TEST_F(PresentationStore, EntryArgumentReader) {
  // This reader checks shape only: an array of objects holding exactly a string key and a string
  // value. The key "a" is accepted here without being an allowed key.
  auto good = read_presentation_entries(support::OrderedJson::parse(R"([{"key": "a", "value": "b"}])"));
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(good.value(), (std::vector<FrontendPresentationEntry>{{"a", "b"}}));
  for (const char* bad : {R"({"key": "a", "value": "b"})", R"([{"key": "a"}])", R"([{"key": "a", "value": 1}])",
                          R"([{"key": "a", "value": "b", "x": 1}])", R"([null])"}) {
    EXPECT_FALSE(read_presentation_entries(support::OrderedJson::parse(bad)).ok()) << bad;
  }
  // A failure names the entry, and within it the field when there is one.
  for (const auto& [bad, where] : std::vector<std::pair<std::string, std::string>>{
           {R"([{"key": "a", "value": "b"}, {"key": "a", "value": 1}])", "[1].value"}, {R"([null])", "[0]"}}) {
    // The error location has the form "[index]" or "[index].field". For example, a number value in
    // the second entry gives "[1].value".
    auto read = read_presentation_entries(support::OrderedJson::parse(bad));
    ASSERT_FALSE(read.ok()) << bad;
    EXPECT_EQ(read.error().where, where) << bad;
  }
}

}  // namespace
