// The bridge against small fake workers: sessions and generations, the
// request path, line limits in both directions, maintenance and shutdown.

#include "harness.hpp"

#include "sidecar/protocol.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace zadodad::sidecar;
using namespace zadodad::sidecar::testing;
using zadodad::support::Json;
namespace rt = zadodad::runtime;
using namespace std::chrono_literals;

namespace {

// Fixture shared by the bridge tests: a two-thread runtime whose clock moves only when a test
// calls advance(), fake resource files, a sink recording session resets and progress, and a bridge
// built at once. Members are destroyed in reverse order, so `bridge` goes before `diagnostics` and
// its mutex (which its callback captures through `this`) and before `runtime`.
class Bridge : public ::testing::Test {
 protected:
  // The bridge exists from the start; tests that need other options replace it with
  // bridge.emplace(make(...)), which destroys the first one and its worker.
  Bridge() { bridge.emplace(make()); }

  // Any diagnostics callback in the passed options is overwritten, so every bridge reports into
  // this fixture. A failed create throws, which fails the test from inside the constructor or the
  // test body.
  SidecarManager make(SidecarOptions options = {}) {
    // The mutex is there because the callback may run on either runtime thread while the test
    // thread reads the vector.
    options.diagnostics = [this](std::string_view line) {
      std::lock_guard lock(diagnostics_mutex);
      diagnostics.emplace_back(line);
    };
    auto made = SidecarManager::create(runtime, resources.root(), resources.database(), sink, std::move(options));
    if (!made.ok()) throw std::runtime_error("bridge not created");
    return std::move(made).value();
  }

  // Runs send_request to completion on the runtime and blocks the test thread until it ends. It
  // takes the path that skips the operation allow-list, which is what lets the test.* operations
  // reach the worker.
  SidecarReply call(const std::string& id, const std::string& operation, Json payload = nullptr) {
    return run(runtime, bridge->send_request(id, operation, std::move(payload)));
  }

  // Returns at once; tests pair it with clock->wait_for_sleepers(n) to know the request has
  // reached its timed wait before they act on the worker.
  std::future<SidecarReply> call_async(const std::string& id, const std::string& operation, Json payload = nullptr) {
    return start(runtime, bridge->send_request(id, operation, std::move(payload)));
  }

  // Every line the current worker has read so far.
  std::vector<std::string> received() {
    // Each probe takes a fresh id from `counter`, so it never collides with a request a test left
    // pending. A failed probe gives an empty list, so the count checks that follow fail instead of
    // throwing.
    auto reply = call("received-" + std::to_string(++counter), "test.received");
    if (!reply.ok()) return {};
    return reply.value().get<std::vector<std::string>>();
  }

  // Gives -1 when the probe fails; tests compare pids to tell whether a new worker process was
  // started.
  int worker_pid() {
    auto reply = call("identity-" + std::to_string(++counter), "test.identity");
    return reply.ok() ? reply.value().at("pid").get<int>() : -1;
  }

  // A zero wait only looks at the state, so it never blocks.
  static bool ready(std::future<SidecarReply>& f) { return f.wait_for(0s) == std::future_status::ready; }

  // The 20 seconds are real time, not the manual clock, so a request that never ends fails the
  // test rather than hanging the suite.
  static SidecarReply get(std::future<SidecarReply>& f) {
    if (f.wait_for(20s) != std::future_status::ready) throw std::runtime_error("request did not end");
    return f.get();
  }

  // A manual clock: time-outs and deadlines fire only when a test calls advance(), so every wait
  // below ends either by a worker event or by an explicit clock move.
  std::shared_ptr<rt::ManualClock> clock = std::make_shared<rt::ManualClock>();
  rt::Runtime runtime{rt::RuntimeOptions().with_worker_threads(2).with_clock(clock)};
  // Provides the resource root, the runtime link, both scripts and the database path that every
  // create() call receives.
  FakeResources resources;
  // One sink lives for the whole test, so resets from every bridge a test builds add up in it.
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::mutex diagnostics_mutex;
  std::vector<std::string> diagnostics;
  // Optional so a test can replace the bridge or drop it with reset().
  std::optional<SidecarManager> bridge;
  // Bumped before each probe id is built, so probe ids never repeat.
  int counter = 0;
};

// Builds ids of an exact length for the 7/8 and 80/81 boundary cases.
std::string padded_id(char fill, std::size_t size) { return std::string(size, fill); }

// [[[…]]] `depth` levels deep, built one level at a time: copying such a
// value would recurse as deep as it is.
Json nested_arrays(std::size_t depth) {
  // The innermost level is an empty array, so depth 1 yields [] and depth 3 yields [[[]]] after
  // two turns of the loop; depth 0 also yields [].
  Json value = Json::array();
  for (std::size_t i = 1; i < depth; ++i) {
    Json outer = Json::array();
    // Each turn moves the value one level down, so building it costs nothing more than the nesting
    // itself.
    outer.push_back(std::move(value));
    value = std::move(outer);
  }
  return value;
}

}  // namespace

// Table-driven: each case either expects an exact result or a failure with a given key, and none
// of them may end the worker's session.
TEST_F(Bridge, RepliesAndWorkerFailures) {
  struct Case {
    const char* operation;
    Json payload;
    std::optional<Json> result;  // nullopt: a failure with `key`
    const char* key;
  };
  // In the echo case the expected object lists its members in another order than the payload, so
  // the check does not depend on member order. An unknown operation and a failure without a key
  // both come back as protocol errors.
  const Case cases[] = {
      {"test.echo", Json{{"b", 1}, {"a", {1, "two", nullptr}}}, Json{{"a", {1, "two", nullptr}}, {"b", 1}}, ""},
      {"test.null", nullptr, Json(nullptr), ""},
      {"test.absent", nullptr, std::nullopt, "native.error.sidecarProtocol"},
      {"test.fail", Json{{"key", "archive.error.notFound"}}, std::nullopt, "archive.error.notFound"},
      {"test.fail_without_key", nullptr, std::nullopt, "native.error.sidecarProtocol"},
  };
  // Numbering the ids keeps each request distinct from the others.
  int n = 0;
  for (const auto& c : cases) {
    const auto reply = call("request-" + std::to_string(++n), c.operation, c.payload);
    if (c.result) {
      // ASSERT stops at the first case that fails unexpectedly, printing its key so the cause is
      // visible.
      ASSERT_TRUE(reply.ok()) << c.operation << " " << error_key(reply);
      EXPECT_EQ(reply.value(), *c.result) << c.operation;
    } else {
      EXPECT_EQ(error_key(reply), c.key) << c.operation;
    }
  }
  // None of these ended the session.
  EXPECT_EQ(bridge->current_generation(), 1u);
  // The sink recorded no reset, so no worker ended during the table.
  EXPECT_TRUE(sink->resets().empty());
}

