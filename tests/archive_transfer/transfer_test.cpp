// The backup and CSV file commands: dialogs from a script, the scripted fake
// worker recording what the commands send, and a manual clock for the
// pending imports' lifetime and the bridge's time-outs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archive_backup/transfer.hpp"
#include "commands/arguments.hpp"
#include "commands/router.hpp"
#include "commands/table.hpp"
#include "fakes/scripted_dialogs.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "sidecar/harness.hpp"
#include "support/uuid.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace zadodad;
using archive_backup::Reply;
using support::Json;
using Dialogs = zadodad::testing::ScriptedDialogs;
using Answer = Dialogs::Answer;

// Runs every main-thread job at once, on the posting thread.
class InlineMainThread final : public runtime::MainThreadPort {
 public:
  // Running each job before post returns keeps every main-thread step of a command in call order
  // on the test's thread, so scripted dialog answers are used in the order the command asks for
  // them.
  void post(Job job) override { job(); }
};

// The warning copy as the interface sends it: a title, a message with a {service} placeholder,
// three button labels and a display name for each service key; the CSV argument test passes it
// unchanged as `cloudWarning`.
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

// Reads copy_json through the copy reader and unwraps it, so every test starts from a usable copy
// and breaks one field when it needs an unusable one.
cloud_folder::CloudFolderWarningCopy good_copy() {
  return cloud_folder::read_cloud_folder_warning_copy(copy_json()).value();
}

// Sixty-four hex digits, the one length the preview test accepts; sixty-three and sixty-five are
// refused there.
const std::string kChecksum(64, 'a');
// kBackup and kCsv lie outside any "/Dropbox/" folder, so saving to them shows no warning; kSynced
// lies inside one, so the fixture's synced_service check reports Dropbox and the warning message
// follows the save dialog.
const fs::path kBackup = "/home/someone/Documents/zadodad.backup.json";
const fs::path kCsv = "/home/someone/Documents/zadodad.csv";
const fs::path kSynced = "/home/someone/Dropbox/zadodad.backup.json";

// Dialog answers: a path for a save or open dialog, and a button index for the warning message,
// where button(2) is the third button, the one that gives up.
shell::PathChoice at(const fs::path& path) { return path; }
shell::ButtonChoice button(std::size_t index) { return index; }

// The four keys of a CSV export request; only filter and grouping vary, so the payload checks can
// compare the fixed timezone "Asia/Seoul" and sort "newest".
Json csv_request(Json filter = nullptr, Json grouping = "all") {
  return Json{{"filter", std::move(filter)}, {"timezone", "Asia/Seoul"}, {"sort", "newest"}, {"grouping", grouping}};
}

class FileCommands : public ::testing::Test {
 protected:
  // The bridge is created here rather than at construction, which is why it is an optional; a
  // failed creation stops the test and prints the error key.
  void SetUp() override {
    auto made = sidecar::SidecarManager::create(rt, resources.root(), resources.database(), nullptr);
    ASSERT_TRUE(made.ok()) << made.error().key();
    bridge.emplace(std::move(made).value());
  }

  // Connects the commands to this fixture: the inline main thread, the scripted dialogs, a fixed
  // dialog folder, the runtime's blocking pool and a save-path picker.
  archive_backup::TransferPorts ports() {
    archive_backup::TransferPorts p(*bridge);
    p.main = &main;
    p.dialogs = &dialogs;
    p.dialog_directory = [] { return std::optional<fs::path>("/home/someone/Archive"); };
    p.blocking = &rt.blocking();
    // New save-dialog ports are built on each call, with cloud detection reduced to a substring
    // test: any path containing "/Dropbox/" counts as Dropbox and every other path counts as
    // unsynced.
    p.pick_save_path = [this](cloud_folder::CloudFolderWarningCopy copy, default_folder::SaveDialogSettings settings) {
      default_folder::SaveDialogPorts save;
      save.main = &main;
      save.dialogs = &dialogs;
      save.start_folder = [] { return std::optional<fs::path>("/home/someone/Archive"); };
      save.synced_service = [](const fs::path& path) -> std::optional<cloud_folder::CloudService> {
        if (path.string().find("/Dropbox/") != std::string::npos) return cloud_folder::CloudService::dropbox;
        return std::nullopt;
      };
      save.blocking = &rt.blocking();
      return default_folder::pick_save_path(std::move(save), std::move(copy), std::move(settings));
    };
    return p;
  }

