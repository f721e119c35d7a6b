#pragma once

// Threads for work that blocks (curl transfers, file I/O, the secret store),
// so no runtime thread ever waits on it.
//
//   std::string text = co_await pool.run([&] { return read_file(path); });

#include "runtime/offload.hpp"

#include <boost/asio/thread_pool.hpp>

#include <cstddef>
#include <functional>
#include <mutex>

namespace zadodad::runtime {

class BlockingPool {
 public:
  explicit BlockingPool(std::size_t threads);
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;
  ~BlockingPool();

  // Runs `function` on a pool thread and awaits its result or exception.
  // Cancelling the awaiting task stops the wait, not the function.
  template <class F>
  Awaitable<std::invoke_result_t<F&>> run(F function) {
    return detail::offload([this](std::function<void()> job) { submit(std::move(job)); }, std::move(function));
  }

  // Lets running functions finish, drops queued ones (their awaits fail with
  // OffloadStopped) and joins the threads. Idempotent.
  void shutdown();

 private:
  void submit(std::function<void()> job);

  std::mutex mutex_;
  bool stopped_ = false;
  asio::thread_pool pool_;
};

// Runs `function` on `pool`, or inline when there is no pool (a caller
// built without a runtime, as in tests).
template <class F>
Awaitable<std::invoke_result_t<F&>> run_blocking(BlockingPool* pool, F function) {
  if (pool == nullptr) co_return function();
  co_return co_await pool->run(std::move(function));
}

}  // namespace zadodad::runtime
