#include "runtime/clock.hpp"
#include "runtime/oneshot.hpp"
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

struct Outcome {
  std::atomic<int> resumed{0};
  std::optional<OneShotResult<int, std::string>> reply;
};

Awaitable<void> await_reply(Clock& clock, OneShotReceiver<int, std::string> rx, Outcome& out) {
  auto got = co_await with_timeout(clock, 10s, rx.receive());
  out.resumed.fetch_add(1);
  out.reply = std::move(got);
}

TEST(WithTimeout, TheReplyWinsBeforeTheLimitAndTheLimitWinsAtTheLimit) {
  auto clock = std::make_shared<ManualClock>();
  Runtime runtime(RuntimeOptions().with_clock(clock));
  {
    auto [tx, rx] = oneshot<int, std::string>();
    Outcome out;
    auto task = runtime.spawn(await_reply(*clock, std::move(rx), out));
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    clock->advance(10s - 1ns);
    EXPECT_EQ(out.resumed.load(), 0) << "nothing may happen before the limit";
    EXPECT_TRUE(tx.send(5));
    EXPECT_EQ(runtime.block_on(task.join()), TaskExit::completed);
    ASSERT_TRUE(out.reply && out.reply->has_value());
    EXPECT_EQ(out.reply->value(), 5);
    EXPECT_EQ(clock->sleepers(), 0u) << "the losing timer must be cancelled";
  }
  {
    auto [tx, rx] = oneshot<int, std::string>();
    Outcome out;
    auto task = runtime.spawn(await_reply(*clock, std::move(rx), out));
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    clock->advance(10s);
    EXPECT_EQ(runtime.block_on(task.join()), TaskExit::completed);
    EXPECT_FALSE(out.reply.has_value()) << "exactly at the limit is a time-out";
    EXPECT_TRUE(tx.is_closed()) << "the timed-out wait let go of the channel";
    EXPECT_FALSE(tx.send(6));
  }
}

TEST(WithTimeout, AReplyRacingTheDeadlineResolvesExactlyOnce) {
  auto clock = std::make_shared<ManualClock>();
  Runtime runtime(RuntimeOptions().with_worker_threads(4).with_clock(clock));
  int replies = 0, timeouts = 0;
  for (int round = 0; round < 200; ++round) {
    auto [tx, rx] = oneshot<int, std::string>();
    // Named, because clang 14 cannot capture a structured binding in a lambda.
    auto& reply_tx = tx;
    Outcome out;
    auto task = runtime.spawn(await_reply(*clock, std::move(rx), out));
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    std::promise<void> go;
    auto start = go.get_future().share();
    bool delivered = false;
    std::thread sender([&, start] {
      start.wait();
      delivered = reply_tx.send(round);
    });
    std::thread timer([&, start] {
      start.wait();
      clock->advance(10s);
    });
    go.set_value();
    sender.join();
    timer.join();
    ASSERT_EQ(runtime.block_on(task.join()), TaskExit::completed);
    ASSERT_EQ(out.resumed.load(), 1) << "round " << round;
    if (out.reply) {
      ASSERT_TRUE(out.reply->has_value());
      ASSERT_EQ(out.reply->value(), round);
      ASSERT_TRUE(delivered);
      ++replies;
    } else {
      ++timeouts;
    }
    ASSERT_EQ(clock->sleepers(), 0u);
  }
  EXPECT_EQ(replies + timeouts, 200);
}

TEST(WithTimeout, AnErrorOfTheOperationPropagatesAndVoidOperationsReportFinishing) {
  auto clock = std::make_shared<ManualClock>();
  Runtime runtime(RuntimeOptions().with_clock(clock));
  auto failing = []() -> Awaitable<int> {
    throw std::runtime_error("boom");
    co_return 0;
  };
  EXPECT_THROW(runtime.block_on(with_timeout(*clock, 1s, failing())), std::runtime_error);

  auto quick = []() -> Awaitable<void> { co_return; };
  EXPECT_TRUE(runtime.block_on(with_timeout(*clock, 1s, quick())));

  auto result =
      std::async(std::launch::async, [&] { return runtime.block_on(with_timeout(*clock, 1s, clock->sleep_for(2s))); });
  ASSERT_TRUE(clock->wait_for_sleepers(2));
  clock->advance(1s);
  EXPECT_FALSE(result.get());
  EXPECT_EQ(clock->sleepers(), 0u);
}