  // The reply's text, or the failure's key.
  static std::string text_of(const Reply& reply) { return reply.ok() ? reply.value().dump() : reply.error(); }

  // Runs the whole command to completion on rt and flattens its reply to text; callers pass an
  // altered copy only to test an unusable one.
  std::string export_backup(cloud_folder::CloudFolderWarningCopy copy = good_copy()) {
    return text_of(sidecar::testing::run(rt, archive_backup::export_archive_backup(ports(), std::move(copy))));
  }
  // Returns the Reply itself so callers can read importId; it shares the fixture's pending store
  // with apply_backup, which is how ids issued here are found later.
  Reply preview_backup() {
    return sidecar::testing::run(rt, archive_backup::preview_archive_backup_import(ports(), pending));
  }
  std::string apply_backup(const std::string& import_id) {
    return text_of(sidecar::testing::run(rt, archive_backup::apply_archive_backup_import(ports(), pending, import_id)));
  }
  // The request goes through read_csv_export_request first, as the command's arguments would, and
  // a request that cannot be read is reported before the command runs.
  std::string export_csv(const std::string& request_id, const Json& request = csv_request(),
                         cloud_folder::CloudFolderWarningCopy copy = good_copy()) {
    auto read = archive_backup::read_csv_export_request(request);
    EXPECT_TRUE(read.ok()) << read.error();
    return text_of(sidecar::testing::run(
        rt, archive_backup::export_archive_csv(ports(), request_id, std::move(read).value(), std::move(copy))));
  }
  // CSV preview takes only the request id; the file comes from the open dialog, so callers script
  // one path first.
  std::string preview_csv(const std::string& request_id) {
    return text_of(sidecar::testing::run(rt, archive_backup::preview_archive_csv_import(ports(), request_id)));
  }

  // The preview's import id, after one successful preview of `path`.
  std::string previewed(const fs::path& path = kBackup) {
    dialogs.script({at(path)});
    Reply reply = preview_backup();
    EXPECT_TRUE(reply.ok()) << text_of(reply);
    // An empty id on failure lets the test go on; applying "" replies importExpired, as a later
    // test shows.
    return reply.ok() ? reply.value().at("importId").get<std::string>() : std::string();
  }

  // Each call sends a raw request to the scripted fake worker under a new "test-request-N" id
  // taken from the counter, so ids never repeat within one test; a failure is recorded and yields
  // an empty Json.
  Json worker(const std::string& operation, const Json& payload) {
    auto reply = sidecar::testing::run(
        rt, bridge->send_request("test-request-" + std::to_string(++test_requests), operation, payload));
    EXPECT_TRUE(reply.ok()) << operation;
    return reply.ok() ? reply.value() : Json();
  }
  // A scripted answer stays in force for later requests of that operation until it is replaced, so
  // one answer_ok serves all eight previews in the tests below.
  void script(const std::string& operation, Json answer) {
    worker("test.script", Json{{operation, std::move(answer)}});
  }
  // Success is sent as {ok: true, result}, and failure as {ok: false, error: {key}}.
  void answer_ok(const std::string& operation, Json result) {
    script(operation, Json{{"ok", true}, {"result", std::move(result)}});
  }
  void answer_failure(const std::string& operation, const std::string& key) {
    script(operation, Json{{"ok", false}, {"error", {{"key", key}}}});
  }
  // {id, payload} of every request of the operation so far.
  Json requests(const std::string& operation) { return worker("test.requests", Json{{"operation", operation}}); }
  // Counts the requests of all five file operations; zero proves that every command stopped before
  // reaching the worker.
  std::size_t file_requests() {
    std::size_t n = 0;
    for (const char* operation : {"archive.export_backup", "archive.preview_backup_import",
                                  "archive.apply_backup_import", "csv.export", "csv.preview_import"}) {
      n += requests(operation).size();
    }
    return n;
  }

