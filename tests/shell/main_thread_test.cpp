#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "runtime/runtime.hpp"
#include "shell/main_thread.hpp"
#include "shell/testing.hpp"

namespace {

TEST(MainThread, RunsTasksFromManyThreadsInEachThreadsOrder) {
  zadodad::shell::MainThread main;
  constexpr int kThreads = 4;
  constexpr int kTasks = 500;
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> done{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kTasks; ++i) {
        ASSERT_TRUE(main.try_post([&, t, i] {
          EXPECT_TRUE(main.is_current());
          seen[t].push_back(i);
          done.fetch_add(1);
        }));
      }
    });
  }
  for (auto& poster : posters) poster.join();
  while (done.load() < kThreads * kTasks) zadodad::shell::testing::iterate_main_loop();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kTasks));
    for (int i = 0; i < kTasks; ++i) EXPECT_EQ(seen[t][i], i);
  }
}

TEST(MainThread, RefusesTasksOnceClosed) {
  zadodad::shell::MainThread main;
  bool ran = false;
  main.close();
  EXPECT_FALSE(main.try_post([&] { ran = true; }));
  main.post([&] { ran = true; });  // the port's form drops it the same way
  EXPECT_FALSE(ran);
}

struct Hop {
  bool ran_on_main = false;
  bool back_on_runtime = false;
  std::atomic<bool> done{false};
};

zadodad::runtime::Awaitable<void> hop(zadodad::shell::MainThread& main, zadodad::runtime::Runtime& runtime, Hop& hop) {
  hop.ran_on_main = co_await zadodad::runtime::run_on_main(main, [&main] { return main.is_current(); });
  hop.back_on_runtime = runtime.on_runtime_thread();
  hop.done = true;
  main.post([] {});  // wakes the test's loop to see it
}

TEST(MainThread, RuntimeTasksHopToTheMainThreadAndBack) {
  zadodad::shell::MainThread main;
  zadodad::runtime::Runtime runtime;
  Hop result;
  runtime.spawn(hop(main, runtime, result));
  while (!result.done.load()) zadodad::shell::testing::iterate_main_loop();
  EXPECT_TRUE(result.ran_on_main);
  EXPECT_TRUE(result.back_on_runtime);
}

}  // namespace