// Checks what the worker process was started with: the runtime link path (not its target) as
// argv[0], the exact argument order, and an environment that holds only the pass-through variables
// present in the test's own environment.
TEST_F(Bridge, ExactCommandLineAndPassThroughEnvironment) {
  const auto reply = call("identity", "test.identity");
  ASSERT_TRUE(reply.ok()) << error_key(reply);
  const Json& got = reply.value();
  EXPECT_EQ(got.at("argv0"), resources.runtime().string());
  EXPECT_EQ(got.at("args"), Json::array({resources.main_script().string(), "--database", resources.database().string(),
                                         "--database-worker", resources.worker_script().string()}));

  Json expected = Json::object();
  for (const char* name : kPassThroughVariables) {
    // Only variables that are set here are expected; an unset one must be missing from the
    // worker's environment, not present and empty.
    if (const char* value = std::getenv(name)) expected[name] = value;
  }
  if (const char* value = std::getenv(kTestProviderBaseVariable); value && built_with_test_doors()) {
    expected[kTestProviderBaseVariable] = value;
  }
  EXPECT_EQ(got.at("env"), expected);
  // PATH is not passed even though the test process has it.
  EXPECT_FALSE(got.at("env").contains("PATH"));

  // Run under `env -i HOME=/h LANG=C` (a ctest of its own): exactly those two.
  if (std::getenv("ZADODAD_SIDECAR_CLEAN_RUN")) {
    // Under that run the parent environment holds only HOME and LANG, so nothing else may appear.
    EXPECT_EQ(got.at("env"), (Json{{"HOME", "/h"}, {"LANG", "C"}}));
  }
}

// The environment hook reports a value for every name, so the worker's environment shows exactly
// which names the bridge asks for and passes on.
TEST_F(Bridge, OnlyThePassThroughVariablesReachTheWorker) {
  SidecarOptions options;
  options.environment = [](const char* name) -> const char* {
    // Everything is "set" in this core, PATH and unknown names included.
    static std::map<std::string, std::string> values;
    // Guards the map in case lookups come from more than one thread.
    static std::mutex m;
    std::lock_guard lock(m);
    return values.emplace(name, std::string("value of ") + name).first->second.c_str();
  };
  bridge.emplace(make(options));
  const auto reply = call("identity", "test.identity");
  ASSERT_TRUE(reply.ok()) << error_key(reply);
  std::vector<std::string> names;
  for (const auto& [name, value] : reply.value().at("env").items()) {
    names.push_back(name);
    EXPECT_EQ(value, "value of " + name);
  }
  // The full pass-through list plus the provider base, sorted to match the name order that items()
  // gives.
  std::vector<std::string> expected(std::begin(kPassThroughVariables), std::end(kPassThroughVariables));
  // This build has the test doors (the suites need them): the provider base too.
  ASSERT_TRUE(built_with_test_doors());
  expected.push_back(kTestProviderBaseVariable);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);  // items() iterates in sorted order
}

// Calls sidecar_environment directly for each pairing of build kind and whether the base variable
// is set: only a test build with it set passes it on.
TEST(WorkerEnvironment, TheProviderBaseOnlyWithTheTestDoors) {
  const std::string base = "http://127.0.0.1:4321";
  struct Case {
    const char* label;
    bool test_doors;
    bool core_has_base;
    bool passed;
  };
  const Case cases[] = {
      {"release build, base set", false, true, false},
      {"release build, base unset", false, false, false},
      {"test build, base set", true, true, true},
      {"test build, base unset", true, false, false},
  };
  for (const Case& c : cases) {
    // Records every name the hook is asked for, to check which lookups happen at all.
    std::vector<std::string> asked;
    const auto environment = sidecar_environment(
        [&](const char* name) -> const char* {
          asked.emplace_back(name);
          // Apart from the base, only HOME has a value; a null return means unset, so every other
          // name is left out.
          if (std::string_view(name) == kTestProviderBaseVariable) return c.core_has_base ? base.c_str() : nullptr;
          return std::string_view(name) == "HOME" ? "/h" : nullptr;
        },
        c.test_doors);
    // A vector of pairs, so the check also fixes the order: HOME first, then the base.
    std::vector<std::pair<std::string, std::string>> expected{{"HOME", "/h"}};
    if (c.passed) expected.emplace_back(kTestProviderBaseVariable, base);
    EXPECT_EQ(environment, expected) << c.label;
    // A release build does not even look the name up.
    const bool read = std::find(asked.begin(), asked.end(), kTestProviderBaseVariable) != asked.end();
    EXPECT_EQ(read, c.test_doors) << c.label;
  }
}