  // One clock is shared by the runtime and the pending store, so advancing it moves both the
  // bridge's time-outs and the lifetime of the pending imports.
  std::shared_ptr<runtime::ManualClock> clock = std::make_shared<runtime::ManualClock>();
  runtime::Runtime rt{runtime::RuntimeOptions().with_worker_threads(2).with_blocking_threads(1).with_clock(clock)};
  sidecar::testing::FakeResources resources;
  std::optional<sidecar::SidecarManager> bridge;
  InlineMainThread main;
  Dialogs dialogs;
  // Previewed backup imports live here between preview and apply; each fixture instance starts
  // with an empty store.
  std::shared_ptr<archive_backup::ArchiveBackupRuntime> pending =
      std::make_shared<archive_backup::ArchiveBackupRuntime>(clock);
  // Numbers the fixture's own worker requests.
  int test_requests = 0;
};

// Every case scripts answers that lead its command to give up; each must reply null, show exactly
// the listed dialog kinds and use every scripted answer.
TEST_F(FileCommands, GivingUpRepliesNullAndAsksNoWorker) {
  struct Case {
    const char* what;
    std::vector<Answer> answers;
    std::function<std::string()> command;
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {"backup save dialog cancelled", {shell::PathChoice()}, [&] { return export_backup(); }, {"save"}},
      {"backup warning's third button", {at(kSynced), button(2)}, [&] { return export_backup(); }, {"save", "message"}},
      {"backup open dialog cancelled", {shell::PathChoice()}, [&] { return text_of(preview_backup()); }, {"open"}},
      {"CSV save dialog cancelled", {shell::PathChoice()}, [&] { return export_csv("csv-export-1"); }, {"save"}},
      {"CSV warning's third button",
       {at("/home/someone/Dropbox/zadodad.csv"), button(2)},
       [&] { return export_csv("csv-export-2"); },
       {"save", "message"}},
      {"CSV open dialog cancelled", {shell::PathChoice()}, [&] { return preview_csv("csv-preview-1"); }, {"open"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clearing before each case makes kinds() and answers_left() describe only that case.
    dialogs.clear();
    dialogs.script(c.answers);
    EXPECT_EQ(c.command(), "null");
    EXPECT_EQ(dialogs.kinds(), c.shown);
    EXPECT_EQ(dialogs.answers_left(), 0u);
  }
  // None of the six give-ups sent a file operation to the worker.
  EXPECT_EQ(file_requests(), 0u);
}

TEST_F(FileCommands, AnswersThatCannotBeSentFailWithTheCommandsKey) {
  cloud_folder::CloudFolderWarningCopy unusable = good_copy();
  // Giving cancel the same label as save anyway makes the copy unusable; both exports then reply
  // exportFailed and no dialog has been shown.
  unusable.cancel = unusable.save_anyway;
  // An unusable warning copy fails before any dialog.
  EXPECT_EQ(export_backup(unusable), "archive.error.exportFailed");
  EXPECT_EQ(export_csv("csv-export-1", csv_request(), unusable), "archive.error.exportFailed");
  EXPECT_TRUE(dialogs.shown().empty());

  // A Linux file name is bytes: one that is not UTF-8 would reach the worker
  // with its bytes replaced, naming another file. A relative answer names no
  // file the worker could find.
  for (const fs::path& answer : {fs::path("/home/someone/caf\xE9.json"), fs::path("/home/\xFF\xFE/x.csv"),
                                 fs::path("zadodad.backup.json"), fs::path("")}) {
    // The answers are two names whose bytes are not UTF-8, a relative name and an empty path, and
    // each is tried on all four commands.
    SCOPED_TRACE(answer.string());
    // Each command uses exactly one scripted answer, so the script is refilled before each one.
    dialogs.script({at(answer)});
    EXPECT_EQ(export_backup(), "archive.error.exportFailed");
    dialogs.script({at(answer)});
    EXPECT_EQ(text_of(preview_backup()), "archive.error.importFailed");
    dialogs.script({at(answer)});
    EXPECT_EQ(export_csv("csv-export-2"), "archive.error.exportFailed");
    dialogs.script({at(answer)});
    EXPECT_EQ(preview_csv("csv-preview-2"), "archive.error.importFailed");
  }
  // No command asked for more dialogs than were scripted, and none reached the worker.
  EXPECT_EQ(dialogs.unscripted(), 0u);
  EXPECT_EQ(file_requests(), 0u);
}

TEST_F(FileCommands, TheDialogsShowTheFileTypeAndStartInTheDialogFolder) {
  // Four cancelled dialogs, one for each command, so that only the dialogs' settings are
  // inspected.
  dialogs.script({shell::PathChoice(), shell::PathChoice(), shell::PathChoice(), shell::PathChoice()});
  EXPECT_EQ(export_backup(), "null");
  EXPECT_EQ(text_of(preview_backup()), "null");
  EXPECT_EQ(export_csv("csv-export-1"), "null");
  EXPECT_EQ(preview_csv("csv-preview-1"), "null");
  const auto shown = dialogs.shown();
  ASSERT_EQ(shown.size(), 4u);
  // Save dialogs propose a file name and open dialogs propose none; each title is empty and each
  // dialog starts in the folder that dialog_directory returns.
  const struct {
    const char* kind;
    const char* filter;
    const char* extension;
    const char* file_name;
  } expected[] = {{"save", "Zadodad backup", "json", "zadodad.backup.json"},
                  {"open", "Zadodad backup", "json", ""},
                  {"save", "CSV", "csv", "zadodad.csv"},
                  {"open", "CSV", "csv", ""}};
  for (std::size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(shown[i].kind, expected[i].kind);
    EXPECT_EQ(shown[i].title, "");
    ASSERT_TRUE(shown[i].filter);
    EXPECT_EQ(shown[i].filter->name, expected[i].filter);
    EXPECT_EQ(shown[i].filter->extensions, std::vector<std::string>{expected[i].extension});
    EXPECT_EQ(shown[i].file_name, expected[i].file_name);
    EXPECT_EQ(shown[i].start_folder, fs::path("/home/someone/Archive"));
  }
}

TEST_F(FileCommands, BackupExportSendsThePathUnderANewIdAndRelaysTheWorker) {
  const Json written = {{"path", kSynced.string()},
                        {"files", Json::array({{{"path", kSynced.string()}}})},
                        {"directory", "/home/someone/Dropbox"}};
  // The worker's result is relayed unchanged as the reply text.
  answer_ok("archive.export_backup", written);
  // Saved anyway into a synced folder after choosing another once.
  dialogs.script({at(kSynced), button(0), at(kSynced), button(1)});
  EXPECT_EQ(export_backup(), written.dump());
  dialogs.script({at(kBackup)});
  // A key from the worker passes through unchanged.
  answer_failure("archive.export_backup", "archive.error.exportFailed");
  EXPECT_EQ(export_backup(), "archive.error.exportFailed");

  // The payload holds only the chosen path, and each command sends it under a fresh UUID v4.
  const Json sent = requests("archive.export_backup");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["payload"], (Json{{"path", kSynced.string()}}));
  EXPECT_EQ(sent[1]["payload"], (Json{{"path", kBackup.string()}}));
  for (const Json& request : sent) {
    const std::string id = request["id"].get<std::string>();
    EXPECT_TRUE(support::is_uuid_v4(id)) << id;
    // Equality with the lowercased copy shows that the id has no uppercase hex digits.
    EXPECT_EQ(id, [&] {
      std::string lower = id;
      std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
      return lower;
    }());
  }
  EXPECT_NE(sent[0]["id"], sent[1]["id"]);
}

TEST_F(FileCommands, PreviewKeepsOnlyAValidChecksum) {
  // The refused checksums: wrong lengths, a character that is not hex, values that are not strings
  // and a trailing space.
  const std::vector<std::pair<const char*, Json>> refused = {
      {"63 digits", std::string(63, 'a')},
      {"65 digits", std::string(65, 'a')},
      {"a letter g", std::string(63, 'a') + "g"},
      {"a number", 1234},
      {"null", nullptr},
      {"digits with a space", std::string(63, 'a') + " "},
  };
  for (const auto& [what, checksum] : refused) {
    SCOPED_TRACE(what);
    answer_ok("archive.preview_backup_import", Json{{"checksum", checksum}, {"partCount", 1}});
    dialogs.script({at(kBackup)});
    EXPECT_EQ(text_of(preview_backup()), "archive.error.importFailed");
  }
  // A result that is not an object carrying a checksum fails in the same way.
  for (const Json& result : {Json("not an object"), Json::object(), Json::array({kChecksum})}) {
    answer_ok("archive.preview_backup_import", result);
    dialogs.script({at(kBackup)});
    EXPECT_EQ(text_of(preview_backup()), "archive.error.importFailed") << result.dump();
  }
  // Nothing was stored by them: all eight places are still free.
  answer_ok("archive.preview_backup_import", Json{{"checksum", kChecksum}});
  // The store holds at most eight imports; if a refused preview had stored one, a preview inside
  // this loop would fail its EXPECT.
  for (int i = 0; i < 8; ++i) previewed();

  // The worker's own keys pass through.
  answer_failure("archive.preview_backup_import", "archive.error.importPartsMixed");
  dialogs.script({at(kBackup)});
  EXPECT_EQ(text_of(preview_backup()), "archive.error.importPartsMixed");
}

TEST_F(FileCommands, PreviewRepliesTheImportIdAndTheWorkersResult) {
  // Sixty-four hex digits with uppercase letters are accepted, so the check ignores case.
  const std::string upper = "ABCDEF0123456789" + std::string(48, 'F');
  const Json preview = {{"checksum", upper},
                        {"partCount", 2},
                        {"counts", {{"posts", {{"add", 3}, {"reuse", 1}}}}},
                        {"files", Json::array({"a.json", "a.part2.json"})}};
  answer_ok("archive.preview_backup_import", preview);
  dialogs.script({at(kBackup)});
  Reply reply = preview_backup();
  ASSERT_TRUE(reply.ok()) << reply.error();
  // Exactly these keys, in this order.
  std::vector<std::string> keys;
  // The keys are collected in the order the reply object yields them.
  for (const auto& item : reply.value().items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"importId", "preview"}));
  EXPECT_EQ(Json(reply.value()["preview"]), preview);
  const std::string import_id = reply.value()["importId"].get<std::string>();
  EXPECT_TRUE(support::is_uuid_v4(import_id));
  EXPECT_EQ(import_id.find_first_of("ABCDEF"), std::string::npos);

  const Json sent = requests("archive.preview_backup_import");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["payload"], (Json{{"path", kBackup.string()}}));
  EXPECT_NE(sent[0]["id"], import_id);

  // The checksum goes back in the case it came in, with the stored path.
  const Json applied = {{"added", 3}};
  answer_ok("archive.apply_backup_import", applied);
  EXPECT_EQ(apply_backup(import_id), applied.dump());
  const Json apply = requests("archive.apply_backup_import");
  ASSERT_EQ(apply.size(), 1u);
  // Apply sends the stored checksum with its case unchanged, together with the stored path, under
  // yet another fresh id.
  EXPECT_EQ(apply[0]["payload"], (Json{{"checksum", upper}, {"path", kBackup.string()}}));
  EXPECT_TRUE(support::is_uuid_v4(apply[0]["id"].get<std::string>()));
  EXPECT_NE(apply[0]["id"], sent[0]["id"]);
}

