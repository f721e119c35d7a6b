// The cloud-folder warning's texts and the exports' save-dialog loop over a
// scripted dialog host.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "default_folder/save_dialog.hpp"
#include "fakes/scripted_dialogs.hpp"
#include "runtime/runtime.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zadodad;
using namespace zadodad::cloud_folder;
using namespace zadodad::default_folder;
using support::Json;

// Checks the cloud-folder warning texts from end to end: reading them from JSON in object or array
// form, the error text a bad record yields, the limits is_usable enforces, and the {service}
// substitution in message_for. The second half drives pick_save_path through run_loop. run_loop
// wires scripted dialog answers, a counting start-folder source and a path-based sync detector
// into SaveDialogPorts, then runs the loop on a one-worker runtime. It also sorts what was shown
// into save and message dialogs. Each loop test then checks the returned path or error, the order
// of dialog kinds and how often each port was called.
Json copy_json() {
  return Json{{"title", "Cloud folder"},
              {"message", "{service} syncs this folder."},
              {"chooseAnother", "Choose another"},
              {"saveAnyway", "Save anyway"},
              {"cancel", "Cancel"},
              {"serviceNames",
               {{"icloudDrive", "iCloud Drive"},
                {"oneDrive", "OneDrive"},
                {"dropbox", "Dropbox"},
                {"googleDrive", "Google Drive"},
                {"other", "a cloud service"}}}};
}

// Every limit and loop test starts from this one usable copy and changes at most one thing.
CloudFolderWarningCopy good_copy() { return read_cloud_folder_warning_copy(copy_json()).value(); }

// Used with a multi-byte character so that counting characters and counting bytes give different
// answers: 80 copies of a three-byte Hangul syllable are 240 bytes.
std::string repeat(const std::string& unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

TEST(WarningCopy, ReadsObjectsAndArrays) {
  // Unknown keys are ignored rather than refused, both at the top level and inside serviceNames.
  Json with_extra = copy_json();
  with_extra["later"] = true;
  with_extra["serviceNames"]["box"] = 1;
  auto read = read_cloud_folder_warning_copy(with_extra);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value().choose_another, "Choose another");
  EXPECT_EQ(read.value().service_names.google_drive, "Google Drive");

  // The array form follows the order title, message, chooseAnother, saveAnyway, cancel,
  // serviceNames, and the names array lists its five services in a fixed order. "C" landing in
  // cancel shows the positions are honoured.
  Json as_array = Json::array({"Cloud folder", "{service}!", "A", "B", "C",
                               Json::array({"iCloud Drive", "OneDrive", "Dropbox", "Google Drive", "other"})});
  auto from_array = read_cloud_folder_warning_copy(as_array);
  ASSERT_TRUE(from_array.ok()) << from_array.error();
  EXPECT_EQ(from_array.value().cancel, "C");
  EXPECT_EQ(from_array.value().service_names.other, "other");
  // The two forms can mix: an array record may carry its service names as an object.
  Json names_as_object = as_array;
  names_as_object[5] = copy_json()["serviceNames"];
  EXPECT_TRUE(read_cloud_folder_warning_copy(names_as_object).ok());
}

TEST(WarningCopy, ReadingErrorsNameTheRecordAndNeverTheValue) {
  // Each broken record changes exactly one thing. "secret-text" appears in none of the expected
  // texts below, which shows that a bad value is never echoed back.
  Json missing = copy_json();
  missing.erase("saveAnyway");
  Json wrong_type = copy_json();
  wrong_type["title"] = 3;
  Json missing_name = copy_json();
  missing_name["serviceNames"].erase("other");
  Json names_wrong = copy_json();
  names_wrong["serviceNames"] = "secret-text";
  // Errors inside serviceNames get a `serviceNames`: prefix ahead of the nested reader's own text.
  // An array of the wrong length reports its own length against the six elements expected.
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json("secret-text"), "invalid type: expected struct CloudFolderWarningCopy, found string"},
      {Json(nullptr), "invalid type: expected struct CloudFolderWarningCopy, found null"},
      {Json::array({"a", "b"}), "invalid length 2, expected struct CloudFolderWarningCopy with 6 elements"},
      {missing, "missing field `saveAnyway`"},
      {wrong_type, "invalid type for `title`: expected a string, found number"},
      {missing_name, "`serviceNames`: missing field `other`"},
      {names_wrong, "`serviceNames`: invalid type: expected struct CloudServiceNames, found string"},
  };
  for (const auto& [value, reason] : cases) {
    auto read = read_cloud_folder_warning_copy(value);
    ASSERT_FALSE(read.ok()) << value.dump();
    EXPECT_EQ(read.error(), reason);
  }
  // The names reader on its own expects five elements, one per service.
  EXPECT_EQ(read_cloud_service_names(Json::array({"a"})).error(),
            "invalid length 1, expected struct CloudServiceNames with 5 elements");
}