// Creation must be refused with `unavailable` when any one of the runtime link, the main script or
// the worker script is missing; each case uses fresh resources so only one file is gone.
TEST_F(Bridge, MissingFilesRefuseConstruction) {
  // Each of the three files in turn (the runtime link itself, never its target).
  using Pick = std::filesystem::path (FakeResources::*)() const;
  // A pointer to a FakeResources member lets one loop pick each of the three paths in turn.
  for (Pick pick : {&FakeResources::runtime, &FakeResources::main_script, &FakeResources::worker_script}) {
    FakeResources fresh;
    const auto target = (fresh.*pick)();
    // Makes sure the path lies under the fresh root's resources directory, so the removal touches
    // only that fixture's files.
    ASSERT_EQ(target.lexically_relative(fresh.root()).begin()->string(), "resources");
    std::filesystem::remove(target);
    const auto made = SidecarManager::create(runtime, fresh.root(), fresh.database(), sink);
    ASSERT_FALSE(made.ok()) << target;
    EXPECT_EQ(made.error(), SidecarError::unavailable());
  }
  // A directory where a file belongs, and no resource directory at all.
  {
    FakeResources fresh;
    std::filesystem::remove(fresh.worker_script());
    // The worker script's path now names a directory, which must also refuse creation.
    std::filesystem::create_directory(fresh.worker_script());
    EXPECT_FALSE(SidecarManager::create(runtime, fresh.root(), fresh.database(), sink).ok());
  }
  // No resource root at all.
  EXPECT_FALSE(SidecarManager::create(runtime, std::nullopt, resources.database(), sink).ok());
  // The database need not exist.
  EXPECT_TRUE(SidecarManager::create(runtime, resources.root(), resources.root() / "nowhere" / "db", sink).ok());
}

// A spawn that fails still takes a generation number: after the failed attempt the current
// generation reads 0, and the next worker is 2, not 1.
TEST_F(Bridge, AFailedSpawnStillUsesAGeneration) {
  // A runtime that cannot be executed.
  // The link goes first, so the new file never writes through it.
  ASSERT_TRUE(std::filesystem::remove(resources.runtime()));
  // symlink_status looks at the link itself, so this also rules out a dangling link left behind.
  ASSERT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(resources.runtime())));
  // A plain text file with mode 0644 cannot be executed, so starting the worker fails.
  std::ofstream(resources.runtime()) << "not a program\n";
  ::chmod(resources.runtime().c_str(), 0644);

  EXPECT_EQ(error_key(call("first-try", "test.echo")), "native.error.sidecarUnavailable");
  EXPECT_EQ(bridge->current_generation(), 0u);

  std::filesystem::remove(resources.runtime());
  std::filesystem::create_symlink(node_executable(), resources.runtime());
  ASSERT_TRUE(call("second-try", "test.echo").ok());
  // 2, not 1: the failed attempt took generation 1.
  EXPECT_EQ(bridge->current_generation(), 2u);

  // Its end is reported with its number, and the next worker is 3.
  EXPECT_EQ(error_key(call("crashing", "test.silent", Json{{"crash", true}})), "native.error.sidecarUnavailable");
  // Resets reach the sink asynchronously, so the test waits for one before it checks the number.
  ASSERT_TRUE(sink->wait_until([](auto&, auto& resets) { return !resets.empty(); }));
  EXPECT_EQ(sink->resets(), std::vector<std::uint64_t>{2});
  ASSERT_TRUE(call("third-try", "test.echo").ok());
  EXPECT_EQ(bridge->current_generation(), 3u);
}

// Four requests are started before any worker exists; all must be answered by the same pid, with
// the generation still at 1, so only one process was spawned.
TEST_F(Bridge, ConcurrentFirstRequestsStartOneWorker) {
  std::vector<std::future<SidecarReply>> replies;
  for (int i = 0; i < 4; ++i) replies.push_back(call_async("together-" + std::to_string(i), "test.identity"));
  std::vector<int> pids;
  for (auto& f : replies) {
    auto reply = get(f);
    ASSERT_TRUE(reply.ok()) << error_key(reply);
    pids.push_back(reply.value().at("pid").get<int>());
  }
  // Each pid is compared with the first.
  EXPECT_TRUE(std::all_of(pids.begin(), pids.end(), [&](int p) { return p == pids[0]; }));
  EXPECT_EQ(bridge->current_generation(), 1u);
}

// Two requests wait silently, then a third makes the worker crash; all three fail with Unavailable
// at once, and the dead worker is replaced only on demand.
TEST_F(Bridge, AWorkerCrashFailsEveryWaitingRequestAtOnce) {
  const int first_pid = worker_pid();
  auto a = call_async("waiting-a", "test.silent");
  auto b = call_async("waiting-b", "test.silent");
  // Both waiting requests have reached their time-out waits, so they are pending with this worker
  // when it dies.
  ASSERT_TRUE(clock->wait_for_sleepers(2));
  auto c = call_async("waiting-c", "test.silent", Json{{"crash", true}});

  // No clock movement: nobody waits out a time-out.
  for (auto* f : {&a, &b, &c}) EXPECT_EQ(error_key(get(*f)), "native.error.sidecarUnavailable");
  ASSERT_TRUE(sink->wait_until([](auto&, auto& resets) { return !resets.empty(); }));
  EXPECT_EQ(sink->resets(), std::vector<std::uint64_t>{1});

  // Nothing restarts it until the next request, which gets generation 2.
  EXPECT_TRUE(eventually([&] { return !process_exists(first_pid); }));
  // With no live worker the current generation reads 0 until a request starts one.
  EXPECT_EQ(bridge->current_generation(), 0u);
  EXPECT_NE(worker_pid(), first_pid);
  EXPECT_EQ(bridge->current_generation(), 2u);
  // Starting generation 2 adds no reset; only the crash was reported.
  EXPECT_EQ(sink->resets(), std::vector<std::uint64_t>{1});
  // The crashed child was reaped as well, not left as a zombie.
  EXPECT_TRUE(zombie_children().empty());
}

