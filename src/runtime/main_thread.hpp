#pragma once

// The hop from a task to the GUI main thread and back. The desktop shell
// implements MainThreadPort on its event loop; tests use LoopMainThread.
//
//   auto chosen = co_await run_on_main(port, [&] { return show_dialog(); });

#include "runtime/offload.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace zadodad::runtime {

class MainThreadPort {
 public:
  using Job = std::function<void()>;
  virtual ~MainThreadPort() = default;
  // Queues `job` for the main thread. Callable from any thread; never
  // blocks. A port that can no longer run jobs must destroy them unrun.
  virtual void post(Job job) = 0;
};

// Runs `function` on the main thread and awaits its result or exception.
template <class F>
Awaitable<std::invoke_result_t<F&>> run_on_main(MainThreadPort& port, F function) {
  return detail::offload([&port](std::function<void()> job) { port.post(std::move(job)); }, std::move(function));
}

// A plain job loop that a test thread runs as its "main thread".
class LoopMainThread final : public MainThreadPort {
 public:
  ~LoopMainThread() override;
  void post(Job job) override;
  // Runs jobs as they come until stop(). Call from the main thread.
  void run();
  // Runs the jobs queued right now; returns how many ran.
  std::size_t run_pending();
  // Ends run(); queued and later jobs are destroyed unrun.
  void stop();

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopped_ = false;
};

}  // namespace zadodad::runtime
