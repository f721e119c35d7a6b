// The dialog copy and its rules, artifact equality, and the state file
// "installer-cleanup.json": reading, replacing, and what a failed write
// leaves behind.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "installer_cleanup/test_support.hpp"
#include "support/json.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zadodad;
using namespace zadodad::installer_cleanup;
using namespace zadodad::installer_cleanup::testing;
using support::Json;

// Every case in EachRuleAsACase starts from this copy. The first case expects it to pass
// copy_is_valid unchanged, so each other case differs from a valid copy only in the field it
// edits.
InstallerCleanupCopy valid_copy() {
  return InstallerCleanupCopy{"Move the installer to the Trash?",
                              "Zadodad is installed. Eject the installation disk and move its installer file to the "
                              "Trash? Your app and saved archive will stay where they are.",
                              "Move to Trash",
                              "Keep",
                              "Install Zadodad first",
                              "Drag Zadodad to Applications, then open it from there.",
                              "OK"};
}

// Appends `unit` to itself `times` times; with times 0 the result is empty. It builds texts at a
// limit and one past it, e.g. repeat("a", 101) gives 101 one-byte characters.
std::string repeat(const std::string& unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// Each case edits one field of the valid copy and states whether copy_is_valid must accept it. The
// pairs at 100/101 and 1,000/1,001 show that limits count characters, not bytes: 100 four-byte
// characters (400 bytes) still pass as a label. Labels refuse tabs, line feeds and other controls,
// while messages accept tabs and line feeds. Both refuse text made only of white space, and
// surrounding spaces count toward the length.
TEST(InstallerCleanupCopyRules, EachRuleAsACase) {
  struct Case {
    const char* name;
    std::function<void(InstallerCleanupCopy&)> change;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"the interface's own copy", [](auto&) {}, true},
      {"label of 100 characters", [](auto& c) { c.title = repeat("a", 100); }, true},
      {"label of 101 characters", [](auto& c) { c.title = repeat("a", 101); }, false},
      {"label of 100 four-byte characters", [](auto& c) { c.keep = repeat("\xF0\x9F\x98\x80", 100); }, true},
      {"label of 101 four-byte characters", [](auto& c) { c.keep = repeat("\xF0\x9F\x98\x80", 101); }, false},
      {"label of spaces only", [](auto& c) { c.acknowledge = "   "; }, false},
      {"label of ideographic spaces only", [](auto& c) { c.acknowledge = "\xE3\x80\x80\xE3\x80\x80"; }, false},
      {"empty label", [](auto& c) { c.running_from_image_title = ""; }, false},
      {"label with spaces around text", [](auto& c) { c.move_to_trash = "  Move  "; }, true},
      {"99 characters and the spaces around them make 101", [](auto& c) { c.title = " " + repeat("a", 99) + " "; },
       false},
      {"label holding a tab", [](auto& c) { c.title = "Move\tit"; }, false},
      {"label holding a line feed", [](auto& c) { c.running_from_image_title = "Install\nfirst"; }, false},
      {"label holding DEL", [](auto& c) { c.keep = "Keep\x7F"; }, false},
      {"label holding a C1 control (NEL)", [](auto& c) { c.acknowledge = "OK\xC2\x85"; }, false},
      {"label holding U+00A0 (not a control)", [](auto& c) { c.acknowledge = "O\xC2\xA0K"; }, true},
      {"message holding line feeds", [](auto& c) { c.message = "One.\n\nTwo."; }, true},
      {"message holding a tab", [](auto& c) { c.running_from_image_message = "One.\tTwo."; }, true},
      {"message of 1,000 characters", [](auto& c) { c.message = repeat("m", 1000); }, true},
      {"message of 1,001 characters", [](auto& c) { c.message = repeat("m", 1001); }, false},
      {"message of 1,000 two-byte characters", [](auto& c) { c.message = repeat("\xC3\xA9", 1000); }, true},
      {"message of white space only", [](auto& c) { c.running_from_image_message = "\n \t\r"; }, false},
      {"buttons differing only in case", [](auto& c) { c.keep = "MOVE TO TRASH"; }, true},
      {"identical buttons", [](auto& c) { c.keep = c.move_to_trash; }, false},
      {"the notice's button may equal a confirmation button", [](auto& c) { c.acknowledge = c.keep; }, true},
  };
  // Each case gets a fresh valid copy so no edit leaks into the next case, and the case name is
  // streamed so a failure names its rule.
  for (const Case& test : cases) {
    InstallerCleanupCopy copy = valid_copy();
    test.change(copy);
    EXPECT_EQ(copy_is_valid(copy), test.valid) << test.name;
  }
}