// The fake closes its own input, so the bridge's next write to it fails; that failure ends the
// worker and fails the request that was already waiting.
TEST_F(Bridge, AFailedWriteEndsTheWorkerAndFailsItsOtherRequests) {
  const int pid = worker_pid();
  auto waiting = call_async("waiting-for-worker", "test.silent");
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  ASSERT_TRUE(call("close-input", "test.close_input").ok());

  EXPECT_EQ(error_key(call("write-fails", "test.echo")), "native.error.sidecarUnavailable");
  // The other request fails at once; the clock never moves.
  EXPECT_EQ(error_key(get(waiting)), "native.error.sidecarUnavailable");
  EXPECT_TRUE(eventually([&] { return !process_exists(pid); }));
  ASSERT_TRUE(sink->wait_until([](auto&, auto& resets) { return !resets.empty(); }));
  EXPECT_EQ(sink->resets(), std::vector<std::uint64_t>{1});
  EXPECT_NE(worker_pid(), pid);
  EXPECT_EQ(bridge->current_generation(), 2u);
}

// A caller aborted while its request is pending removes that request, so the same id is accepted
// again at once instead of being refused as a duplicate.
TEST_F(Bridge, ARequestWhoseCallerGoesAwayFreesItsId) {
  auto task = runtime.spawn([](SidecarManager b) -> rt::Awaitable<void> {
    (void)co_await b.send_request("abandoned-1", "test.silent", nullptr);
  }(*bridge));
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  // The task is aborted while it sits in its time-out wait.
  task.abort();
  ASSERT_TRUE(eventually([&] { return task.is_finished(); }));
  EXPECT_EQ(call("abandoned-1", "test.echo", "reused").value(), "reused");
}

// The fake stops reading, a 512 KiB request stalls part way through its write, and its caller is
// aborted; the bridge must still finish the line, so the worker reads it exactly once and the
// session survives with the same pid and generation.
TEST_F(Bridge, ALineIsWrittenWholeEvenWhenItsCallerGoesAway) {
  const int pid = worker_pid();
  ASSERT_TRUE(call("pause-input", "test.pause_input").ok());

  // A line far longer than the pipe holds: its write stalls part way.
  const std::string big(512 * 1024, 'x');
  auto task = runtime.spawn([](SidecarManager b, std::string payload) -> rt::Awaitable<void> {
    (void)co_await b.send_request("long-line-1", "test.line_size", Json(std::move(payload)));
  }(*bridge, big));

  // The worker's input pipe, opened through /proc only to see how full it is.
  const std::string input = "/proc/" + std::to_string(pid) + "/fd/0";
  // A second read end on the worker's input pipe, used only for FIONREAD and never read from;
  // O_NONBLOCK keeps the open from blocking, and O_CLOEXEC keeps it out of any process spawned
  // later.
  const int probe = ::open(input.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  // F_GETPIPE_SZ gives the pipe's capacity in bytes.
  const int capacity = ::fcntl(probe, F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  // Once the queued bytes equal the capacity the pipe is full, so the long write is stalled
  // mid-line.
  EXPECT_TRUE(eventually([&] {
    int queued = 0;
    return ::ioctl(probe, FIONREAD, &queued) == 0 && queued == capacity;
  }));
  ::close(probe);

  // The abort comes while the write is stalled; SIGUSR2 then lets the paused fake read again.
  task.abort();
  ASSERT_EQ(::kill(pid, SIGUSR2), 0);
  ASSERT_TRUE(eventually([&] { return task.is_finished(); }));

  // The worker read the long line whole, and the next line after it.
  const std::string frame = encode_request_frame("long-line-1", "test.line_size", Json(big)).value();
  const auto lines = received();
  // Exactly one match: the line arrived neither cut short nor repeated.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), frame.substr(0, frame.size() - 1)), 1);
  EXPECT_EQ(worker_pid(), pid);
  EXPECT_EQ(bridge->current_generation(), 1u);
}

// Each allow-listed operation has its own limit, counted from the write. Just short of it the
// request is still pending; at it, the request fails with sidecarTimeout, one cancel frame is
// written, a late answer is ignored, and the id becomes free again.
TEST_F(Bridge, TimeOutsRunFromTheWriteAndSendACancelFrame) {
  struct Case {
    const char* operation;
    std::chrono::seconds limit;
  };
  const Case cases[] = {{"archive.search", 125s}, {"archive.apply_bulk_update", 305s}, {"csv.export", 1805s}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "timing-" + std::to_string(++n);
    auto f = start(runtime, bridge->request(id, c.operation, Json{{"silent", true}}));
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    // One millisecond short of the limit.
    clock->advance(c.limit - 1ms);
    // A full round trip later it is still waiting.
    ASSERT_TRUE(call("between-" + std::to_string(n), "test.echo").ok());
    EXPECT_FALSE(ready(f)) << c.operation;

    clock->advance(1ms);
    EXPECT_EQ(error_key(get(f)), "native.error.sidecarTimeout") << c.operation;
    const auto lines = received();
    // The exact text of the cancel frame, member order included.
    const std::string cancel = R"({"version":1,"type":"cancel","id":")" + id + R"("})";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), cancel), 1) << c.operation;

    // A late answer finds nothing waiting; the id is free again.
    const auto late = call("late-answer-" + std::to_string(n), "test.late", Json{{"answer", id}});
    ASSERT_TRUE(late.ok()) << error_key(late);
    EXPECT_EQ(call(id, "test.echo", "again").value(), "again");
  }
  EXPECT_EQ(bridge->current_generation(), 1u);
}

// The standard time-out can be set through the options; a silent request then fails once 10 ms
// have passed on the manual clock.
TEST_F(Bridge, ShortenedTimeOutsAreInjectable) {
  SidecarOptions options;
  options.timeouts.standard = 10ms;
  bridge.emplace(make(options));
  auto f = call_async("short-wait", "test.silent");
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  clock->advance(10ms);
  EXPECT_EQ(error_key(get(f)), "native.error.sidecarTimeout");
}