TEST_F(FileCommands, EightPendingImportsAtMostForNineHundredSeconds) {
  answer_ok("archive.preview_backup_import", Json{{"checksum", kChecksum}});
  answer_ok("archive.apply_backup_import", Json{{"added", 0}});
  std::vector<std::string> ids;
  // The previews are ten seconds apart, stored at 0, 10, …, 70 s, so the clock reads 80 s after
  // the loop.
  for (int i = 0; i < 8; ++i) {
    ids.push_back(previewed());
    clock->advance(10s);
  }
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 8u);
  dialogs.script({at(kBackup)});
  // All eight places are taken, so the ninth preview is refused.
  EXPECT_EQ(text_of(preview_backup()), "archive.error.importFailed") << "the ninth";

  // One applied frees a place.
  EXPECT_EQ(apply_backup(ids[0]), R"({"added":0})");
  const std::string ninth = previewed();
  dialogs.script({at(kBackup)});
  // Full again, since eight imports are pending.
  EXPECT_EQ(text_of(preview_backup()), "archive.error.importFailed");

  // 900 s after the second was stored (at 10 s) it has expired and is
  // purged by the next preview; the others, stored later, still count.
  clock->advance(910s - 80s);
  const std::string tenth = previewed();
  dialogs.script({at(kBackup)});
  EXPECT_EQ(text_of(preview_backup()), "archive.error.importFailed");
  // An expired id replies importExpired without a worker request.
  EXPECT_EQ(apply_backup(ids[1]), "archive.error.importExpired");

  // At 970 s every entry of the first round (the last stored at 70 s) has expired.
  clock->advance(60s);
  for (std::size_t i = 2; i < ids.size(); ++i) EXPECT_EQ(apply_backup(ids[i]), "archive.error.importExpired") << i;
  EXPECT_EQ(apply_backup(ninth), R"({"added":0})");
  EXPECT_EQ(apply_backup(tenth), R"({"added":0})");
  // Three applies reached the worker: ids[0], ninth and tenth.
  EXPECT_EQ(requests("archive.apply_backup_import").size(), 3u);
}

