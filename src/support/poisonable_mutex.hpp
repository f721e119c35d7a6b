#pragma once

// A mutex that remembers when a holder left by an exception.
//
// Code that unwinds while holding the lock may have left the guarded state
// (or the file it was writing) half-changed. Such a lock is "poisoned": from
// then on lock() gives no guard, for the rest of the process. Holders that
// finish normally, including by returning an error value, never poison it.
//
//   static PoisonableMutex lock;
//   auto guard = lock.lock();
//   if (!guard) return fail(unavailable_key);   // poisoned: released at once
//   ... work; an exception escaping here poisons the lock ...

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace zadodad::support {

class PoisonableMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), lock_(std::move(other.lock_)), exceptions_(other.exceptions_) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    ~Guard() {
      // More exceptions in flight than when the lock was taken: this holder
      // is being unwound.
      if (owner_ && std::uncaught_exceptions() > exceptions_) owner_->poisoned_.store(true, std::memory_order_release);
    }

   private:
    friend class PoisonableMutex;
    Guard(PoisonableMutex& owner, std::unique_lock<std::mutex> lock)
        : owner_(&owner), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()) {}

    PoisonableMutex* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  PoisonableMutex() = default;
  PoisonableMutex(const PoisonableMutex&) = delete;
  PoisonableMutex& operator=(const PoisonableMutex&) = delete;

  // Waits for the lock. When it is poisoned, releases it and gives nothing.
  std::optional<Guard> lock() {
    std::unique_lock<std::mutex> held(mutex_);
    if (poisoned_.load(std::memory_order_acquire)) return std::nullopt;
    return Guard(*this, std::move(held));
  }

  bool is_poisoned() const { return poisoned_.load(std::memory_order_acquire); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
};

}  // namespace zadodad::support
