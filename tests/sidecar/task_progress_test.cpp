#include "sidecar/task_progress.hpp"

#include "support/json.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace zadodad::sidecar;
using zadodad::support::Json;
using zadodad::support::OrderedJson;

namespace {

Json sync_report() {
  return Json{{"kind", "sync"},      {"id", "job-1"},        {"phase", "fetching_posts"},
              {"completed", 3},      {"total", 10},          {"partsWritten", nullptr},
              {"errorKey", nullptr}, {"accountId", "acc_1"}, {"sequence", 7}};
}

Json with(Json report, const std::string& key, Json value) {
  report[key] = std::move(value);
  return report;
}

Json without(Json report, const std::string& key) {
  report.erase(key);
  return report;
}

Json export_report() {
  return Json{{"kind", "csv-export"}, {"id", "export-1"}, {"phase", "writing"}, {"completed", 0}, {"sequence", 1}};
}

class RecordingSink final : public SidecarEventSink {
 public:
  bool task_progress(const TaskProgress& p) override {
    progress.push_back(p);
    return deliver;
  }
  bool task_progress_reset(const TaskProgressReset& r) override {
    resets.push_back(r.generation);
    return deliver;
  }
  std::vector<TaskProgress> progress;
  std::vector<std::uint64_t> resets;
  bool deliver = true;
};

struct Harness {
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::vector<std::string> lines;
  SessionEvents events{sink, [this](std::string_view line) { lines.emplace_back(line); }};
};

}  // namespace

TEST(TaskProgress, ValidationTable) {
  struct Case {
    const char* what;
    Json report;
    bool accepted;
  };
  const std::string id80(80, 'a');
  const std::string key160 = "sync.error." + std::string(149, 'x');
  const Case cases[] = {
      {"a full sync report", sync_report(), true},
      {"optional keys absent", without(without(without(sync_report(), "total"), "partsWritten"), "errorKey"), true},
      {"no account outside imports", export_report(), true},
      {"completed above total passes unchanged", with(sync_report(), "completed", 11), true},
      {"largest unsigned number", with(sync_report(), "sequence", Json(UINT64_MAX)), true},
      // Reading.
      {"an extra key", with(sync_report(), "note", "x"), false},
      {"completed missing", without(sync_report(), "completed"), false},
      {"sequence missing", without(sync_report(), "sequence"), false},
      {"kind missing", without(sync_report(), "kind"), false},
      {"completed negative", with(sync_report(), "completed", -1), false},
      {"completed fractional", with(sync_report(), "completed", 1.5), false},
      {"completed written as a float",
       Json::parse(R"({"kind":"csv-export","id":"e","phase":"writing","completed":1.0,"sequence":1})"), false},
      {"sequence beyond 64 bits",
       Json::parse(R"({"kind":"csv-export","id":"e","phase":"writing","completed":1,"sequence":18446744073709551616})"),
       false},
      {"total as a string", with(sync_report(), "total", "10"), false},
      {"completed null", with(sync_report(), "completed", nullptr), false},
      {"kind as a number", with(sync_report(), "kind", 1), false},
      {"not an object", Json::array({"sync", "job-1"}), false},
      // Kinds and phases.
      {"unknown kind", with(export_report(), "kind", "csv-exports"), false},
      {"phase of another kind", with(export_report(), "phase", "reading"), false},
      {"paused for sync", with(sync_report(), "phase", "paused"), true},
      {"paused outside sync", with(export_report(), "phase", "paused"), false},
      {"building for the search index", with(with(export_report(), "kind", "search-index"), "phase", "building"), true},
      {"building outside the search index", with(with(export_report(), "kind", "bulk-apply"), "phase", "building"),
       false},
      {"bulk apply applying", with(with(export_report(), "kind", "bulk-apply"), "phase", "applying"), true},
      {"backup import reading", with(with(export_report(), "kind", "backup-import"), "phase", "reading"), true},
      {"phase in another case", with(sync_report(), "phase", "Queued"), false},
      // Account ids.
      {"sync without an account", without(with(sync_report(), "phase", "queued"), "accountId"), false},
      {"sync with a null account", with(sync_report(), "accountId", nullptr), false},
      {"sync with an empty account", with(sync_report(), "accountId", ""), false},
      {"sync with an account of 81 bytes", with(sync_report(), "accountId", std::string(81, 'a')), false},
      {"sync with an account holding a dot", with(sync_report(), "accountId", "a.b"), false},
      {"export with an account", with(export_report(), "accountId", "acc_1"), false},
      // Task ids.
      {"id of 80 bytes", with(sync_report(), "id", id80), true},
      {"id of 81 bytes", with(sync_report(), "id", id80 + "a"), false},
      {"empty id", with(sync_report(), "id", ""), false},
      {"id holding a dot", with(sync_report(), "id", "job.1"), false},
      {"id holding a blank", with(sync_report(), "id", "job 1"), false},
      // Error keys.
      {"error key", with(sync_report(), "errorKey", "sync.error.rateLimited"), true},
      {"error key of 160 bytes", with(sync_report(), "errorKey", key160), true},
      {"error key of 161 bytes", with(sync_report(), "errorKey", key160 + "x"), false},
      {"empty error key", with(sync_report(), "errorKey", ""), false},
      {"error key holding a dash", with(sync_report(), "errorKey", "sync.error.rate-limited"), false},
  };
  for (const auto& c : cases) {
    Harness h;
    h.events.begin(4);
    h.events.forward_task_progress(4, c.report);
    if (c.accepted) {
      EXPECT_EQ(h.sink->progress.size(), 1u) << c.what;
      EXPECT_TRUE(h.lines.empty()) << c.what;
    } else {
      EXPECT_TRUE(h.sink->progress.empty()) << c.what;
      EXPECT_EQ(h.lines, std::vector<std::string>{"zadodad: dropped a task progress event outside the contract"})
          << c.what;
    }
  }
}

