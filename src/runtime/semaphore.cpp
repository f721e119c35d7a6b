#include "runtime/semaphore.hpp"

#include <cstdint>
#include <list>
#include <mutex>

namespace zadodad::runtime {

using AcquireHandler = detail::Completion<ErrorCode, Permit>;

struct Permit::State : std::enable_shared_from_this<Permit::State> {
  struct Waiter {
    std::uint64_t id;
    AcquireHandler handler;
  };
  mutable std::mutex mutex;
  std::size_t available = 0;
  std::uint64_t next_id = 0;
  std::list<Waiter> waiters;

  // Returns one permit: to the first waiter, else to the pool.
  void release() {
    AcquireHandler next;
    {
      std::lock_guard lock(mutex);
      if (waiters.empty()) {
        ++available;
        return;
      }
      next = std::move(waiters.front().handler);
      waiters.pop_front();
    }
    detail::post_completion(std::move(next), ErrorCode{}, Permit(shared_from_this()));
  }

  void cancel(std::uint64_t id) {
    AcquireHandler handler;
    {
      std::lock_guard lock(mutex);
      for (auto it = waiters.begin(); it != waiters.end(); ++it) {
        if (it->id == id) {
          handler = std::move(it->handler);
          waiters.erase(it);
          break;
        }
      }
    }
    if (handler) detail::post_completion(std::move(handler), detail::aborted(), Permit());
  }
};

Permit& Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

Permit::~Permit() { release(); }

void Permit::release() {
  if (auto state = std::move(state_)) state->release();
}

Semaphore::Semaphore(std::size_t permits) : state_(std::make_shared<Permit::State>()) { state_->available = permits; }

std::optional<Permit> Semaphore::try_acquire() {
  std::lock_guard lock(state_->mutex);
  if (state_->available == 0) return std::nullopt;
  --state_->available;
  return Permit(state_);
}

std::size_t Semaphore::available() const {
  std::lock_guard lock(state_->mutex);
  return state_->available;
}

Awaitable<Permit> Semaphore::acquire() {
  auto state = state_;
  // Returned directly rather than awaited here: GCC 12 destroys some
  // temporaries of a co_await expression twice.
  return asio::async_initiate<const asio::use_awaitable_t<>, void(ErrorCode, Permit)>(
      [state](auto handler) {
        AcquireHandler completion(std::move(handler));
        auto slot = completion.cancellation_slot();
        std::unique_lock lock(state->mutex);
        // Queue behind earlier waiters even if a permit just came back, so
        // waiting is first come, first served.
        if (state->available > 0 && state->waiters.empty()) {
          --state->available;
          lock.unlock();
          detail::post_completion(std::move(completion), ErrorCode{}, Permit(state));
          return;
        }
        const auto id = ++state->next_id;
        if (slot.is_connected()) {
          slot.assign([state, id](asio::cancellation_type) { state->cancel(id); });
        }
        state->waiters.push_back({id, std::move(completion)});
      },
      asio::use_awaitable);
}

}  // namespace zadodad::runtime