// Cancelling an id that is not pending, or an invalid one, writes nothing; cancelling a pending
// request writes one frame but does not end it, so it still ends with the worker's answer.
TEST_F(Bridge, CancelWritesAFrameOnlyForAPendingRequest) {
  ASSERT_TRUE(call("warm-up-1", "test.echo").ok());
  run(runtime, bridge->cancel("not-pending-1"));
  run(runtime, bridge->cancel("bad_id"));

  auto f = call_async("to-cancel-1", "test.silent");
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  run(runtime, bridge->cancel("to-cancel-1"));
  const auto lines = received();
  // One cancel line in total: the two earlier cancels wrote nothing.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find(R"("type":"cancel")") != std::string::npos; }),
            1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), R"({"version":1,"type":"cancel","id":"to-cancel-1"})"), 1);

  // The request still ends by the worker's answer.
  EXPECT_FALSE(ready(f));
  ASSERT_TRUE(call("answer-it", "test.late", Json{{"answer", "to-cancel-1"}}).ok());
  EXPECT_EQ(get(f).value(), "late");
}

// request() checks the id (8 to 80 characters; underscores and spaces refused) and then the
// operation allow-list, which leaves out internal and test operations as well as near-misses like
// archive.searchx. Every failed check comes before any worker is started.
TEST_F(Bridge, RequestChecksComeFirstAndInOrder) {
  struct Case {
    std::string id;
    const char* operation;
    const char* key;
  };
  const Case cases[] = {
      {padded_id('a', 7), "archive.search", "native.error.sidecarProtocol"},
      {padded_id('a', 81), "archive.search", "native.error.sidecarProtocol"},
      {"has_underscore", "archive.search", "native.error.sidecarProtocol"},
      {"has space", "archive.search", "native.error.sidecarProtocol"},
      {"valid-id-1", "internal.account_context", "native.error.sidecarProtocol"},
      {"valid-id-2", "archive.searchx", "native.error.sidecarProtocol"},
      {"valid-id-3", "test.echo", "native.error.sidecarProtocol"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_key(run(runtime, bridge->request(c.id, c.operation, nullptr))), c.key) << c.id;
  }
  // Nothing was started for them.
  EXPECT_EQ(bridge->current_generation(), 0u);

  // 8 and 80 allowed characters pass; the worker answers the unknown
  // operation itself.
  for (const auto& id : {padded_id('b', 8), padded_id('C', 80)}) {
    EXPECT_EQ(error_key(run(runtime, bridge->request(id, "archive.search", nullptr))), "native.error.sidecarProtocol");
  }
  EXPECT_EQ(bridge->current_generation(), 1u);

  // So does send_request, which skips the allow-list only: an id the worker
  // cannot answer would leave its caller waiting out the whole time-out.
  for (const auto& id : {padded_id('a', 7), padded_id('a', 81), std::string("with_underscore")}) {
    // The generation stays 1: none of these reached the worker.
    EXPECT_EQ(error_key(call(id, "internal.account_tokens")), "native.error.sidecarProtocol") << id;
  }
  EXPECT_EQ(bridge->current_generation(), 1u);

  // The typed internal operations check the id too, and skip the allow-list.
  for (const auto& id : {padded_id('a', 7), std::string("with_underscore")}) {
    // account_context, sync_context and set_account_status take the same id check.
    EXPECT_EQ(error_key(run(runtime, bridge->account_context(id, "acc"))), "native.error.sidecarProtocol");
    EXPECT_EQ(error_key(run(runtime, bridge->sync_context(id, "job"))), "native.error.sidecarProtocol");
    EXPECT_EQ(error_key(run(runtime, bridge->set_account_status(id, "acc", "limited"))),
              "native.error.sidecarProtocol");
  }
}

// Each typed operation writes its exact frame: member order, the payload member names, and
// set_account_status going out as internal.account_status. The replies are ignored; only the lines
// the worker read are checked.
TEST_F(Bridge, TypedInternalOperationsSendTheirFrames) {
  ASSERT_TRUE(call("warm-up-2", "test.echo").ok());
  (void)run(runtime, bridge->account_context("context-1", "acc_1"));
  (void)run(runtime, bridge->sync_context("context-2", "job-1"));
  (void)run(runtime, bridge->set_account_status("context-3", "acc_1", "needs_reconnect"));
  const auto lines = received();
  for (
      const char* frame :
      {R"({"version":1,"id":"context-1","operation":"internal.account_context","payload":{"accountId":"acc_1"}})",
       R"({"version":1,"id":"context-2","operation":"internal.sync_context","payload":{"jobId":"job-1"}})",
       R"({"version":1,"id":"context-3","operation":"internal.account_status","payload":{"accountId":"acc_1","status":"needs_reconnect"}})"}) {
    EXPECT_EQ(std::count(lines.begin(), lines.end(), frame), 1) << frame;
  }
}

TEST_F(Bridge, IncomingLineLimitCountsTheLineFeed) {
  // The fake replies with a line of the asked size. The envelope with an empty result is 52 bytes,
  // so with the line feed the result string holds kMaxLineBytes - 53 characters.
  const auto fits = call("size-fits", "test.reply_of_size", Json{{"size", kMaxLineBytes}});
  ASSERT_TRUE(fits.ok()) << error_key(fits);
  EXPECT_EQ(fits.value().get<std::string>().size() +
                std::string(R"({"version":1,"id":"size-fits","ok":true,"result":""})").size() + 1,
            kMaxLineBytes);
  EXPECT_EQ(bridge->current_generation(), 1u);

  // One byte over the limit: the reader ends the session, the request fails with Unavailable, and
  // the next request starts generation 2.
  EXPECT_EQ(error_key(call("size-over", "test.reply_of_size", Json{{"size", kMaxLineBytes + 1}})),
            "native.error.sidecarUnavailable");
  ASSERT_TRUE(sink->wait_until([](auto&, auto& resets) { return !resets.empty(); }));
  ASSERT_TRUE(call("after-over", "test.echo").ok());
  EXPECT_EQ(bridge->current_generation(), 2u);
}

