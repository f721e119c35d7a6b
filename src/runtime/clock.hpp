#pragma once

// Monotonic time for time-outs and sleeps. Production code uses the steady
// clock; tests use ManualClock and move time forward themselves, so no test
// ever waits for a real time-out.

#include "runtime/asio.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

namespace zadodad::runtime {

using Duration = std::chrono::steady_clock::duration;
using TimePoint = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  // Completes once now() has reached `deadline`; throws the cancellation
  // error when the awaiting task is cancelled first.
  virtual Awaitable<void> sleep_until(TimePoint deadline) = 0;
  // The same without the exception: true once the deadline is reached,
  // false when the awaiting task is cancelled first. Time-out races use it,
  // since their timer loses (and is cancelled) on nearly every request.
  virtual Awaitable<bool> deadline_reached(TimePoint deadline);
  Awaitable<void> sleep_for(Duration duration);
};

// The real monotonic clock, shared by everything that does not inject one.
std::shared_ptr<Clock> steady_clock();

// A clock that only moves when told to. Thread-safe.
class ManualClock final : public Clock {
 public:
  ManualClock();
  ~ManualClock() override;

  TimePoint now() const override;
  Awaitable<void> sleep_until(TimePoint deadline) override;
  Awaitable<bool> deadline_reached(TimePoint deadline) override;

  // Moves time forward and wakes every sleeper whose deadline has come.
  void advance(Duration by);
  // How many tasks are sleeping right now.
  std::size_t sleepers() const;
  // Blocks the calling (test) thread until at least `count` tasks sleep.
  // The real-time bound only guards against a hung test; it returns false
  // when it runs out.
  bool wait_for_sleepers(std::size_t count, std::chrono::milliseconds guard = std::chrono::seconds(30)) const;

  // Its shared state (defined beside the implementation).
  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zadodad::runtime
