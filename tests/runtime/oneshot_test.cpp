#include "runtime/clock.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/runtime.hpp"
#include "runtime/timeout.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

namespace zadodad::runtime {
namespace {

using Channel = std::pair<OneShotSender<int, std::string>, OneShotReceiver<int, std::string>>;

Awaitable<void> receive_into(OneShotReceiver<int, std::string> rx, std::promise<void>* parked,
                             std::promise<OneShotResult<int, std::string>>* got) {
  parked->set_value();
  got->set_value(co_await rx.receive());
}

TEST(OneShot, DeliversValueErrorOrDropWhetherTheReceiverWaitsOrNot) {
  struct Case {
    const char* name;
    std::function<void(OneShotSender<int, std::string>&)> act;
    bool value, error, dropped;
  };
  const Case cases[] = {
      {"value", [](auto& tx) { EXPECT_TRUE(tx.send(7)); }, true, false, false},
      {"error", [](auto& tx) { EXPECT_TRUE(tx.fail("archive.error.notFound")); }, false, true, false},
      // The sender goes away on another thread, as a worker's reader would.
      {"dropped", [](auto& tx) { std::thread([gone = std::move(tx)] {}).join(); }, false, false, true},
  };
  Runtime runtime;
  for (const auto& c : cases) {
    for (bool receiver_waits_first : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (receiver_waits_first ? " after receive" : " before receive"));
      auto [tx, rx] = oneshot<int, std::string>();
      std::promise<void> parked;
      std::promise<OneShotResult<int, std::string>> got;
      if (!receiver_waits_first) c.act(tx);
      auto task = runtime.spawn(receive_into(std::move(rx), &parked, &got));
      parked.get_future().get();
      if (receiver_waits_first) c.act(tx);
      auto result = got.get_future().get();
      EXPECT_EQ(result.has_value(), c.value);
      EXPECT_EQ(result.has_error(), c.error);
      EXPECT_EQ(result.dropped(), c.dropped);
      if (c.value) {
        EXPECT_EQ(result.value(), 7);
      }
      if (c.error) {
        EXPECT_EQ(result.error(), "archive.error.notFound");
      }
      EXPECT_EQ(runtime.block_on(task.join()), TaskExit::completed);
    }
  }
}

TEST(OneShot, OnlyTheFirstMessageCountsAndNothingReachesAGoneReceiver) {
  {
    auto [tx, rx] = oneshot<int, std::string>();
    EXPECT_TRUE(tx.send(1));
    EXPECT_FALSE(tx.send(2));
    EXPECT_FALSE(tx.fail("late"));
    auto got = rx.try_receive();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->value(), 1);
  }
  {
    auto [tx, rx] = oneshot<int, std::string>();
    EXPECT_FALSE(tx.is_closed());
    { auto gone = std::move(rx); }
    EXPECT_TRUE(tx.is_closed());
    EXPECT_FALSE(tx.send(3));
  }
  {
    auto [tx, rx] = oneshot<int, std::string>();
    EXPECT_FALSE(rx.try_receive().has_value());
  }
}

TEST(OneShot, AReceiveThatTimedOutLeavesTheChannelUsable) {
  auto clock = std::make_shared<ManualClock>();
  Runtime runtime(RuntimeOptions().with_clock(clock));
  auto [tx, rx] = oneshot<int, std::string>();
  std::promise<bool> timed_out;
  auto first = runtime.spawn(
      [](Clock& clock, OneShotReceiver<int, std::string>& rx, std::promise<bool>* timed_out) -> Awaitable<void> {
        auto got = co_await with_timeout(clock, std::chrono::seconds(5), rx.receive());
        timed_out->set_value(!got.has_value());
      }(*clock, rx, &timed_out));
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  clock->advance(std::chrono::seconds(5));
  EXPECT_TRUE(timed_out.get_future().get());
  EXPECT_EQ(runtime.block_on(first.join()), TaskExit::completed);

  EXPECT_TRUE(tx.send(11));
  auto got = runtime.block_on(rx.receive());
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got.value(), 11);
}

}  // namespace
}  // namespace zadodad::runtime
