#include "runtime/admission.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace zadodad::runtime {
namespace {

TEST(AdmissionLock, ReadersShareAndTheWriterExcludesEveryone) {
  AdmissionLock lock;
  auto first = lock.try_read();
  auto second = lock.try_read();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(lock.readers(), 2);
  EXPECT_FALSE(lock.try_write()) << "write while reads are held must be busy";
  first.reset();
  EXPECT_FALSE(lock.try_write()) << "one remaining read still blocks the write side";
  second.reset();

  auto write = lock.try_write();
  ASSERT_TRUE(write);
  EXPECT_FALSE(lock.try_read()) << "read while the write side is held must be busy";
  EXPECT_FALSE(lock.try_write()) << "a second writer must be busy";
  write.reset();
  EXPECT_TRUE(lock.try_read());
}

TEST(AdmissionLock, GuardsReleasedFromAnotherThreadReopenTheLock) {
  AdmissionLock lock;
  auto read = lock.try_read();
  ASSERT_TRUE(read);
  std::thread([guard = std::move(*read)]() mutable { guard.release(); }).join();
  auto write = lock.try_write();
  ASSERT_TRUE(write) << "the read released on another thread must be gone";
  std::thread([guard = std::move(*write)] {}).join();  // dropped over there
  EXPECT_FALSE(lock.write_held());
  EXPECT_TRUE(lock.try_read());
}

TEST(AdmissionLock, AGuardOutlivesTheLockObjectAndReleasesOnce) {
  std::optional<AdmissionLock::WriteGuard> write;
  {
    AdmissionLock lock;
    write = lock.try_write();
    ASSERT_TRUE(write);
  }
  write->release();
  write->release();  // a second release is a no-op
  write.reset();

  AdmissionLock lock;
  auto read = lock.try_read();
  ASSERT_TRUE(read);
  AdmissionLock::ReadGuard moved = std::move(*read);
  read.reset();  // the moved-from guard holds nothing
  EXPECT_EQ(lock.readers(), 1);
}

TEST(AdmissionLock, NeverAdmitsAWriterTogetherWithAnyoneUnderContention) {
  AdmissionLock lock;
  std::atomic<int> readers_inside{0};
  std::atomic<int> writers_inside{0};
  std::atomic<bool> overlap{false};
  std::atomic<int> writes{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5000; ++i) {
        if ((i + t) % 5 == 0) {
          if (auto guard = lock.try_write()) {
            if (writers_inside.fetch_add(1) != 0 || readers_inside.load() != 0) overlap = true;
            writes.fetch_add(1);
            writers_inside.fetch_sub(1);
          }
        } else if (auto guard = lock.try_read()) {
          readers_inside.fetch_add(1);
          if (writers_inside.load() != 0) overlap = true;
          readers_inside.fetch_sub(1);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(overlap.load());
  EXPECT_GT(writes.load(), 0);
  EXPECT_EQ(lock.readers(), 0);
  EXPECT_FALSE(lock.write_held());
}

}  // namespace
}  // namespace zadodad::runtime
