// The operation tables compiled in from data/worker-operations.json and the
// task kinds from data/task-kinds.json, and the reading of import-job records.

#include "sidecar/operations.hpp"
#include "sidecar/sync_jobs.hpp"
#include "sidecar/task_kinds.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace zadodad::sidecar;
using zadodad::support::Json;

namespace {

TEST(OperationTable, TheCompiledInListIsWhole) {
  const auto ops = worker_operations();
  ASSERT_EQ(ops.size(), 41u);
  std::set<std::string> names, credentialed, reserved;
  for (const auto& op : ops) {
    names.insert(op.name);
    if (op.credentials) credentialed.insert(op.name);
    if (op.reserved) reserved.insert(op.name);
  }
  EXPECT_EQ(names.size(), 41u) << "a name is listed twice";
  EXPECT_EQ(credentialed,
            (std::set<std::string>{"archive.start_sync", "archive.resume_sync", "archive.video_source",
                                   "archive.refresh_insights", "social.delete_post", "social.get_public_profile",
                                   "social.list_public_profile_posts", "social.search_keywords"}));
  EXPECT_EQ(reserved, (std::set<std::string>{"csv.export", "csv.preview_import", "archive.export_backup",
                                             "archive.preview_backup_import", "archive.apply_backup_import"}));
  EXPECT_EQ(internal_operations().size(), 6u);
  for (const auto& name : internal_operations()) {
    EXPECT_FALSE(allowed_operation(name)) << name;
    EXPECT_TRUE(is_reserved_operation(name)) << name;
  }
}

// allowed, reserved, needs credentials
struct NameCase {
  const char* name;
  bool allowed;
  bool reserved;
  bool credentials;
};

TEST(OperationTable, NamesCompareByteForByte) {
  const NameCase cases[] = {
      {"archive.search", true, false, false},
      {"archive.sync_jobs", true, false, false},
      {"archive.get_insight_history", true, false, false},
      {"archive.disconnect_account", true, false, false},
      {"csv.apply_import", true, false, false},
      {"csv.export", true, true, false},
      {"csv.preview_import", true, true, false},
      {"archive.export_backup", true, true, false},
      {"archive.preview_backup_import", true, true, false},
      {"archive.apply_backup_import", true, true, false},
      {"archive.start_sync", true, false, true},
      {"archive.resume_sync", true, false, true},
      {"archive.pause_sync", true, false, false},
      {"archive.video_source", true, false, true},
      {"archive.refresh_insights", true, false, true},
      {"social.delete_post", true, false, true},
      {"social.get_public_profile", true, false, true},
      {"social.list_public_profile_posts", true, false, true},
      {"social.search_keywords", true, false, true},
      // letter case, a trailing blank, a missing last letter
      {"Archive.search", false, false, false},
      {"archive.start_sync ", false, false, false},
      {"social.search_keyword", false, false, false},
      {"CSV.EXPORT", false, false, false},
      {"csv.export ", false, false, false},
      {"csv.expor", false, false, false},
      // the reserved family: only the prefix with its dot
      {"internal.", false, true, false},
      {"internal.account_context", false, true, false},
      {"internal.anything at all", false, true, false},
      {"internal", false, false, false},
      {"internalx", false, false, false},
      {"internal_account_context", false, false, false},
      {"Internal.account_context", false, false, false},
      {"", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(allowed_operation(c.name), c.allowed) << c.name;
    EXPECT_EQ(is_reserved_operation(c.name), c.reserved) << c.name;
    EXPECT_EQ(requires_provider_credentials(c.name), c.credentials) << c.name;
  }
}

TEST(TaskKinds, PhasesBelongToTheirKind) {
  EXPECT_EQ(task_kinds().size(), 7u);
  EXPECT_TRUE(is_task_phase("sync", "paused"));
  EXPECT_FALSE(is_task_phase("csv-export", "paused"));
  EXPECT_TRUE(is_task_phase("search-index", "building"));
  EXPECT_FALSE(is_task_phase("bulk-apply", "building"));
  EXPECT_FALSE(is_task_phase("Sync", "queued"));
  const std::vector<std::string> sync(sync_phases().begin(), sync_phases().end());
  EXPECT_EQ(sync, (std::vector<std::string>{"queued", "connecting", "fetching_posts", "fetching_insights", "completed",
                                            "paused", "failed"}));
}

Json stored_job(const char* phase) {
  return Json{{"id", "job-1"}, {"accountId", "acc-1"}, {"phase", phase},   {"completed", 3},
              {"total", 10},   {"startedAt", "s"},     {"updatedAt", "u"}, {"error", nullptr}};
}

Json without(Json value, const char* key) {
  value.erase(key);
  return value;
}

Json with(Json value, const char* key, Json member) {
  value[key] = std::move(member);
  return value;
}

TEST(SyncJobSummary, ReadsAndWritesTheEightKeys) {
  const auto read = SyncJobSummary::read(with(stored_job("fetching_posts"), "extra", "dropped"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->to_json().dump(),
            R"({"id":"job-1","accountId":"acc-1","phase":"fetching_posts","completed":3,"total":10,)"
            R"("startedAt":"s","updatedAt":"u","error":null})");

  const auto sparse =
      SyncJobSummary::read(without(without(without(stored_job("paused"), "total"), "startedAt"), "error"));
  ASSERT_TRUE(sparse);
  EXPECT_EQ(sparse->to_json().dump(),
            R"({"id":"job-1","accountId":"acc-1","phase":"paused","completed":3,"total":null,)"
            R"("startedAt":null,"updatedAt":"u","error":null})");
  EXPECT_TRUE(SyncJobSummary::read(with(with(stored_job("queued"), "total", nullptr), "startedAt", nullptr)));
}

TEST(SyncJobSummary, RefusesWhatIsNotAJob) {
  const std::pair<const char*, Json> cases[] = {
      {"no updatedAt", without(stored_job("queued"), "updatedAt")},
      {"no id", without(stored_job("queued"), "id")},
      {"an unknown phase", stored_job("cancelled")},
      {"a phase of another kind", stored_job("writing")},
      {"a negative count", with(stored_job("queued"), "completed", -1)},
      {"a fractional count", with(stored_job("queued"), "completed", 1.5)},
      {"a text total", with(stored_job("queued"), "total", "10")},
      {"a numeric error", with(stored_job("failed"), "error", 3)},
      {"a list", Json::array({stored_job("queued")})},
  };
  for (const auto& [what, value] : cases) EXPECT_FALSE(SyncJobSummary::read(value)) << what;
}

TEST(SyncJobsAreActive, ActivePhasesAndProtocolFailures) {
  struct Case {
    const char* what;
    Json reply;
    std::optional<bool> active;  // none: a protocol failure
  };
  const Case cases[] = {
      {"no jobs", Json::array(), false},
      {"only paused", Json::array({stored_job("paused")}), false},
      {"finished ones", Json::array({stored_job("completed"), stored_job("failed")}), false},
      {"one connecting", Json::array({stored_job("completed"), stored_job("connecting")}), true},
      {"one queued", Json::array({stored_job("queued")}), true},
      {"an object instead of a list", stored_job("queued"), std::nullopt},
      {"an active job then a cancelled one", Json::array({stored_job("queued"), stored_job("cancelled")}),
       std::nullopt},
      {"null", Json(nullptr), std::nullopt},
  };
  for (const auto& c : cases) {
    const auto answer = sync_jobs_are_active(c.reply);
    if (c.active) {
      ASSERT_TRUE(answer.ok()) << c.what;
      EXPECT_EQ(answer.value(), *c.active) << c.what;
    } else {
      ASSERT_FALSE(answer.ok()) << c.what;
      EXPECT_EQ(answer.error().key(), kProtocolKey) << c.what;
    }
  }
}

}  // namespace
