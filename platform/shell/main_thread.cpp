#include "shell/main_thread.hpp"

#include <utility>

#include <glib.h>

namespace zadodad::shell {

MainThread::MainThread() : id_(std::this_thread::get_id()) {}

MainThread::~MainThread() {
  std::deque<std::function<void()>> dropped;  // destroyed after the lock is released
  std::lock_guard lock(mutex_);
  closed_ = true;
  if (scheduled_ && source_id_ != 0) g_source_remove(source_id_);
  dropped.swap(queue_);
}

bool MainThread::try_post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  queue_.push_back(std::move(task));
  if (!scheduled_) {
    scheduled_ = true;
    // One wake-up drains everything queued so far, so tasks keep their order.
    source_id_ = g_idle_add_full(G_PRIORITY_DEFAULT, &MainThread::on_wake, this, nullptr);
  }
  return true;
}

void MainThread::close() {
  std::deque<std::function<void()>> dropped;
  std::lock_guard lock(mutex_);
  closed_ = true;
  dropped.swap(queue_);
}

int MainThread::on_wake(void* self) {
  static_cast<MainThread*>(self)->drain();
  return G_SOURCE_REMOVE;
}

void MainThread::drain() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
    scheduled_ = false;
    source_id_ = 0;
  }
  for (auto& task : batch) task();
}

}  // namespace zadodad::shell