// The reader takes either a keyed object or a seven-element array in the field order of
// `expected`. It ignores unknown keys. The error texts are compared exactly, so any change to the
// reader's wording breaks these cases.
TEST(InstallerCleanupCopyRules, TheReaderTakesAnObjectOrSevenStrings) {
  const Json object = {{"title", "T"},
                       {"message", "M"},
                       {"moveToTrash", "  Move  "},
                       {"keep", "K"},
                       {"runningFromImageTitle", "RT"},
                       {"runningFromImageMessage", "RM"},
                       {"acknowledge", "A"}};
  const InstallerCleanupCopy expected{"T", "M", "  Move  ", "K", "RT", "RM", "A"};
  struct Case {
    const char* name;
    Json value;
    std::optional<std::string> error;  // none: reads as `expected`
  };
  // Each variant starts from the valid object and changes one thing: it adds an unknown key,
  // removes a field, or puts a number where a string belongs.
  Json extra = object;
  extra["unknownKey"] = 5;
  Json missing = object;
  missing.erase("acknowledge");
  Json number = object;
  number["keep"] = 1;
  const std::vector<Case> cases = {
      {"object, texts kept with their spaces", object, std::nullopt},
      {"object with an extra key", extra, std::nullopt},
      {"array in table order", Json::array({"T", "M", "  Move  ", "K", "RT", "RM", "A"}), std::nullopt},
      {"object without acknowledge", missing, "missing field `acknowledge`"},
      {"a member that is not a string", number, "invalid type for `keep`: expected a string, found number"},
      {"array of six", Json::array({"T", "M", "Mv", "K", "RT", "RM"}),
       "invalid length 6, expected struct InstallerCleanupCopy with 7 elements"},
      {"array of eight", Json::array({"T", "M", "Mv", "K", "RT", "RM", "A", "X"}),
       "invalid length 8, expected struct InstallerCleanupCopy with 7 elements"},
      {"array holding a number", Json::array({"T", "M", "Mv", "K", "RT", 6, "A"}),
       "invalid type for `runningFromImageMessage`: expected a string, found number"},
      {"a string", "copy", "invalid type: expected struct InstallerCleanupCopy, found string"},
      {"null", nullptr, "invalid type: expected struct InstallerCleanupCopy, found null"},
  };
  // A failed ASSERT returns from the whole test, so no later case runs once a case reads the wrong
  // way. This keeps value() and error() from being read on a result of the other kind.
  for (const Case& test : cases) {
    auto read = read_installer_cleanup_copy(test.value);
    if (!test.error) {
      ASSERT_TRUE(read.ok()) << test.name << ": " << read.error();
      EXPECT_EQ(read.value(), expected) << test.name;
    } else {
      ASSERT_FALSE(read.ok()) << test.name;
      EXPECT_EQ(read.error(), *test.error) << test.name;
    }
  }
  // A key given twice never reaches the reader: the call's text is refused
  // as a whole by the strict parse the bridge uses.
  EXPECT_FALSE(support::parse_json_strict_sorted(R"({"copy":{"title":"a","title":"b"}})").ok());
}

