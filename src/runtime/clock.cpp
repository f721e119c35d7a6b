#include "runtime/clock.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>

#include <vector>

namespace zadodad::runtime {

bool is_cancellation(const std::exception_ptr& error) noexcept {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const boost::system::system_error& e) {
    return e.code() == asio::error::operation_aborted;
  } catch (...) {
    return false;
  }
}

Awaitable<void> Clock::sleep_for(Duration duration) { co_await sleep_until(now() + duration); }

Awaitable<bool> Clock::deadline_reached(TimePoint deadline) {
  try {
    co_await sleep_until(deadline);
  } catch (const boost::system::system_error& e) {
    if (e.code() == asio::error::operation_aborted) co_return false;
    throw;
  }
  co_return true;
}

namespace {

class SteadyClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  Awaitable<void> sleep_until(TimePoint deadline) override {
    asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
    co_await timer.async_wait(asio::use_awaitable);
  }
  Awaitable<bool> deadline_reached(TimePoint deadline) override {
    asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
    auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    co_return !ec;
  }
};

}  // namespace

std::shared_ptr<Clock> steady_clock() {
  static const std::shared_ptr<Clock> clock = std::make_shared<SteadyClock>();
  return clock;
}

using SleepHandler = detail::Completion<ErrorCode>;

struct ManualClock::State {
  struct Sleeper {
    std::uint64_t id;
    TimePoint deadline;
    SleepHandler handler;
  };
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  TimePoint now{};
  std::uint64_t next_id = 0;
  std::list<Sleeper> sleepers;

  void cancel(std::uint64_t id) {
    SleepHandler handler;
    {
      std::lock_guard lock(mutex);
      for (auto it = sleepers.begin(); it != sleepers.end(); ++it) {
        if (it->id == id) {
          handler = std::move(it->handler);
          sleepers.erase(it);
          break;
        }
      }
    }
    if (handler) detail::post_completion(std::move(handler), detail::aborted());
  }
};

ManualClock::ManualClock() : state_(std::make_shared<State>()) {}

ManualClock::~ManualClock() = default;

TimePoint ManualClock::now() const {
  std::lock_guard lock(state_->mutex);
  return state_->now;
}

// Not a coroutine itself: GCC 12 destroys some temporaries of a co_await
// expression twice, so async_initiate's awaitable is returned directly.
namespace {

template <class Token>
auto manual_sleep(std::shared_ptr<ManualClock::State> state, TimePoint deadline, Token token) {
  return asio::async_initiate<Token, void(ErrorCode)>(
      [state, deadline](auto handler) {
        SleepHandler completion(std::move(handler));
        auto slot = completion.cancellation_slot();
        std::unique_lock lock(state->mutex);
        if (deadline <= state->now) {
          lock.unlock();
          detail::post_completion(std::move(completion), ErrorCode{});
          return;
        }
        const auto id = ++state->next_id;
        if (slot.is_connected()) {
          slot.assign([state, id](asio::cancellation_type) { state->cancel(id); });
        }
        state->sleepers.push_back({id, deadline, std::move(completion)});
        lock.unlock();
        state->changed.notify_all();
      },
      token);
}

}  // namespace

Awaitable<void> ManualClock::sleep_until(TimePoint deadline) {
  return manual_sleep(state_, deadline, asio::use_awaitable);
}

Awaitable<bool> ManualClock::deadline_reached(TimePoint deadline) {
  auto [ec] = co_await manual_sleep(state_, deadline, asio::as_tuple(asio::use_awaitable));
  co_return !ec;
}

void ManualClock::advance(Duration by) {
  std::vector<SleepHandler> due;
  {
    std::lock_guard lock(state_->mutex);
    state_->now += by;
    for (auto it = state_->sleepers.begin(); it != state_->sleepers.end();) {
      if (it->deadline <= state_->now) {
        due.push_back(std::move(it->handler));
        it = state_->sleepers.erase(it);
      } else {
        ++it;
      }
    }
  }
  state_->changed.notify_all();
  for (auto& handler : due) detail::post_completion(std::move(handler), ErrorCode{});
}

std::size_t ManualClock::sleepers() const {
  std::lock_guard lock(state_->mutex);
  return state_->sleepers.size();
}

bool ManualClock::wait_for_sleepers(std::size_t count, std::chrono::milliseconds guard) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, guard, [&] { return state_->sleepers.size() >= count; });
}

}  // namespace zadodad::runtime
