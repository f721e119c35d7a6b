#include "sidecar/task_progress.hpp"

#include "runtime/clock.hpp"
#include "support/json.hpp"

#include <gtest/gtest.h>

#include <functional>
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

class ProgressRecordingSink final : public SidecarEventSink {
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
  std::shared_ptr<ProgressRecordingSink> sink = std::make_shared<ProgressRecordingSink>();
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

TEST(SessionEvents, DiagnosticsAreLimitedAndCountWhatTheyHeldBack) {
  auto clock = std::make_shared<zadodad::runtime::ManualClock>();
  auto sink = std::make_shared<ProgressRecordingSink>();
  std::vector<std::string> lines;
  SessionEvents events(
      sink, [&](std::string_view line) { lines.emplace_back(line); }, clock);
  const std::string dropped = "zadodad: dropped a task progress event outside the contract";
  const std::string undelivered = "zadodad: the webview did not receive a task progress event";
  events.begin(1);
  sink->deliver = false;
  for (int i = 0; i < 1000; ++i) {
    events.forward_task_progress(1, without(sync_report(), "sequence"));
    events.forward_task_progress(1, sync_report());
  }
  EXPECT_EQ(lines, (std::vector<std::string>{dropped, undelivered}));

  clock->advance(kDiagnosticInterval - std::chrono::milliseconds(1));
  events.forward_task_progress(1, without(sync_report(), "sequence"));
  EXPECT_EQ(lines.size(), 2u);
  clock->advance(std::chrono::milliseconds(1));
  events.forward_task_progress(1, without(sync_report(), "sequence"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], dropped + " (1001 times since the last line)");

  // The end of the session writes what is still held back.
  for (int i = 0; i < 5; ++i) events.forward_task_progress(1, without(sync_report(), "sequence"));
  sink->deliver = true;
  events.end(1);
  EXPECT_EQ(lines, (std::vector<std::string>{dropped, undelivered, dropped + " (1001 times since the last line)",
                                             dropped + " (5 times since the last line)",
                                             undelivered + " (999 times since the last line)"}));
}

namespace {

// The application's sink with the main thread played by the test: scheduled
// deliveries wait in `tasks` until run.
struct SinkHarness {
  std::vector<std::pair<std::string, std::string>> emitted;
  std::vector<std::function<void()>> tasks;
  std::vector<std::string> lines;
  bool accept_tasks = true;
  bool emit_ok = true;
  EmitterEventSink sink{[this](std::string_view name, const OrderedJson& payload) {
                          emitted.emplace_back(std::string(name),
                                               zadodad::support::write_json_compact(payload).value());
                          return emit_ok;
                        },
                        [this](std::function<void()> task) {
                          if (!accept_tasks) return false;
                          tasks.push_back(std::move(task));
                          return true;
                        },
                        [this](std::string_view line) { lines.emplace_back(line); }};

  void run_tasks() {
    auto now = std::move(tasks);
    tasks.clear();
    for (auto& task : now) task();
  }
};

TaskProgress report(const std::string& id, std::uint64_t sequence) {
  auto p = *TaskProgress::read(with(with(sync_report(), "id", id), "sequence", sequence));
  return p;
}

std::string sequence_of(const std::string& payload) {
  return std::to_string(Json::parse(payload).at("sequence").get<std::uint64_t>());
}

}  // namespace

TEST(EmitterEventSink, EmitsTheTwoEventsInRecordOrder) {
  SinkHarness h;
  EXPECT_TRUE(h.sink.task_progress(*TaskProgress::read(sync_report())));
  EXPECT_TRUE(h.sink.task_progress_reset(TaskProgressReset{9}));
  EXPECT_TRUE(h.emitted.empty());
  h.run_tasks();
  ASSERT_EQ(h.emitted.size(), 2u);
  EXPECT_EQ(h.emitted[0].first, "task-progress");
  EXPECT_EQ(h.emitted[0].second, R"({"kind":"sync","id":"job-1","phase":"fetching_posts","completed":3,"total":10,)"
                                 R"("partsWritten":null,"errorKey":null,"accountId":"acc_1","sequence":7})");
  EXPECT_EQ(h.emitted[1].first, "task-progress-reset");
  EXPECT_EQ(h.emitted[1].second, R"({"generation":9})");
  EXPECT_TRUE(h.lines.empty());
}

// A worker reporting faster than the main thread delivers costs one waiting
// report per task and one main-thread task in all, and no report of a
// session comes after its reset.
TEST(EmitterEventSink, CoalescesWaitingReportsPerTask) {
  SinkHarness h;
  for (std::uint64_t i = 1; i <= 10'000; ++i) {
    ASSERT_TRUE(h.sink.task_progress(report("job-a", i)));
    ASSERT_TRUE(h.sink.task_progress(report("job-b", i)));
  }
  ASSERT_TRUE(h.sink.task_progress_reset(TaskProgressReset{1}));
  ASSERT_TRUE(h.sink.task_progress(report("job-a", 1)));
  EXPECT_EQ(h.tasks.size(), 1u);
  h.run_tasks();
  std::vector<std::string> got;
  for (const auto& [name, payload] : h.emitted) {
    got.push_back(
        name == "task-progress" ? Json::parse(payload).at("id").get<std::string>() + "@" + sequence_of(payload) : name);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"job-a@10000", "job-b@10000", "task-progress-reset", "job-a@1"}));

  // Delivered: the next report is scheduled anew.
  ASSERT_TRUE(h.sink.task_progress(report("job-a", 2)));
  EXPECT_EQ(h.tasks.size(), 1u);
}

TEST(EmitterEventSink, RefusesWhatCannotWait) {
  SinkHarness h;
  for (std::size_t i = 0; i < kMaxQueuedProgress; ++i) {
    ASSERT_TRUE(h.sink.task_progress(report("job-" + std::to_string(i), 1)));
  }
  // A task of its own beyond the bound is refused; a waiting task still
  // takes a newer report.
  EXPECT_FALSE(h.sink.task_progress(report("job-over", 1)));
  EXPECT_TRUE(h.sink.task_progress(report("job-0", 2)));
  h.run_tasks();
  EXPECT_EQ(h.emitted.size(), kMaxQueuedProgress);
  EXPECT_TRUE(h.sink.task_progress(report("job-over", 1)));
  h.run_tasks();

  // Nothing can be scheduled (the application is ending): refused, and
  // nothing waits for a delivery that will never come.
  h.accept_tasks = false;
  EXPECT_FALSE(h.sink.task_progress(report("job-late", 1)));
  EXPECT_FALSE(h.sink.task_progress_reset(TaskProgressReset{2}));
  h.accept_tasks = true;
  EXPECT_TRUE(h.sink.task_progress(report("job-later", 1)));
  h.run_tasks();
  EXPECT_EQ(Json::parse(h.emitted.back().second).at("id"), "job-later");

  // An emit that fails is noted, as often as the limit allows.
  h.emit_ok = false;
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(h.sink.task_progress(report("job-x", i + 1)));
    h.run_tasks();
  }
  EXPECT_EQ(h.lines, std::vector<std::string>{"zadodad: the webview did not receive a task progress event"});
}