TEST_F(Bridge, OutgoingFrameLimitExcludesTheLineFeed) {
  // The frame's JSON text without the payload string's content.
  const auto frame_size = [](const std::string& id, std::size_t content) {
    return encode_request_frame(id, "test.line_size", Json(std::string(content, 'x'))).value().size() - 1;
  };
  const std::string id = "size-out1";
  const std::size_t base = frame_size(id, 0);

  // Too large: refused before any worker is started.
  const auto over = call(id, "test.line_size", Json(std::string(kMaxLineBytes + 1 - base, 'x')));
  EXPECT_EQ(error_key(over), "native.error.sidecarRequestTooLarge");
  EXPECT_EQ(bridge->current_generation(), 0u);

  const auto at = call(id, "test.line_size", Json(std::string(kMaxLineBytes - base, 'x')));
  ASSERT_TRUE(at.ok()) << error_key(at);
  // The fake reports the length of the line it read, which equals the limit exactly.
  EXPECT_EQ(at.value(), kMaxLineBytes);
}

TEST_F(Bridge, APayloadNestedDeeperThanTheProtocolAllowsIsNeverWritten) {
  // Refused before a worker is even started, through both entries.
  for (const std::size_t depth : {kMaxJsonDepth + 1, std::size_t{100'000}}) {
    EXPECT_EQ(error_key(call("too-deep-" + std::to_string(depth), "test.line_size", nested_arrays(depth))),
              "native.error.sidecarProtocol")
        << depth;
    EXPECT_EQ(error_key(run(runtime, bridge->request("too-deep-request", "archive.search", nested_arrays(depth)))),
              "native.error.sidecarProtocol")
        << depth;
  }
  EXPECT_EQ(bridge->current_generation(), 0u);

  // At the limit the line goes out; the refused ones never reached the worker.
  const auto at_limit = call("deep-enough", "test.line_size", nested_arrays(kMaxJsonDepth));
  ASSERT_TRUE(at_limit.ok()) << error_key(at_limit);
  EXPECT_EQ(error_key(call("too-deep-again", "test.line_size", nested_arrays(kMaxJsonDepth + 1))),
            "native.error.sidecarProtocol");
  const auto lines = received();
  // Only two lines reached this worker, the at-limit request first; neither too-deep request is
  // among them.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(R"("id":"deep-enough")"), std::string::npos);
  EXPECT_EQ(bridge->current_generation(), 1u);
}

// A second request with an id still pending is refused with a protocol error, and the first one
// still gets its own answer.
TEST_F(Bridge, ADuplicatePendingIdIsRefusedWithoutDisturbingTheFirst) {
  auto first = call_async("same-id-1", "test.silent");
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  EXPECT_EQ(error_key(call("same-id-1", "test.echo")), "native.error.sidecarProtocol");
  ASSERT_TRUE(call("release-1", "test.late", Json{{"answer", "same-id-1"}}).ok());
  EXPECT_EQ(get(first).value(), "late");
}

// The fake writes each raw text to its output. Unknown ids, CR LF endings, unknown members and
// progress events that do not match the contract are tolerated; malformed lines, other versions or
// events, bad response ids and repeated members end the session.
TEST_F(Bridge, LinesThatEndTheSessionAndLinesThatDoNot) {
  struct Case {
    const char* what;
    std::string text;
    bool ends_session;
  };
  const Case cases[] = {
      {"a response for an id never sent",
       R"({"version":1,"id":"never-sent","ok":true,"result":1})"
       "\n",
       false},
      {"a line ending in CR LF",
       R"({"version":1,"id":"never-sent","ok":true,"result":1})"
       "\r\n",
       false},
      {"an unknown member",
       R"({"version":1,"id":"never-sent","ok":true,"result":1,"extra":{}})"
       "\n",
       false},
      {"a valid progress event",
       R"({"version":1,"type":"event","event":"task-progress","payload":{"kind":"search-index","id":"ix","phase":"building","completed":1,"sequence":1}})"
       "\n",
       false},
      {"a progress event outside the contract",
       R"({"version":1,"type":"event","event":"task-progress","payload":{"kind":"search-index","id":"ix"}})"
       "\n",
       false},
      {"an empty line", "\n", true},
      {"plain text", "hello\n", true},
      {"two objects on a line",
       R"({"version":1,"id":"never-sent","ok":true,"result":1}{})"
       "\n",
       true},
      {"a progress event of version 2",
       R"({"version":2,"type":"event","event":"task-progress","payload":{}})"
       "\n",
       true},
      {"another event",
       R"({"version":1,"type":"event","event":"hello","payload":{}})"
       "\n",
       true},
      {"a response id of 7 characters",
       R"({"version":1,"id":"abcdefg","ok":true,"result":1})"
       "\n",
       true},
      {"a response id with an underscore",
       R"({"version":1,"id":"abc_defgh","ok":true,"result":1})"
       "\n",
       true},
      {"a repeated member",
       R"({"version":1,"id":"never-sent","ok":true,"ok":true,"result":1})"
       "\n",
       true},
  };
  std::uint64_t generation = 0;
  int n = 0;
  for (const auto& c : cases) {
    // A round trip first makes sure a live worker exists, starting a new one after a case that
    // ended the previous session, so `generation` is the worker that will read the line.
    ASSERT_TRUE(call("before-" + std::to_string(++n), "test.echo").ok());
    generation = bridge->current_generation();
    const auto resets_before = sink->resets().size();
    // The write request's own reply: it fails with the session, or succeeds when the line is
    // tolerated.
    const auto reply = call("raw-line-" + std::to_string(n), "test.write", Json{{"text", c.text}});
    if (c.ends_session) {
      EXPECT_EQ(error_key(reply), "native.error.sidecarUnavailable") << c.what;
      ASSERT_TRUE(sink->wait_until([&](auto&, auto& resets) { return resets.size() == resets_before + 1; })) << c.what;
      // The reset carries the number of the worker that sent the bad line.
      EXPECT_EQ(sink->resets().back(), generation) << c.what;
      ASSERT_TRUE(call("after-line-" + std::to_string(n), "test.echo").ok());
      EXPECT_EQ(bridge->current_generation(), generation + 1) << c.what;
    } else {
      EXPECT_EQ(error_key(reply), "(ok)") << c.what;
      EXPECT_EQ(bridge->current_generation(), generation) << c.what;
    }
  }
  // Only the valid progress event reached the sink; the one outside the contract left exactly one
  // diagnostic line and nothing else.
  ASSERT_EQ(sink->progress().size(), 1u);
  EXPECT_EQ(sink->progress()[0].kind, "search-index");
  EXPECT_EQ(diagnostics, std::vector<std::string>{"zadodad: dropped a task progress event outside the contract"});
  EXPECT_TRUE(eventually([] { return zombie_children().empty(); }));
}

TEST_F(Bridge, RequestsRacingAnEndingSessionNeverHang) {
  // Requests that arrive while the reader stops on a bad line either fail
  // with Unavailable or reach the next worker; none is left waiting on the
  // dying one (the clock never moves, so such a request would never end).
  for (int round = 0; round < 30; ++round) {
    // thenSilent keeps the fake from answering, so this request ends only because the session
    // does.
    auto bad = call_async("bad-line-" + std::to_string(round), "test.write",
                          Json{{"text", "garbage\n"}, {"thenSilent", true}});
    std::vector<std::future<SidecarReply>> racing;
    for (int i = 0; i < 8; ++i)
      racing.push_back(call_async("race-" + std::to_string(round) + "-" + std::to_string(i), "test.echo"));
    EXPECT_EQ(error_key(get(bad)), "native.error.sidecarUnavailable");
    for (auto& f : racing) {
      const auto reply = get(f);
      // A success is allowed; only the key of a failure is checked.
      if (!reply.ok()) {
        EXPECT_EQ(error_key(reply), "native.error.sidecarUnavailable");
      }
    }
  }
}

// Maintenance is refused with busy while a request is pending. Once granted, the guard refuses
// requests with busy until it goes out of scope, yet an id that fails its check still gets the
// protocol error first, and a second acquire is refused.
TEST_F(Bridge, MaintenanceIsRefusedWhileARequestIsInFlight) {
  auto in_flight = call_async("in-flight-1", "test.silent");
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  auto refused = run(runtime, bridge->acquire_maintenance());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), SidecarError::busy());
  ASSERT_TRUE(call("release-2", "test.late", Json{{"answer", "in-flight-1"}}).ok());
  ASSERT_TRUE(get(in_flight).ok());

  {
    auto guard = run(runtime, bridge->acquire_maintenance());
    ASSERT_TRUE(guard.ok()) << guard.error().key();
    EXPECT_EQ(error_key(call("while-held", "test.echo")), "native.error.busy");
    EXPECT_EQ(error_key(run(runtime, bridge->request("while-held", "archive.search", nullptr))), "native.error.busy");
    // "short" has only 5 characters, so the id check comes before the busy check.
    EXPECT_EQ(error_key(run(runtime, bridge->request("short", "archive.search", nullptr))),
              "native.error.sidecarProtocol");
    EXPECT_EQ(error_key(run(runtime, bridge->account_context("while-held", "acc"))), "native.error.busy");
    EXPECT_FALSE(run(runtime, bridge->acquire_maintenance()).ok());
  }
  EXPECT_TRUE(call("after-guard", "test.echo").ok());
}