// Each case alters one part of the sample artifact and states whether the result still equals it.
// Doubled or trailing separators in an absolute source compare equal, but a relative path or a
// change in letter case does not. Any change to a file-identity or app field makes the two differ.
// The same flag also predicts what remember does.
TEST(InstallerCleanupArtifacts, EqualityAndRemember) {
  const Artifact base = sample_artifact();
  struct Case {
    const char* name;
    std::function<void(Artifact&)> change;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"the same", [](auto&) {}, true},
      {"doubled separators", [](auto& a) { a.source = "/Users//me///Downloads/Zadodad-1.3.0.dmg"; }, true},
      {"trailing separator", [](auto& a) { a.source = "/Users/me/Downloads/Zadodad-1.3.0.dmg/"; }, true},
      {"doubled and trailing", [](auto& a) { a.source = "//Users/me//Downloads//Zadodad-1.3.0.dmg//"; }, true},
      {"another file name", [](auto& a) { a.source = "/Users/me/Downloads/Zadodad-1.3.1.dmg"; }, false},
      {"relative path", [](auto& a) { a.source = "Users/me/Downloads/Zadodad-1.3.0.dmg"; }, false},
      {"letter case of the path", [](auto& a) { a.source = "/users/me/Downloads/Zadodad-1.3.0.dmg"; }, false},
      {"another inode (a new file at the path)", [](auto& a) { a.file.inode += 1; }, false},
      {"another modification nanosecond", [](auto& a) { a.file.modified_nsec += 1; }, false},
      {"another status-change time", [](auto& a) { a.file.changed += 1; }, false},
      {"another owner", [](auto& a) { a.file.owner = 502; }, false},
      {"another build of the application", [](auto& a) { a.app.build = "131"; }, false},
      {"another code hash", [](auto& a) { a.app.code_hash = "00"; }, false},
      {"team in another case", [](auto& a) { a.app.team = "ab12cd34ef"; }, false},
  };
  for (const Case& test : cases) {
    Artifact other = base;
    test.change(other);
    EXPECT_EQ(other == base, test.equal) << test.name;
    CleanupState state;
    remember(state, base);
    remember(state, other);
    // remember adds nothing for an artifact equal to one it already holds. Two equal artifacts
    // leave one decision, and two different ones leave two.
    EXPECT_EQ(state.decisions.size(), test.equal ? 1u : 2u) << test.name;
  }
}

class InstallerCleanupStateFile : public ::testing::Test {
 protected:
  fs::path state_path() const { return folder_.path() / "config" / "installer-cleanup.json"; }
  // Lists the files beside the state file whose names start with ".installer-cleanup-", the prefix
  // of the temporaries that saving leaves when it fails. Without an error_code, directory_iterator
  // throws if the folder is missing, so it is only called once the folder exists.
  std::vector<std::string> temporaries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(state_path().parent_path())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(".installer-cleanup-", 0) == 0) names.push_back(name);
    }
    return names;
  }
  ScratchFolder folder_;
};

// This is the compact text of sample_artifact(), matching byte for byte what save_state writes.
// Patterns insert it wherever "@A@" appears.
constexpr const char* kArtifactText =
    R"({"source":"/Users/me/Downloads/Zadodad-1.3.0.dmg",)"
    R"("file":{"device":16777220,"inode":4242,"size":73400320,"modified":1765600000,"modified_nsec":123456789,)"
    R"("changed":1765600001,"changed_nsec":987654321,"owner":501},)"
    R"("app":{"identifier":"com.dirozuvo.zadodad.app","version":"1.3.0","build":"130","team":"AB12CD34EF",)"
    R"("code_hash":"4f8a3c2d1e0b9a8776655443322110ffeeddccbb"}})";

// Replaces every "@A@" with kArtifactText. Each search starts again from the front, which ends
// because the inserted text contains no "@A@".
std::string with_artifact(const std::string& pattern) {
  std::string out = pattern;
  const std::string mark = "@A@";
  for (std::size_t at; (at = out.find(mark)) != std::string::npos;) out.replace(at, mark.size(), kArtifactText);
  return out;
}

