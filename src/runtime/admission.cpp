#include "runtime/admission.hpp"

namespace zadodad::runtime {

std::optional<AdmissionLock::ReadGuard> AdmissionLock::try_read() {
  auto current = state_->holders.load(std::memory_order_relaxed);
  do {
    if (current < 0) return std::nullopt;
  } while (!state_->holders.compare_exchange_weak(current, current + 1, std::memory_order_acquire,
                                                  std::memory_order_relaxed));
  return ReadGuard(state_);
}

std::optional<AdmissionLock::WriteGuard> AdmissionLock::try_write() {
  std::int64_t expected = 0;
  if (!state_->holders.compare_exchange_strong(expected, -1, std::memory_order_acquire, std::memory_order_relaxed)) {
    return std::nullopt;
  }
  return WriteGuard(state_);
}

std::int64_t AdmissionLock::readers() const {
  const auto holders = state_->holders.load(std::memory_order_acquire);
  return holders > 0 ? holders : 0;
}

bool AdmissionLock::write_held() const { return state_->holders.load(std::memory_order_acquire) < 0; }

void AdmissionLock::ReadGuard::release() noexcept {
  if (auto state = std::move(state_)) state->holders.fetch_sub(1, std::memory_order_release);
}

AdmissionLock::ReadGuard& AdmissionLock::ReadGuard::operator=(ReadGuard&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

void AdmissionLock::WriteGuard::release() noexcept {
  if (auto state = std::move(state_)) state->holders.store(0, std::memory_order_release);
}

AdmissionLock::WriteGuard& AdmissionLock::WriteGuard::operator=(WriteGuard&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

}  // namespace zadodad::runtime
