#pragma once

// A read/write lock that is only ever tried, never waited for: many readers
// or one writer. Guards own the lock's state, so they may outlive the lock
// object and be released from any thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace zadodad::runtime {

class AdmissionLock {
  struct State {
    // -1: the writer holds it; otherwise the number of readers.
    std::atomic<std::int64_t> holders{0};
  };

 public:
  class ReadGuard {
   public:
    ReadGuard(ReadGuard&&) noexcept = default;
    ReadGuard& operator=(ReadGuard&& other) noexcept;
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;
    ~ReadGuard() { release(); }
    void release() noexcept;

   private:
    friend class AdmissionLock;
    explicit ReadGuard(std::shared_ptr<State> state) noexcept : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  class WriteGuard {
   public:
    WriteGuard(WriteGuard&&) noexcept = default;
    WriteGuard& operator=(WriteGuard&& other) noexcept;
    WriteGuard(const WriteGuard&) = delete;
    WriteGuard& operator=(const WriteGuard&) = delete;
    ~WriteGuard() { release(); }
    void release() noexcept;

   private:
    friend class AdmissionLock;
    explicit WriteGuard(std::shared_ptr<State> state) noexcept : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  AdmissionLock() : state_(std::make_shared<State>()) {}
  AdmissionLock(const AdmissionLock&) = delete;
  AdmissionLock& operator=(const AdmissionLock&) = delete;

  // None while the write side is held.
  std::optional<ReadGuard> try_read();
  // None while any read permit or the write side is held.
  std::optional<WriteGuard> try_write();

  std::int64_t readers() const;
  bool write_held() const;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zadodad::runtime