// Each case puts something at the state path, reads it, and expects either an exact error or
// counts of decisions and pending. kStateUnavailable covers anything that is not a plain file of
// at most 131,072 bytes: a larger file, a symbolic link, a folder or a FIFO. kStateInvalid covers
// text that fails parsing or the schema, such as repeated or extra keys, a number out of range, or
// an integer written as 2.0.
TEST_F(InstallerCleanupStateFile, ReadingEachFormAndEachFailure) {
  const fs::path path = state_path();
  const std::string valid = with_artifact(R"({"decisions":[@A@],"pending":null})");
  struct Case {
    const char* name;
    std::function<void()> make;  // puts what is at the path
    std::optional<std::string> error;
    std::size_t decisions = 0;
    bool pending = false;
  };
  // Both helpers return closures that capture `path` by reference and the bytes by value, so the
  // text still exists when the case runs inside the loop.
  auto text = [&](std::string bytes) { return [&path, bytes] { put(path, bytes); }; };
  // Pads the valid text with trailing spaces up to `size` bytes, which the reader accepts as white
  // space after the value. `size` must be at least valid.size(), or the unsigned subtraction
  // wraps.
  auto padded = [&](std::size_t size) {
    return [&path, &valid, size] { put(path, valid + std::string(size - valid.size(), ' ')); };
  };
  const std::string unavailable(kStateUnavailable);
  const std::string invalid(kStateInvalid);
  // In the array form, a file identity lists eight numbers in the order of kArtifactText's file
  // object, and an app lists its five strings in the same way. Modification and change times may
  // be negative but size may not, and owner must fit in 32 bits.
  const std::vector<Case> cases = {
      {"no file: the empty state", [] {}, std::nullopt},
      {"the written form", text(valid), std::nullopt, 1},
      {"pending set", text(with_artifact(R"({"decisions":[],"pending":@A@})")), std::nullopt, 0, true},
      {"no pending key: pending null", text(with_artifact(R"({"decisions":[@A@,@A@]})")), std::nullopt, 2},
      {"white space around, keys in another order",
       text(with_artifact("\n\t {\"pending\":@A@, \"decisions\" : [ ] }\r\n")), std::nullopt, 0, true},
      {"records as arrays",
       text(R"({"decisions":[["/v.dmg",[1,2,3,-4,5,6,7,8],["i","v","b","t","h"]]],"pending":null})"), std::nullopt, 1},
      {"top level as an array", text(with_artifact(R"([[@A@],@A@])")), std::nullopt, 1, true},
      {"an extra key inside an artifact and an identity",
       text(R"({"decisions":[{"x":1,"source":"/v.dmg","file":{"device":1,"inode":2,"size":3,"modified":4,)"
            R"("modified_nsec":5,"changed":6,"changed_nsec":7,"owner":8,"extra":[]},)"
            R"("app":{"identifier":"i","version":"v","build":"b","team":"t","code_hash":"h"}}]})"),
       std::nullopt, 1},
      {"a negative modification time",
       text(R"({"decisions":[["/v.dmg",[1,2,3,-4,-5,-6,-7,8],["i","v","b","t","h"]]]})"), std::nullopt, 1},
      {"an empty source is taken as it is", text(R"({"decisions":[["",[1,2,3,4,5,6,7,8],["i","v","b","t","h"]]]})"),
       std::nullopt, 1},
      {"exactly 131,072 bytes", padded(131072), std::nullopt, 1},
      {"131,073 bytes", padded(131073), unavailable},
      {"a symbolic link to a valid file",
       [&] {
         // The link points to a valid file, so the refusal comes from the link itself and not from
         // what it points to.
         put(path.parent_path() / "elsewhere.json", valid);
         fs::create_symlink(path.parent_path() / "elsewhere.json", path);
       },
       unavailable},
      {"a folder", [&] { fs::create_directories(path); }, unavailable},
      {"a FIFO",
       [&] {
         // The folder must exist before mkfifo. A failed ASSERT inside this lambda returns only
         // from the lambda, not from the test.
         fs::create_directories(path.parent_path());
         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
       },
       unavailable},
      {"an extra top-level key", text(R"({"decisions":[],"pending":null,"version":1})"), invalid},
      {"no decisions", text(with_artifact(R"({"pending":@A@})")), invalid},
      {"decisions null", text(R"({"decisions":null})"), invalid},
      {"a repeated top-level key", text(R"({"decisions":[],"decisions":[]})"), invalid},
      {"a repeated key inside an identity",
       text(R"({"decisions":[{"source":"/v.dmg","file":{"device":1,"device":1,"inode":2,"size":3,"modified":4,)"
            R"("modified_nsec":5,"changed":6,"changed_nsec":7,"owner":8},)"
            R"("app":["i","v","b","t","h"]}]})"),
       invalid},
      {"a negative size", text(R"({"decisions":[["/v.dmg",[1,2,-3,4,5,6,7,8],["i","v","b","t","h"]]]})"), invalid},
      {"an owner beyond 32 bits",
       text(R"({"decisions":[["/v.dmg",[1,2,3,4,5,6,7,4294967296],["i","v","b","t","h"]]]})"), invalid},
      {"a device beyond 64 bits",
       text(R"({"decisions":[["/v.dmg",[18446744073709551616,2,3,4,5,6,7,8],["i","v","b","t","h"]]]})"), invalid},
      {"an inode written 2.0", text(R"({"decisions":[["/v.dmg",[1,2.0,3,4,5,6,7,8],["i","v","b","t","h"]]]})"),
       invalid},
      {"a quoted number", text(R"({"decisions":[["/v.dmg",[1,"2",3,4,5,6,7,8],["i","v","b","t","h"]]]})"), invalid},
      {"an identity array of seven", text(R"({"decisions":[["/v.dmg",[1,2,3,4,5,6,7],["i","v","b","t","h"]]]})"),
       invalid},
      {"an app member that is not a string",
       text(R"({"decisions":[["/v.dmg",[1,2,3,4,5,6,7,8],["i","v",130,"t","h"]]]})"), invalid},
      {"an artifact without app", text(R"({"decisions":[["/v.dmg",[1,2,3,4,5,6,7,8]]]})"), invalid},
      {"text after the value", text(R"({"decisions":[]} x)"), invalid},
      {"a byte-order mark", text("\xEF\xBB\xBF{\"decisions\":[]}"), invalid},
      {"not UTF-8", text("{\"decisions\":[[\"/\xFF.dmg\",[1,2,3,4,5,6,7,8],[\"i\",\"v\",\"b\",\"t\",\"h\"]]]}"),
       invalid},
      {"empty file", text(""), invalid},
  };
  // The whole folder is removed before each case so that a link, folder or FIFO left by one case
  // cannot affect the next. The error_code overload keeps a missing folder from throwing.
  for (const Case& test : cases) {
    std::error_code ignored;
    fs::remove_all(path.parent_path(), ignored);
    test.make();
    auto read = read_state(path);
    if (test.error) {
      ASSERT_FALSE(read.ok()) << test.name;
      EXPECT_EQ(read.error(), *test.error) << test.name;
      // Skipping here keeps the count checks from calling value() on a failed read.
      continue;
    }
    ASSERT_TRUE(read.ok()) << test.name << ": " << read.error();
    EXPECT_EQ(read.value().decisions.size(), test.decisions) << test.name;
    EXPECT_EQ(read.value().pending.has_value(), test.pending) << test.name;
  }
}