TEST(WithTimeout, AbortingTheTaskCancelsBothSides) {
  auto clock = std::make_shared<ManualClock>();
  Runtime runtime(RuntimeOptions().with_clock(clock));
  auto [tx, rx] = oneshot<int, std::string>();
  Outcome out;
  auto task = runtime.spawn(await_reply(*clock, std::move(rx), out));
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  task.abort();
  EXPECT_EQ(runtime.block_on(task.join()), TaskExit::aborted);
  EXPECT_EQ(out.resumed.load(), 0);
  EXPECT_EQ(clock->sleepers(), 0u);
  EXPECT_TRUE(tx.is_closed());
}

// The non-throwing deadline of both clocks: reached gives true; a deadline
// that loses a race is cancelled without an exception escaping.
TEST(DeadlineReached, TrueAtTheDeadlineAndALosingDeadlineIsCancelledQuietly) {
  auto manual = std::make_shared<ManualClock>();
  Runtime runtime(RuntimeOptions().with_clock(manual));
  const std::shared_ptr<Clock> clocks[] = {manual, steady_clock()};
  for (const auto& clock : clocks) {
    EXPECT_TRUE(runtime.block_on(clock->deadline_reached(clock->now())));
    // Racing a reply that is already there: the deadline side is cancelled.
    auto [tx, rx] = oneshot<int, std::string>();
    tx.send(7);
    auto receive = [](Clock& c, OneShotReceiver<int, std::string> r) -> Awaitable<bool> {
      auto got = co_await with_timeout(c, 1h, r.receive());
      co_return got.has_value() && got->has_value() && got->value() == 7;
    };
    EXPECT_TRUE(runtime.block_on(receive(*clock, std::move(rx))));
  }
  std::atomic<int> outcome{-1};
  auto waiter = [](Clock& c, std::atomic<int>& out) -> Awaitable<void> {
    out = (co_await c.deadline_reached(c.now() + 1h)) ? 1 : 0;
  };
  auto task = runtime.spawn(waiter(*manual, outcome));
  ASSERT_TRUE(manual->wait_for_sleepers(1));
  manual->advance(1h);
  runtime.block_on(task.join());
  EXPECT_EQ(outcome.load(), 1);
  EXPECT_EQ(manual->sleepers(), 0u);
}

TEST(ManualClock, SleepersWakeOnlyWhenTheirDeadlineComes) {
  auto clock = std::make_shared<ManualClock>();
  Runtime runtime(RuntimeOptions().with_clock(clock));
  std::atomic<int> woke{0};
  auto sleeper = [](Clock& clock, std::chrono::seconds d, std::atomic<int>& woke) -> Awaitable<void> {
    co_await clock.sleep_for(d);
    woke.fetch_add(1);
  };
  auto short_one = runtime.spawn(sleeper(*clock, 1s, woke));
  auto long_one = runtime.spawn(sleeper(*clock, 3s, woke));
  ASSERT_TRUE(clock->wait_for_sleepers(2));
  clock->advance(2s);
  EXPECT_EQ(runtime.block_on(short_one.join()), TaskExit::completed);
  EXPECT_EQ(woke.load(), 1);
  EXPECT_EQ(clock->sleepers(), 1u);
  clock->advance(1s);
  EXPECT_EQ(runtime.block_on(long_one.join()), TaskExit::completed);
  EXPECT_EQ(woke.load(), 2);
  // A deadline already passed completes at once.
  runtime.block_on(clock->sleep_until(clock->now() - 1s));
}

}  // namespace
}  // namespace zadodad::runtime
