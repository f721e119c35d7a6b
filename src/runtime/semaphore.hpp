#pragma once

// A counting semaphore whose waiters are tasks (first come, first served),
// and the async mutex built on a one-permit semaphore. Permits may be
// released from any thread; a cancelled waiter leaves the queue.

#include "runtime/asio.hpp"

#include <cstddef>
#include <memory>
#include <optional>

namespace zadodad::runtime {

class Semaphore;

// An owned permit. Releasing it (explicitly or by destruction) hands it to
// the longest waiting task, or returns it to the semaphore. It keeps the
// semaphore's state alive by itself.
class Permit {
 public:
  Permit() = default;
  Permit(Permit&& other) noexcept = default;
  Permit& operator=(Permit&& other) noexcept;
  Permit(const Permit&) = delete;
  Permit& operator=(const Permit&) = delete;
  ~Permit();

  explicit operator bool() const noexcept { return state_ != nullptr; }
  void release();

 private:
  friend class Semaphore;
  struct State;
  explicit Permit(std::shared_ptr<State> state) noexcept : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

class Semaphore {
 public:
  explicit Semaphore(std::size_t permits);
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Waits for a permit; throws the cancellation error if the task is
  // cancelled while waiting (it then holds nothing).
  Awaitable<Permit> acquire();
  // Takes a permit only if one is free right now.
  std::optional<Permit> try_acquire();
  std::size_t available() const;

 private:
  std::shared_ptr<Permit::State> state_;
};

// Mutual exclusion between tasks. Waiting suspends the task, never a thread.
class AsyncMutex {
 public:
  using Guard = Permit;
  AsyncMutex() : semaphore_(1) {}

  Awaitable<Guard> lock() { return semaphore_.acquire(); }
  std::optional<Guard> try_lock() { return semaphore_.try_acquire(); }
  bool is_locked() const { return semaphore_.available() == 0; }

 private:
  Semaphore semaphore_;
};

}  // namespace zadodad::runtime
