// The hop to the GTK main thread: tasks posted from any thread run there one
// at a time, in the order they were posted. It is the runtime's main-thread
// port, so `co_await runtime::run_on_main(app.main_thread(), …)` works.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "runtime/main_thread.hpp"

namespace zadodad::shell {

class MainThread final : public runtime::MainThreadPort {
 public:
  // The thread that calls this constructor is the main thread.
  MainThread();
  ~MainThread() override;
  MainThread(const MainThread&) = delete;
  MainThread& operator=(const MainThread&) = delete;

  // Queues the task; false once the loop has ended (the task is destroyed
  // unrun).
  bool try_post(std::function<void()> task);
  void post(Job job) override { try_post(std::move(job)); }
  bool is_current() const { return std::this_thread::get_id() == id_; }
  // Called on the main thread: no task posted after this runs.
  void close();

 private:
  void drain();
  static int on_wake(void* self);

  std::thread::id id_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool scheduled_ = false;
  bool closed_ = false;
  unsigned source_id_ = 0;
};

}  // namespace zadodad::shell
