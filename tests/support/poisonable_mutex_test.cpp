#include "support/poisonable_mutex.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using zadodad::support::PoisonableMutex;

TEST(PoisonableMutex, OnlyUnwindingPoisons) {
  PoisonableMutex m;
  {
    auto g = m.lock();
    ASSERT_TRUE(g.has_value());
  }
  // A holder that returns normally, even after catching its own exception, does not poison.
  {
    auto g = m.lock();
    try {
      throw std::runtime_error("handled inside");
    } catch (const std::exception&) {
    }
  }
  EXPECT_FALSE(m.is_poisoned());
  // Taking the lock while an unrelated exception is already in flight is not
  // unwinding of this holder.
  try {
    struct LocksInDestructor {
      PoisonableMutex& m;
      ~LocksInDestructor() { (void)m.lock(); }
    } during_unwind{m};
    throw std::runtime_error("elsewhere");
  } catch (const std::exception&) {
  }
  EXPECT_FALSE(m.is_poisoned());

  EXPECT_THROW(
      {
        auto g = m.lock();
        throw std::runtime_error("cut short");
      },
      std::runtime_error);
  EXPECT_TRUE(m.is_poisoned());
  EXPECT_FALSE(m.lock().has_value());
  EXPECT_FALSE(m.lock().has_value());  // stays poisoned, and the mutex was released each time
}

TEST(PoisonableMutex, PoisonedLockIsReleasedForOtherThreads) {
  PoisonableMutex m;
  try {
    auto g = m.lock();
    throw 1;
  } catch (int) {
  }
  bool other_got_guard = true;
  std::thread t([&] { other_got_guard = m.lock().has_value(); });
  t.join();
  EXPECT_FALSE(other_got_guard);
}

TEST(PoisonableMutex, SerialisesHolders) {
  PoisonableMutex m;
  long counter = 0;
  std::thread threads[4];
  for (auto& t : threads) {
    t = std::thread([&] {
      for (int i = 0; i < 10000; ++i) {
        auto g = m.lock();
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 40000);
}