TEST(TaskProgress, WrittenWithAllNineKeysInOrder) {
  const auto p = TaskProgress::read(export_report());
  ASSERT_TRUE(p);
  EXPECT_EQ(zadodad::support::write_json_compact(p->to_json()).value(),
            R"({"kind":"csv-export","id":"export-1","phase":"writing","completed":0,"total":null,)"
            R"("partsWritten":null,"errorKey":null,"accountId":null,"sequence":1})");

  const auto s = TaskProgress::read(sync_report());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->completed, 3u);
  EXPECT_EQ(s->total, 10u);
  EXPECT_EQ(s->account_id, "acc_1");
  EXPECT_FALSE(s->parts_written);
}

TEST(SessionEvents, OnlyTheCurrentGenerationReports) {
  Harness h;
  h.events.forward_task_progress(1, sync_report());  // nothing current yet
  h.events.begin(1);
  h.events.forward_task_progress(1, sync_report());
  h.events.forward_task_progress(2, sync_report());  // not current: silent
  h.events.end(2);                                   // not current: nothing
  h.events.end(1);
  h.events.end(1);                                   // twice: nothing more
  h.events.forward_task_progress(1, sync_report());  // after its reset: dropped
  h.events.begin(2);
  h.events.forward_task_progress(2, export_report());

  ASSERT_EQ(h.sink->progress.size(), 2u);
  EXPECT_EQ(h.sink->progress[1].kind, "csv-export");
  EXPECT_EQ(h.sink->resets, std::vector<std::uint64_t>{1});
  EXPECT_TRUE(h.lines.empty());
  EXPECT_EQ(h.events.current(), 2u);
}

TEST(SessionEvents, UndeliveredEventsAreReportedOnce) {
  Harness h;
  h.sink->deliver = false;
  h.events.begin(3);
  h.events.forward_task_progress(3, sync_report());
  h.events.end(3);
  EXPECT_EQ(h.lines, (std::vector<std::string>{"zadodad: the webview did not receive a task progress event",
                                               "zadodad: the webview did not receive a task progress reset"}));
}

TEST(SessionEvents, NoSinkIsQuiet) {
  std::vector<std::string> lines;
  SessionEvents events(nullptr, [&](std::string_view l) { lines.emplace_back(l); });
  events.begin(1);
  events.forward_task_progress(1, sync_report());
  events.end(1);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(events.current(), 0u);
}

TEST(EmitterEventSink, EmitsTheTwoEventsInRecordOrder) {
  std::vector<std::pair<std::string, std::string>> emitted;
  EmitterEventSink sink([&](std::string_view name, const OrderedJson& payload) {
    emitted.emplace_back(std::string(name), zadodad::support::write_json_compact(payload).value());
    return name == "task-progress";
  });
  EXPECT_TRUE(sink.task_progress(*TaskProgress::read(sync_report())));
  EXPECT_FALSE(sink.task_progress_reset(TaskProgressReset{9}));
  ASSERT_EQ(emitted.size(), 2u);
  EXPECT_EQ(emitted[0].first, "task-progress");
  EXPECT_EQ(emitted[0].second, R"({"kind":"sync","id":"job-1","phase":"fetching_posts","completed":3,"total":10,)"
                               R"("partsWritten":null,"errorKey":null,"accountId":"acc_1","sequence":7})");
  EXPECT_EQ(emitted[1].first, "task-progress-reset");
  EXPECT_EQ(emitted[1].second, R"({"generation":9})");
}