TEST_F(FileCommands, AnImportIdWorksOnceWhateverTheWorkerAnswers) {
  answer_ok("archive.preview_backup_import", Json{{"checksum", kChecksum}});
  const std::string failed_once = previewed();
  answer_failure("archive.apply_backup_import", "archive.error.importPartsMissing");
  // A failed apply still uses up its id, so the second try is importExpired.
  EXPECT_EQ(apply_backup(failed_once), "archive.error.importPartsMissing");
  EXPECT_EQ(apply_backup(failed_once), "archive.error.importExpired");

  const std::string old = previewed();
  // `old` is exactly 900 s old after the next advance, and expiry includes that instant.
  clock->advance(899s);
  const std::string fresh = previewed();
  clock->advance(1s);
  EXPECT_EQ(apply_backup(old), "archive.error.importExpired") << "at 900 s";
  EXPECT_EQ(apply_backup(old), "archive.error.importExpired");
  // Ids that were never issued, including the empty one, reply with the same key as expired ones.
  EXPECT_EQ(apply_backup(support::new_uuid_v4()), "archive.error.importExpired") << "never issued";
  EXPECT_EQ(apply_backup(""), "archive.error.importExpired");
  // Looked up exactly as sent.
  std::string upper = fresh;
  // An uppercased copy does not match, because lookup compares the exact string; the failed lookup
  // leaves `fresh` usable.
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  EXPECT_EQ(apply_backup(upper), "archive.error.importExpired");
  answer_ok("archive.apply_backup_import", Json{{"added", 1}});
  EXPECT_EQ(apply_backup(fresh), R"({"added":1})");
  // Only failed_once and fresh reached the worker.
  EXPECT_EQ(requests("archive.apply_backup_import").size(), 2u) << "expired ids reach no worker";
}