TEST(WarningCopy, UsableWithinTheLimitsInScalarValues) {
  struct Case {
    const char* what;
    std::function<void(CloudFolderWarningCopy&)> change;
    bool usable;
  };
  // Lengths are counted in characters: 80 for the title and for each service name, 600 for the
  // message. Spaces are counted, not trimmed, so one space, 79 letters and one space make 81 and
  // fail. Whitespace-only text fails, including the ideographic space U+3000, and so does an empty
  // message. The three button labels must differ pairwise under a case-sensitive comparison, so
  // "cancel" next to "Cancel" passes.
  const std::vector<Case> cases = {
      {"as sent", [](auto&) {}, true},
      {"title of 80", [](auto& c) { c.title = std::string(80, 't'); }, true},
      {"title of 81", [](auto& c) { c.title = std::string(81, 't'); }, false},
      {"title of 80 Korean characters", [](auto& c) { c.title = repeat("폴", 80); }, true},
      {"title of 81 Korean characters", [](auto& c) { c.title = repeat("폴", 81); }, false},
      {"spaces around count", [](auto& c) { c.title = " " + std::string(79, 't') + " "; }, false},
      {"message of 600", [](auto& c) { c.message = std::string(600, 'm'); }, true},
      {"message of 601", [](auto& c) { c.message = std::string(601, 'm'); }, false},
      {"blank title", [](auto& c) { c.title = "   "; }, false},
      {"title of ideographic spaces", [](auto& c) { c.title = "\u3000\u3000"; }, false},
      {"empty message", [](auto& c) { c.message = ""; }, false},
      {"blank label", [](auto& c) { c.cancel = "\t\n"; }, false},
      {"blank service name", [](auto& c) { c.service_names.other = " "; }, false},
      {"service name of 81", [](auto& c) { c.service_names.dropbox = std::string(81, 'd'); }, false},
      {"saveAnyway = cancel", [](auto& c) { c.save_anyway = c.cancel; }, false},
      {"chooseAnother = saveAnyway", [](auto& c) { c.choose_another = c.save_anyway; }, false},
      {"chooseAnother = cancel", [](auto& c) { c.choose_another = c.cancel; }, false},
      {"labels differing in case",
       [](auto& c) {
         c.cancel = "cancel";
         c.save_anyway = "Cancel";
       },
       true},
  };
  for (const Case& c : cases) {
    CloudFolderWarningCopy copy = good_copy();
    c.change(copy);
    EXPECT_EQ(copy.is_usable(), c.usable) << c.what;
  }
}

TEST(WarningCopy, MessageForReplacesEveryPlaceholder) {
  CloudFolderWarningCopy copy = good_copy();
  // Every "{service}" is replaced, not only the first. The match is exact and case-sensitive, so
  // "{Service}" and an unclosed "{service" are left as written.
  copy.message = "{service} keeps it; {service} uploads it.";
  EXPECT_EQ(copy.message_for(CloudService::dropbox), "Dropbox keeps it; Dropbox uploads it.");
  EXPECT_EQ(copy.message_for(CloudService::icloud_drive), "iCloud Drive keeps it; iCloud Drive uploads it.");
  copy.message = "This folder is synced.";
  EXPECT_EQ(copy.message_for(CloudService::one_drive), "This folder is synced.");
  copy.message = "{Service} {service";
  EXPECT_EQ(copy.message_for(CloudService::other), "{Service} {service");
  // Substitution makes a single pass over the message. A name that itself reads "{service}" is
  // inserted as plain text and not expanded again, so the output here equals the input.
  copy.message = "[{service}]";
  copy.service_names.other = "{service}";
  EXPECT_EQ(copy.message_for(CloudService::other), "[{service}]") << "a name is not searched again";
}

