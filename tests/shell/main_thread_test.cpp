#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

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
        ASSERT_TRUE(main.post([&, t, i] {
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
  EXPECT_FALSE(main.post([&] { ran = true; }));
  EXPECT_FALSE(ran);
}

}  // namespace