TEST_F(FileCommands, CsvRequestsAreReadByTheirFourKeysBeforeAnyDialog) {
  const commands::CommandTable& table = commands::command_table();
  const commands::CommandSpec* spec = table.find("export_archive_csv");
  ASSERT_NE(spec, nullptr);
  const commands::RecordReaders readers = commands::landed_bodies().records();
  // Builds the three arguments the command takes and reads them through the command table; it
  // returns "read" or the error text.
  auto read = [&](Json request) {
    Json args = {{"requestId", "csv-export-1"}, {"request", std::move(request)}, {"cloudWarning", copy_json()}};
    auto read = commands::read_arguments(table, *spec, std::move(args), readers);
    return read.ok() ? std::string("read") : read.error();
  };
  const std::string prefix = "invalid args `request` for command `export_archive_csv`: ";
  Json extra = csv_request();
  extra["columns"] = Json::array({"text"});
  Json missing = csv_request();
  missing.erase("sort");
  // Grouping is read as a string or as a single-key map with a null value, and extra keys are
  // ignored. An array is read positionally as filter, timezone, sort, grouping. Wrong case, extra
  // map keys, wrong types and missing fields are refused, and each message names the field.
  const std::vector<std::pair<Json, std::string>> cases = {
      {csv_request(nullptr, "account"), "read"},
      {csv_request(nullptr, Json{{"account", nullptr}}), "read"},
      {extra, "read"},
      {Json::array({nullptr, "UTC", "oldest", "all"}), "read"},
      {csv_request(nullptr, "ACCOUNT"), prefix + "`grouping`: unknown variant, expected `all` or `account`"},
      {csv_request(nullptr, Json{{"Account", nullptr}}),
       prefix + "`grouping`: unknown variant, expected `all` or `account`"},
      {csv_request(nullptr, Json{{"account", 1}}), prefix + "`grouping`: invalid type: expected unit, found number"},
      {csv_request(nullptr, Json{{"all", nullptr}, {"account", nullptr}}),
       prefix + "`grouping`: expected a map with a single key"},
      {csv_request(nullptr, 1), prefix + "invalid type for `grouping`: expected `all` or `account`, found number"},
      {missing, prefix + "missing field `sort`"},
      {Json{{"timezone", "UTC"}, {"sort", "newest"}, {"grouping", "all"}}, prefix + "missing field `filter`"},
      {[] {
         Json j = csv_request();
         j["timezone"] = 9;
         return j;
       }(),
       prefix + "invalid type for `timezone`: expected a string, found number"},
      {Json::array({nullptr, "UTC", "oldest"}),
       prefix + "invalid length 3, expected struct CsvExportRequest with 4 elements"},
      {Json("all"), prefix + "invalid type: expected struct CsvExportRequest, found string"},
  };
  for (const auto& [request, expected] : cases) EXPECT_EQ(read(request), expected) << request.dump();
}