// Checks the exact bytes, mode 0600 with no other permission bits, and that no temporary remains
// after success. A second save with pending set then reads back equal, and the earlier decision is
// still first.
TEST_F(InstallerCleanupStateFile, SavingWritesTheCompactFormThroughAPrivateTemporary) {
  CleanupState state;
  remember(state, sample_artifact());
  ASSERT_TRUE(save_state(state_path(), state).ok());
  EXPECT_EQ(slurp(state_path()), with_artifact(R"({"decisions":[@A@],"pending":null})"));
  struct stat status {};
  ASSERT_EQ(::stat(state_path().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_TRUE(temporaries().empty());

  state.pending = sample_artifact("/Volumes/../x.dmg", 7);
  ASSERT_TRUE(save_state(state_path(), state).ok());
  auto read = read_state(state_path());
  ASSERT_TRUE(read.ok());
  ASSERT_TRUE(read.value().pending);
  EXPECT_EQ(*read.value().pending, *state.pending);
  EXPECT_EQ(read.value().decisions.front(), sample_artifact());
}

// Each case saves over an existing file and, on failure, expects the exact error, the old text
// unchanged, and a set number of leftover temporaries. A state that is too large, a path with no
// folder, a folder that cannot be made or an unencodable source leaves none. A write or rename
// made to fail through SaveSteps leaves one.
TEST_F(InstallerCleanupStateFile, EachSaveFailure) {
  // A state whose compact text is exactly `size` bytes: one decision whose
  // source is padded.
  auto state_of_size = [](std::size_t size) {
    CleanupState state;
    state.decisions.push_back(sample_artifact("/"));
    // `base` is the text size when the source is "/". Appending size - base 'p' characters grows
    // the text by exactly that much: if base were 300, a size of 131,072 would add 130,772. This
    // assumes 'p' needs no escaping and size >= base.
    const std::size_t base = support::write_json_compact(to_json(state)).value().size();
    state.decisions.front().source = "/" + std::string(size - base, 'p');
    return state;
  };
  const std::string old_text = R"({"decisions":[]})";
  struct Case {
    const char* name;
    std::function<fs::path(const fs::path&)> target;  // from the normal path
    CleanupState state;
    SaveSteps steps;
    std::optional<std::string> error;
    bool temporary_left = false;
  };
  auto same = [](const fs::path& p) { return p; };
  CleanupState not_utf8;
  not_utf8.pending = sample_artifact("/Users/me/\xFF.dmg");
  const std::vector<Case> cases = {
      {"exactly 131,072 bytes", same, state_of_size(131072), {}, std::nullopt},
      {"131,073 bytes", same, state_of_size(131073), {}, std::string(kStateFull)},
      {"a path without a folder",
       [](const fs::path&) { return fs::path("installer-cleanup.json"); },
       CleanupState{},
       {},
       std::string(kStateNeedsDirectory)},
      {"a folder that cannot be made",
       [](const fs::path& p) {
         // A plain file sits where a folder is needed, so creating "file/sub" fails.
         put(p.parent_path() / "file", "x");
         return p.parent_path() / "file" / "sub" / "installer-cleanup.json";
       },
       CleanupState{},
       {},
       std::string(kStateDirectoryFailed)},
      {"a source that is not UTF-8", same, not_utf8, {}, std::string(kStateUnencodable)},
      {"a failed write", same, CleanupState{}, SaveSteps{[](int, std::string_view) { return false; }, {}},
       std::string(kStateSaveFailed), true},
      {"a failed rename", same, CleanupState{}, SaveSteps{{}, [](const fs::path&, const fs::path&) { return false; }},
       std::string(kStateSaveFailed), true},
  };
  for (const Case& test : cases) {
    std::error_code ignored;
    fs::remove_all(state_path().parent_path(), ignored);
    // The old text is written first so that every failure can be checked to leave the previous
    // file intact.
    put(state_path(), old_text);
    const fs::path target = test.target(state_path());
    auto saved = save_state(target, test.state, test.steps);
    if (!test.error) {
      ASSERT_TRUE(saved.ok()) << test.name << ": " << saved.error();
      // Only the 131,072-byte case succeeds, so this checks that a file of exactly the limit is
      // written and can be read back.
      EXPECT_EQ(fs::file_size(target), 131072u) << test.name;
      EXPECT_TRUE(read_state(target).ok()) << test.name;
      continue;
    }
    ASSERT_FALSE(saved.ok()) << test.name;
    EXPECT_EQ(saved.error(), *test.error) << test.name;
    EXPECT_EQ(slurp(state_path()), old_text) << test.name;
    const auto left = temporaries();
    EXPECT_EQ(left.size(), test.temporary_left ? 1u : 0u) << test.name;
    if (!left.empty()) {
      // ".installer-cleanup-" + a version 4 UUID + ".json"
      EXPECT_EQ(left.front().size(), 19u + 36u + 5u) << left.front();
      EXPECT_EQ(left.front().substr(55), ".json");
      // Index 33 is the fifteenth character of the UUID, the first of its third group after
      // "xxxxxxxx-xxxx-", where the version digit sits.
      EXPECT_EQ(left.front()[19 + 14], '4');
    }
  }
  // A later save chooses a new name and succeeds beside the leftover.
  ASSERT_TRUE(save_state(state_path(), CleanupState{}).ok());
  // The leftover from the failed rename is still there, and the new save chose a different name,
  // so exactly one temporary is counted.
  EXPECT_EQ(temporaries().size(), 1u);
}

}  // namespace
