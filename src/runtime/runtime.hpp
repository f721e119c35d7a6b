#pragma once

// The core's asynchronous runtime: an io_context run by a few threads, each
// spawned task on its own strand (a task never runs on two threads at once,
// different tasks run in parallel), a clock for sleeps and time-outs, and
// the blocking pool.
//
//   Runtime runtime(RuntimeOptions().with_worker_threads(2).with_clock(clock));
//   JoinHandle task = runtime.spawn(read_lines(...));
//   task.abort();                              // from any thread
//   auto exit = co_await task.join();          // completed, failed or aborted

#include "runtime/asio.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/clock.hpp"

#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace zadodad::runtime {

enum class TaskExit { completed, failed, aborted };

// A handle on a spawned task. Dropping it detaches the task; copies share it.
class JoinHandle {
 public:
  struct State;
  JoinHandle() = default;
  explicit JoinHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

  // Cancels the task at its current (or next) await. Callable from any
  // thread; does nothing once the task has ended.
  void abort() const;
  bool is_finished() const;
  // Waits until the task has ended and says how. A cancelled join leaves
  // the task running.
  Awaitable<TaskExit> join() const;
  // The exception a failed task ended with.
  std::exception_ptr error() const;

  explicit operator bool() const noexcept { return state_ != nullptr; }

 private:
  std::shared_ptr<State> state_;
};

struct RuntimeOptions {
  std::size_t worker_threads = 2;
  std::size_t blocking_threads = 4;
  // None: the real steady clock.
  std::shared_ptr<Clock> clock;

  RuntimeOptions& with_worker_threads(std::size_t n) {
    worker_threads = n;
    return *this;
  }
  RuntimeOptions& with_blocking_threads(std::size_t n) {
    blocking_threads = n;
    return *this;
  }
  RuntimeOptions& with_clock(std::shared_ptr<Clock> c) {
    clock = std::move(c);
    return *this;
  }
};

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  // Shuts down: see shutdown().
  ~Runtime();

  asio::io_context& context() { return context_; }
  asio::any_io_executor executor() { return context_.get_executor(); }
  Clock& clock() const { return *clock_; }
  const std::shared_ptr<Clock>& shared_clock() const { return clock_; }
  BlockingPool& blocking() { return blocking_; }

  // Starts `task` on a strand of its own.
  JoinHandle spawn(Awaitable<void> task);

  // Runs `task` and blocks the calling thread until it ends, returning its
  // result or rethrowing its exception. For tests and start-up code only:
  // calling it from a runtime thread throws std::logic_error.
  template <class T>
  T block_on(Awaitable<T> task);

  // True on one of this runtime's worker threads.
  bool on_runtime_thread() const;

  // Joins the blocking pool (running functions finish), then stops the
  // executor and joins its threads. Idempotent. Tasks still suspended are
  // destroyed with their primitives or with the runtime.
  void shutdown();

 private:
  std::shared_ptr<Clock> clock_;
  asio::io_context context_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  BlockingPool blocking_;
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> thread_ids_;
};

template <class T>
T Runtime::block_on(Awaitable<T> task) {
  if (on_runtime_thread()) throw std::logic_error("block_on called from a runtime thread");
  std::promise<T> promise;
  auto future = promise.get_future();
  if constexpr (std::is_void_v<T>) {
    asio::co_spawn(asio::make_strand(context_), std::move(task), [&promise](std::exception_ptr error) {
      if (error)
        promise.set_exception(error);
      else
        promise.set_value();
    });
  } else {
    auto wrapped = detail::as_optional(std::move(task));
    asio::co_spawn(asio::make_strand(context_), std::move(wrapped),
                   [&promise](std::exception_ptr error, std::optional<T> value) {
                     if (error)
                       promise.set_exception(error);
                     else
                       promise.set_value(std::move(*value));
                   });
  }
  return future.get();
}

}  // namespace zadodad::runtime
