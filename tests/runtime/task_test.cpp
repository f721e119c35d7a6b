#include "runtime/blocking_pool.hpp"
#include "runtime/clock.hpp"
#include "runtime/main_thread.hpp"
#include "runtime/runtime.hpp"
#include "runtime/timeout.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

namespace zadodad::runtime {
namespace {

using namespace std::chrono_literals;

TEST(Task, JoinReportsHowATaskEnded) {
  auto clock = std::make_shared<ManualClock>();
  Runtime runtime(RuntimeOptions().with_clock(clock));
  auto completes = []() -> Awaitable<void> { co_return; };
  auto fails = []() -> Awaitable<void> {
    throw std::runtime_error("reader failed");
    co_return;
  };
  auto sleeps = [](Clock& clock) -> Awaitable<void> { co_await clock.sleep_for(1h); };

  auto done = runtime.spawn(completes());
  EXPECT_EQ(runtime.block_on(done.join()), TaskExit::completed);
  EXPECT_TRUE(done.is_finished());
  EXPECT_EQ(runtime.block_on(done.join()), TaskExit::completed) << "joining twice is fine";

  auto failed = runtime.spawn(fails());
  EXPECT_EQ(runtime.block_on(failed.join()), TaskExit::failed);
  EXPECT_THROW(std::rethrow_exception(failed.error()), std::runtime_error);

  auto aborted = runtime.spawn(sleeps(*clock));
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  std::thread([aborted] { aborted.abort(); }).join();  // abort from a foreign thread
  EXPECT_EQ(runtime.block_on(aborted.join()), TaskExit::aborted);
  EXPECT_EQ(clock->sleepers(), 0u);
  aborted.abort();  // after the end: nothing happens
}

TEST(Task, AJoinBoundedByATimeoutLeavesTheTaskRunning) {
  auto clock = std::make_shared<ManualClock>();
  Runtime runtime(RuntimeOptions().with_clock(clock));
  std::atomic<bool> finished{false};
  auto slow = runtime.spawn([](Clock& clock, std::atomic<bool>& finished) -> Awaitable<void> {
    co_await clock.sleep_for(10s);
    finished = true;
  }(*clock, finished));
  auto watcher = std::async(std::launch::async, [&] {
    return runtime.block_on([](Clock& clock, JoinHandle slow) -> Awaitable<bool> {
      co_return (co_await with_timeout(clock, 2s, slow.join())).has_value();
    }(*clock, slow));
  });
  ASSERT_TRUE(clock->wait_for_sleepers(2));
  clock->advance(2s);
  EXPECT_FALSE(watcher.get());
  EXPECT_FALSE(slow.is_finished());
  clock->advance(8s);
  EXPECT_EQ(runtime.block_on(slow.join()), TaskExit::completed);
  EXPECT_TRUE(finished.load());
}

TEST(BlockingPool, TheRuntimeStaysResponsiveWhileABlockingCallRuns) {
  // One runtime thread: if the blocking call ran on it, nothing else could.
  Runtime runtime(RuntimeOptions().with_worker_threads(1).with_blocking_threads(1));
  std::promise<void> unblock;
  auto unblocked = unblock.get_future().share();
  std::promise<std::thread::id> blocking_thread;
  std::promise<int> result;
  auto task = runtime.spawn([](BlockingPool& pool, std::shared_future<void> unblocked,
                               std::promise<std::thread::id>* where, std::promise<int>* result) -> Awaitable<void> {
    int value = co_await pool.run([&] {
      where->set_value(std::this_thread::get_id());
      unblocked.wait();  // a call that blocks until the test lets it go
      return 42;
    });
    result->set_value(value);
  }(runtime.blocking(), unblocked, &blocking_thread, &result));

  const auto blocked_on = blocking_thread.get_future().get();
  // The call is now blocked. Other tasks still run to the end.
  for (int i = 0; i < 3; ++i) {
    auto ran_on = runtime.block_on([]() -> Awaitable<std::thread::id> {
      co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
      co_return std::this_thread::get_id();
    }());
    EXPECT_NE(ran_on, blocked_on);
  }
  auto result_future = result.get_future();
  EXPECT_FALSE(task.is_finished());
  unblock.set_value();
  EXPECT_EQ(result_future.get(), 42);
  EXPECT_EQ(runtime.block_on(task.join()), TaskExit::completed);
}

TEST(BlockingPool, ExceptionsAbortsAndAStoppedPoolReachTheAwaitingTask) {
  Runtime runtime;
  auto throws = [](BlockingPool& pool) -> Awaitable<void> {
    co_await pool.run([] { throw std::invalid_argument("unreadable"); });
  };
  EXPECT_THROW(runtime.block_on(throws(runtime.blocking())), std::invalid_argument);

  // Aborting the awaiting task does not wait for the blocked function.
  std::promise<void> entered, unblock;
  auto unblocked = unblock.get_future().share();
  auto task = runtime.spawn(
      [](BlockingPool& pool, std::promise<void>* entered, std::shared_future<void> unblocked) -> Awaitable<void> {
        // Named first: GCC 12 destroys a capturing lambda temporary inside a
        // co_await expression twice.
        auto blocked = [=] {
          entered->set_value();
          unblocked.wait();
        };
        co_await pool.run(std::move(blocked));
      }(runtime.blocking(), &entered, unblocked));
  entered.get_future().get();
  task.abort();
  EXPECT_EQ(runtime.block_on(task.join()), TaskExit::aborted);
  unblock.set_value();

  BlockingPool stopped(1);
  stopped.shutdown();
  EXPECT_THROW(runtime.block_on(stopped.run([] { return 1; })), OffloadStopped);
}

TEST(MainThread, RunsTheFunctionOnTheLoopThreadAndReturnsItsResult) {
  Runtime runtime;
  LoopMainThread main;
  std::promise<std::thread::id> loop_id;
  std::thread loop([&] {
    loop_id.set_value(std::this_thread::get_id());
    main.run();
  });
  const auto expected = loop_id.get_future().get();
  auto ran_on = runtime.block_on(run_on_main(main, [] { return std::this_thread::get_id(); }));
  EXPECT_EQ(ran_on, expected);
  EXPECT_THROW(runtime.block_on(run_on_main(main, []() -> int { throw std::runtime_error("no"); })),
               std::runtime_error);
  main.stop();
  loop.join();
  EXPECT_THROW(runtime.block_on(run_on_main(main, [] { return 1; })), OffloadStopped)
      << "a stopped main loop must fail the await, not hang it";
}

TEST(MainThread, RunPendingRunsQueuedJobsOnTheCallingThread) {
  Runtime runtime;
  LoopMainThread main;
  auto answer = std::async(std::launch::async,
                           [&] { return runtime.block_on(run_on_main(main, [] { return std::string("ok"); })); });
  while (main.run_pending() == 0) std::this_thread::yield();
  EXPECT_EQ(answer.get(), "ok");
}

TEST(Runtime, BlockOnFromARuntimeThreadIsRefused) {
  Runtime runtime;
  auto nested = runtime.block_on([](Runtime& runtime) -> Awaitable<bool> {
    try {
      runtime.block_on([]() -> Awaitable<void> { co_return; }());
    } catch (const std::logic_error&) {
      co_return true;
    }
    co_return false;
  }(runtime));
  EXPECT_TRUE(nested);
}

}  // namespace
}  // namespace zadodad::runtime