TEST_F(FileCommands, CsvExportSendsExactlyTheFiveKeysUnderTheInterfacesId) {
  const Json written = {
      {"rows", 2}, {"files", Json::array({{{"path", kCsv.string()}}})}, {"directory", "/home/someone/Documents"}};
  answer_ok("csv.export", written);
  // The extra key "columns" must not appear in the payload, and any JSON value serves as the
  // filter.
  Json extra = csv_request(Json{{"combinator", "and"}, {"children", Json::array()}}, "account");
  extra["columns"] = "ignored";
  const std::vector<std::pair<Json, Json>> cases = {
      {extra, Json{{"combinator", "and"}, {"children", Json::array()}}},
      {csv_request(Json::array({1, "two", nullptr})), Json::array({1, "two", nullptr})},
      {csv_request(nullptr, Json{{"all", nullptr}}), nullptr},
  };
  int n = 0;
  for (const auto& [request, filter] : cases) {
    // Appending n to a 35-character prefix gives a 36-character id shaped like a UUID, and the
    // bridge sends it as given.
    const std::string id = "3f1c2a4e-0b1d-4c55-9a77-1e2f3a4b5c6" + std::to_string(n++);
    dialogs.script({at(kCsv)});
    EXPECT_EQ(export_csv(id, request), written.dump());
    const Json sent = requests("csv.export");
    ASSERT_EQ(sent.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(sent.back()["id"], id);
    // A map grouping is sent as its single key, so {"account": null} becomes "account" and {"all":
    // null} becomes "all".
    const Json grouping =
        request.at("grouping").is_string() ? request.at("grouping") : Json(request.at("grouping").begin().key());
    // The payload has exactly these five keys, with the filter passed through unchanged.
    EXPECT_EQ(sent.back()["payload"], (Json{{"filter", filter},
                                            {"grouping", grouping},
                                            {"path", kCsv.string()},
                                            {"sort", "newest"},
                                            {"timezone", "Asia/Seoul"}}));
  }

  answer_ok("csv.preview_import", Json{{"importId", "staged-1"}, {"validRows", 2}});
  dialogs.script({at(kCsv)});
  // CSV preview sends under the interface's request id, with the file under sourcePath, and relays
  // the worker's result unchanged.
  EXPECT_EQ(preview_csv("csv-preview-0001"), R"({"importId":"staged-1","validRows":2})");
  const Json previewed = requests("csv.preview_import");
  ASSERT_EQ(previewed.size(), 1u);
  EXPECT_EQ(previewed[0]["id"], "csv-preview-0001");
  EXPECT_EQ(previewed[0]["payload"], (Json{{"sourcePath", kCsv.string()}}));
  answer_failure("csv.preview_import", "archive.error.importInvalidRows");
  dialogs.script({at(kCsv)});
  EXPECT_EQ(preview_csv("csv-preview-0002"), "archive.error.importInvalidRows");
}

TEST_F(FileCommands, TheBridgeChecksTheRequestIdAfterTheDialog) {
  answer_ok("csv.export", Json::object());
  answer_ok("csv.preview_import", Json::object());
  // Ids with seven characters, with an underscore and with 81 characters are refused; the dialog
  // is still shown first, so kinds() lists both dialogs and nothing is sent.
  for (const std::string& id : std::vector<std::string>{"1234567", "csv_export_id", std::string(81, 'a')}) {
    SCOPED_TRACE(id);
    dialogs.clear();
    dialogs.script({at(kCsv), at(kCsv)});
    EXPECT_EQ(export_csv(id), "native.error.sidecarProtocol");
    EXPECT_EQ(preview_csv(id), "native.error.sidecarProtocol");
    EXPECT_EQ(dialogs.kinds(), (std::vector<std::string>{"save", "open"}));
  }
  EXPECT_EQ(file_requests(), 0u);
}

TEST_F(FileCommands, AFileOperationWaitsEighteenHundredFiveSecondsThenCancels) {
  // The worker is scripted to stay silent, so the command can only end by timing out.
  script("csv.export", Json{{"silent", true}});
  dialogs.script({at(kCsv)});
  auto waiting = sidecar::testing::start(
      rt, archive_backup::export_archive_csv(
              ports(), "csv-export-slow", archive_backup::read_csv_export_request(csv_request()).value(), good_copy()));
  // Both waits make sure the command's wait on the clock is in place, and its request has reached
  // the worker, before any time is advanced.
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  ASSERT_TRUE(sidecar::testing::eventually([&] { return requests("csv.export").size() == 1; }));
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  // One millisecond short of 1805 s the command is still waiting; one millisecond more and it
  // times out, so the limit is exactly 1805 s.
  clock->advance(1805s - 1ms);
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  clock->advance(1ms);
  ASSERT_EQ(waiting.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(text_of(waiting.get()), "native.error.sidecarTimeout");
  const Json lines = worker("test.received", Json::object());
  // On timing out, the bridge sent exactly one cancel line for the request's own id.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), Json(R"({"version":1,"type":"cancel","id":"csv-export-slow"})")), 1);
}

}  // namespace