// --- The save-dialog loop ---------------------------------------------------

// Runs every main-thread job at once, on the posting thread.
class InlineMainThread final : public runtime::MainThreadPort {
 public:
  // Because the job runs before post returns, anything the loop posts has already finished, and
  // the test needs no main-thread pump.
  void post(Job job) override { job(); }
};

using Dialogs = zadodad::testing::ScriptedDialogs;
using Answer = Dialogs::Answer;

// Only kSynced contains the "/Dropbox/" segment that the detector in run_loop flags; kPlain is the
// unsynced case.
const fs::path kSynced = "/home/someone/Dropbox/zadodad.backup.json";
const fs::path kPlain = "/home/someone/Documents/zadodad.backup.json";

// Holds everything one run of pick_save_path leaves for the assertions, including the shown
// dialogs split by kind and the call counts of the start-folder and detection ports.
struct Loop {
  // This is only a placeholder; run_loop overwrites it with the loop's actual result.
  SavePathResult result = support::fail(SavePathError::unusable_copy);
  std::vector<std::string> log;
  std::vector<Dialogs::Shown> saves;
  std::vector<Dialogs::Shown> messages;
  int start_folder_asked = 0;
  int detections = 0;
};

Loop run_loop(std::vector<Answer> answers, CloudFolderWarningCopy copy = good_copy(),
              SaveDialogSettings settings = kBackupSaveDialog) {
  runtime::Runtime runtime(runtime::RuntimeOptions().with_worker_threads(1).with_blocking_threads(1));
  InlineMainThread main;
  Dialogs dialogs;
  dialogs.script(std::move(answers));
  Loop loop;
  SaveDialogPorts ports;
  ports.main = &main;
  ports.dialogs = &dialogs;
  // Each call returns a new folder (/start/1, /start/2, and so on), so a test can check that every
  // save dialog received a fresh start folder.
  ports.start_folder = [&loop]() -> std::optional<fs::path> {
    return fs::path("/start") / std::to_string(++loop.start_folder_asked);
  };
  // Flags a path as synced when it contains "/Dropbox/", and counts every call so a test can check
  // how often detection ran.
  ports.synced_service = [&loop](const fs::path& path) -> std::optional<CloudService> {
    ++loop.detections;
    if (path.string().find("/Dropbox/") != std::string::npos) return CloudService::dropbox;
    return std::nullopt;
  };
  ports.blocking = &runtime.blocking();
  loop.result = runtime.block_on(pick_save_path(std::move(ports), std::move(copy), std::move(settings)));
  // A dialog shown without a scripted answer fails the test here, so each answer list must cover
  // the whole dialog sequence.
  EXPECT_EQ(dialogs.unscripted(), 0u) << "a dialog without its scripted answer";
  loop.log = dialogs.kinds();
  for (Dialogs::Shown& shown : dialogs.shown()) {
    (shown.kind == "save" ? loop.saves : loop.messages).push_back(std::move(shown));
  }
  return loop;
}

shell::PathChoice at(const fs::path& path) { return path; }
shell::ButtonChoice button(std::size_t index) { return index; }