// The grant depends on the import jobs the worker reports: only completed, paused and failed jobs
// allow it, one queued, connecting or fetching job makes it busy, and an unknown phase, an
// incomplete job or an answer that is not an array gives a protocol error. Extra members in a job
// are accepted.
TEST_F(Bridge, MaintenanceLooksAtTheImportJobs) {
  const auto job = [](const char* phase) {
    return Json{{"id", "job-1"},
                {"accountId", "acc-1"},
                {"phase", phase},
                {"completed", 0},
                {"updatedAt", "2026-01-01T00:00:00.000Z"},
                {"extra", true}};
  };
  struct Case {
    Json jobs;
    const char* key;  // "" : granted
  };
  const Case cases[] = {
      {Json::array(), ""},
      {Json::array({job("completed"), job("paused"), job("failed")}), ""},
      {Json::array({job("paused"), job("queued")}), "native.error.busy"},
      {Json::array({job("connecting")}), "native.error.busy"},
      {Json::array({job("fetching_posts")}), "native.error.busy"},
      {Json::array({job("fetching_insights")}), "native.error.busy"},
      {Json::array({job("cancelled")}), "native.error.sidecarProtocol"},
      {Json::array({job("completed"), Json{{"id", "job-2"}}}), "native.error.sidecarProtocol"},
      {Json{{"jobs", Json::array()}}, "native.error.sidecarProtocol"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Sets the job list the fake will report.
    const auto set = call("set-jobs-" + std::to_string(++n), "test.set_jobs", c.jobs);
    ASSERT_TRUE(set.ok()) << n << " " << error_key(set);
    auto guard = run(runtime, bridge->acquire_maintenance());
    // The guard is destroyed at the end of each turn, so the next acquire is not refused as a
    // nested one.
    EXPECT_EQ(guard.ok() ? std::string() : std::string(guard.error().key()), c.key) << c.jobs.dump();
  }
}

// With no worker running, acquiring maintenance starts one to ask about the jobs.
TEST_F(Bridge, MaintenanceStartsAWorkerToAsk) {
  auto guard = run(runtime, bridge->acquire_maintenance());
  EXPECT_TRUE(guard.ok());
  EXPECT_EQ(bridge->current_generation(), 1u);
}

// The fake ignores its input closing. Shutdown closes the input, waits 5 seconds on the clock and
// then kills the worker; it may run while the maintenance guard is held, and no new worker starts
// until the guard is released.
TEST_F(Bridge, ShutdownKillsAWorkerThatIgnoresItsInputClosing) {
  // Nothing is running yet, so no reset is recorded.
  run(runtime, bridge->shutdown());  // no worker: nothing happens
  EXPECT_TRUE(sink->resets().empty());

  ASSERT_TRUE(call("stubborn", "test.ignore_stdin_end").ok());
  const int pid = worker_pid();
  {
    auto guard = run(runtime, bridge->acquire_maintenance());
    ASSERT_TRUE(guard.ok());

    auto done = start(runtime, bridge->shutdown());
    // The one sleeper is shutdown's wait for the worker to exit.
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    // One millisecond short of 5 seconds the worker is still alive and shutdown has not returned.
    clock->advance(5s - 1ms);
    EXPECT_TRUE(process_exists(pid));
    EXPECT_EQ(done.wait_for(0s), std::future_status::timeout);
    clock->advance(1ms);
    ASSERT_EQ(done.wait_for(20s), std::future_status::ready);
    // The killed worker is reported as generation 1.
    EXPECT_EQ(sink->resets(), std::vector<std::uint64_t>{1});
    EXPECT_TRUE(eventually([&] { return !process_exists(pid); }));
    EXPECT_TRUE(zombie_children().empty());
  }
  // The next request starts a new worker once maintenance is over.
  EXPECT_NE(worker_pid(), pid);
  // The released guard lets a request through; it starts generation 2.
  EXPECT_EQ(bridge->current_generation(), 2u);
}

TEST_F(Bridge, ShutdownClosesTheInputSoAHealthyWorkerIsNotKilled) {
  const int pid = worker_pid();
  ASSERT_TRUE(call("before-shutdown", "test.echo").ok());
  // The fake exits when its input ends; the clock never moves, so shutdown
  // returns because the worker exited on its own, not at the end of its wait.
  run(runtime, bridge->shutdown());
  EXPECT_TRUE(eventually([&] { return !process_exists(pid); }));
  EXPECT_EQ(sink->resets(), std::vector<std::uint64_t>{1});
  EXPECT_TRUE(eventually([] { return zombie_children().empty(); }));
}

// A worker that stops reading its input: a line too long for the pipe
// stalls, a small line queues behind it, and shutdown may come on top. Each
// ends within its own limit, moved by the clock alone, and every request
// waiting for that worker gets its answer.
TEST_F(Bridge, ADeafWorkerHoldsUpNothingBeyondItsLimits) {
  const std::string large_payload(512 * 1024, 'x');
  int round = 0;
  // Each round builds a fresh bridge; the sink is shared, so after round r it holds r resets. The
  // write deadline is 10 seconds, the shutdown wait 5.
  for (const bool by_shutdown : {false, true}) {
    SCOPED_TRACE(by_shutdown ? "shutdown" : "write deadline");
    const std::string n = std::to_string(++round);
    bridge.emplace(make());
    const int pid = worker_pid();
    auto waiting = call_async("written-before-" + n, "test.silent");
    ASSERT_TRUE(clock->wait_for_sleepers(1));  // its time-out
    // From here on the fake stops reading its input.
    ASSERT_TRUE(call("goes-deaf-" + n, "test.deaf").ok());
    auto large = call_async("large-line-" + n, "test.line_size", Json(large_payload));
    ASSERT_TRUE(clock->wait_for_sleepers(2));  // the stalled write's deadline
    auto small = call_async("small-line-" + n, "test.echo");
    ASSERT_TRUE(clock->wait_for_sleepers(3));  // its wait for the input, with the same deadline

    if (by_shutdown) {
      auto stopped = start(runtime, bridge->shutdown());
      ASSERT_TRUE(clock->wait_for_sleepers(4));  // its wait for the worker
      clock->advance(5s - 1ms);
      EXPECT_EQ(stopped.wait_for(0s), std::future_status::timeout);
      clock->advance(1ms);
      ASSERT_EQ(stopped.wait_for(20s), std::future_status::ready);
    } else {
      // One millisecond short of the write deadline neither line has ended.
      clock->advance(10s - 1ms);
      EXPECT_FALSE(ready(large));
      EXPECT_FALSE(ready(small));
      clock->advance(1ms);
    }
    // All three requests pending with this worker fail together.
    for (auto* f : {&large, &small, &waiting}) EXPECT_EQ(error_key(get(*f)), "native.error.sidecarUnavailable");
    EXPECT_TRUE(eventually([&] { return !process_exists(pid); }));
    ASSERT_TRUE(
        sink->wait_until([&](auto&, auto& resets) { return resets.size() == static_cast<std::size_t>(round); }));
    // Nothing is left to end, and the next request starts a fresh worker.
    run(runtime, bridge->shutdown());
    EXPECT_NE(worker_pid(), pid);
    EXPECT_TRUE(eventually([] { return zombie_children().empty(); }));
  }
}

TEST_F(Bridge, ShutdownReturnsOnceTheWorkerHasExited) {
  // A request waits silently while the fake is told to exit soon on its own.
  auto waiting = call_async("exits-soon-1", "test.silent");
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  ASSERT_TRUE(call("exits-soon-2", "test.exit_later").ok());
  // The clock never moves: shutdown ends because the worker did.
  run(runtime, bridge->shutdown());
  // The waiting request fails with the session that ended under it.
  EXPECT_EQ(error_key(get(waiting)), "native.error.sidecarUnavailable");
  EXPECT_EQ(sink->resets(), std::vector<std::uint64_t>{1});
  EXPECT_TRUE(eventually([] { return zombie_children().empty(); }));
}

// Destroying the bridge without calling shutdown still kills the worker and reaps it, with no
// clock move.
TEST_F(Bridge, DroppingTheBridgeKillsAndReapsTheWorker) {
  const int pid = worker_pid();
  ASSERT_GT(pid, 0);
  bridge.reset();
  EXPECT_TRUE(eventually([&] { return !process_exists(pid); }));
  EXPECT_TRUE(eventually([] { return zombie_children().empty(); }));
}
