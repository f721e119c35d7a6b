#include "runtime/runtime.hpp"
#include "runtime/semaphore.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace zadodad::runtime {
namespace {

Awaitable<void> yield_now() { co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable); }

struct Section {
  std::atomic<int> inside{0};
  std::atomic<int> most_inside{0};
  int unguarded_total = 0;  // only touched while the mutex is held
};

Awaitable<void> critical_section(AsyncMutex& mutex, Section& section) {
  for (int round = 0; round < 20; ++round) {
    auto guard = co_await mutex.lock();
    const int now = section.inside.fetch_add(1) + 1;
    int seen = section.most_inside.load();
    while (now > seen && !section.most_inside.compare_exchange_weak(seen, now)) {
    }
    const int before = section.unguarded_total;
    co_await yield_now();  // other tasks run here, on other threads too
    section.unguarded_total = before + 1;
    section.inside.fetch_sub(1);
  }
}

TEST(AsyncMutex, SerialisesTasksRunningOnSeveralThreads) {
  Runtime runtime(RuntimeOptions().with_worker_threads(4));
  AsyncMutex mutex;
  Section section;
  std::vector<JoinHandle> tasks;
  for (int i = 0; i < 8; ++i) tasks.push_back(runtime.spawn(critical_section(mutex, section)));
  for (auto& task : tasks) EXPECT_EQ(runtime.block_on(task.join()), TaskExit::completed);
  EXPECT_EQ(section.most_inside.load(), 1);
  EXPECT_EQ(section.unguarded_total, 8 * 20) << "an update was lost: two tasks were inside";
  EXPECT_FALSE(mutex.is_locked());
}

TEST(AsyncMutex, TryLockIsBusyWhileHeldAndAGuardReleasedElsewhereWakesTheWaiter) {
  Runtime runtime;
  AsyncMutex mutex;
  auto held = mutex.try_lock();
  ASSERT_TRUE(held);
  EXPECT_FALSE(mutex.try_lock());

  std::promise<void> got_it;
  auto waiter = runtime.spawn([](AsyncMutex& mutex, std::promise<void>* got_it) -> Awaitable<void> {
    auto guard = co_await mutex.lock();
    got_it->set_value();
  }(mutex, &got_it));
  std::thread([guard = std::move(*held)] {}).join();
  got_it.get_future().get();
  EXPECT_EQ(runtime.block_on(waiter.join()), TaskExit::completed);
  EXPECT_FALSE(mutex.is_locked());
}

TEST(Semaphore, AnAbortedWaiterLeavesTheQueueAndThePermitGoesToTheNext) {
  Runtime runtime;
  Semaphore permit(1);
  auto held = permit.try_acquire();
  ASSERT_TRUE(held);
  EXPECT_FALSE(permit.try_acquire()) << "one permit only";

  std::promise<void> first_parked;
  std::atomic<bool> first_got{false};
  auto first =
      runtime.spawn([](Semaphore& permit, std::promise<void>* parked, std::atomic<bool>* got) -> Awaitable<void> {
        parked->set_value();
        auto p = co_await permit.acquire();
        *got = true;
      }(permit, &first_parked, &first_got));
  first_parked.get_future().get();
  first.abort();
  EXPECT_EQ(runtime.block_on(first.join()), TaskExit::aborted);

  std::promise<void> second_got;
  auto second = runtime.spawn([](Semaphore& permit, std::promise<void>* got) -> Awaitable<void> {
    auto p = co_await permit.acquire();
    got->set_value();
  }(permit, &second_got));
  held.reset();
  second_got.get_future().get();
  EXPECT_EQ(runtime.block_on(second.join()), TaskExit::completed);
  EXPECT_FALSE(first_got.load());
  EXPECT_EQ(permit.available(), 1u) << "the aborted waiter must not have kept a permit";
}

}  // namespace
}  // namespace zadodad::runtime