TEST(PickSavePath, AnswerSequences) {
  struct Case {
    const char* what;
    std::vector<Answer> answers;
    std::optional<fs::path> picked;  // the path, or nothing for "gave up"
    std::vector<std::string> log;
  };
  // Button indices follow the warning's button order: 0 chooses another folder and reopens the
  // save dialog, 1 saves anyway, 2 cancels. A closed warning or an index past the three buttons
  // gives up just as cancel does. Giving up still yields an ok result that holds no path.
  const std::vector<Case> cases = {
      {"cancelled", {shell::PathChoice()}, std::nullopt, {"save"}},
      {"an unsynced folder", {at(kPlain)}, kPlain, {"save"}},
      {"save anyway", {at(kSynced), button(1)}, kSynced, {"save", "message"}},
      {"the third button", {at(kSynced), button(2)}, std::nullopt, {"save", "message"}},
      {"the warning closed", {at(kSynced), shell::ButtonChoice()}, std::nullopt, {"save", "message"}},
      {"another button", {at(kSynced), button(7)}, std::nullopt, {"save", "message"}},
      {"choose another, then an unsynced folder",
       {at(kSynced), button(0), at(kPlain)},
       kPlain,
       {"save", "message", "save"}},
      {"choose another twice, then cancel",
       {at(kSynced), button(0), at(kSynced), button(0), shell::PathChoice()},
       std::nullopt,
       {"save", "message", "save", "message", "save"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loop loop = run_loop(c.answers);
    ASSERT_TRUE(loop.result.ok());
    EXPECT_EQ(loop.result.value(), c.picked);
    EXPECT_EQ(loop.log, c.log);
    // The start folder is asked anew for every save dialog, and the roots
    // after every answered one.
    const auto save_count = static_cast<int>(std::count(c.log.begin(), c.log.end(), "save"));
    EXPECT_EQ(loop.start_folder_asked, save_count);
    for (int i = 0; i < save_count; ++i) {
      EXPECT_EQ(loop.saves[static_cast<std::size_t>(i)].start_folder, fs::path("/start") / std::to_string(i + 1));
    }
    // Detection runs once for each save dialog answered with a path; a run that ends in a
    // cancelled save skips it for that last one. For example, choosing another twice and then
    // cancelling gives three saves minus one, so two detections.
    EXPECT_EQ(loop.detections, save_count - (c.answers.back() == Answer(shell::PathChoice()) ? 1 : 0));
  }
}

TEST(PickSavePath, ShowsTheCallersDialogAndTheWarningTexts) {
  CloudFolderWarningCopy copy = good_copy();
  copy.message = "{service}: {service}";
  // The synced path brings up the warning once, and button 1 accepts it. The message uses the
  // placeholder twice to check that both are replaced in the shown text.
  Loop loop = run_loop({at(kSynced), button(1)}, copy, kCsvSaveDialog);
  ASSERT_EQ(loop.saves.size(), 1u);
  const Dialogs::Shown& save = loop.saves[0];
  // The save dialog's title, file name and filter come from the caller's settings; the CSV
  // settings carry an empty title.
  EXPECT_EQ(save.title, "");
  EXPECT_EQ(save.file_name, "zadodad.csv");
  ASSERT_TRUE(save.filter);
  EXPECT_EQ(save.filter->name, "CSV");
  EXPECT_EQ(save.filter->extensions, std::vector<std::string>{"csv"});

  ASSERT_EQ(loop.messages.size(), 1u);
  const Dialogs::Shown& warning = loop.messages[0];
  EXPECT_EQ(warning.title, "Cloud folder");
  EXPECT_EQ(warning.message, "Dropbox: Dropbox");
  EXPECT_EQ(warning.level, shell::MessageLevel::warning);
  EXPECT_EQ(warning.buttons, (std::vector<std::string>{"Choose another", "Save anyway", "Cancel"}));

  // When no settings are passed, run_loop uses the backup dialog's settings.
  Loop backup = run_loop({shell::PathChoice()});
  EXPECT_EQ(backup.saves[0].file_name, "zadodad.backup.json");
  EXPECT_EQ(backup.saves[0].filter->name, "Zadodad backup");
  EXPECT_EQ(backup.saves[0].filter->extensions, std::vector<std::string>{"json"});
}

TEST(PickSavePath, FailuresShowNothingMore) {
  // Equal labels make the copy unusable, so the loop fails before showing any dialog or asking for
  // a start folder; an empty script therefore suffices.
  CloudFolderWarningCopy unusable = good_copy();
  unusable.save_anyway = unusable.cancel;
  Loop refused = run_loop({}, unusable);
  ASSERT_FALSE(refused.result.ok());
  EXPECT_EQ(refused.result.error(), SavePathError::unusable_copy);
  EXPECT_TRUE(refused.log.empty()) << "no dialog for an unusable copy";
  EXPECT_EQ(refused.start_folder_asked, 0);

  // A chosen path that is not UTF-8 (on Linux a file name is any bytes) or
  // not absolute cannot be handed on; it fails before any detection.
  for (const fs::path& path : {fs::path("/home/someone/Dropbox/caf\xE9.csv"), fs::path("relative.csv")}) {
    Loop loop = run_loop({at(path)});
    ASSERT_FALSE(loop.result.ok());
    EXPECT_EQ(loop.result.error(), SavePathError::not_a_path);
    EXPECT_EQ(loop.log, std::vector<std::string>{"save"});
    EXPECT_EQ(loop.detections, 0);
  }
}

}  // namespace
