#include "runtime/main_thread.hpp"

namespace zadodad::runtime {

LoopMainThread::~LoopMainThread() { stop(); }

void LoopMainThread::post(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;  // destroyed unrun: the await fails instead of hanging
    jobs_.push_back(std::move(job));
  }
  wake_.notify_all();
}

void LoopMainThread::run() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopped_ || !jobs_.empty(); });
      if (stopped_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

std::size_t LoopMainThread::run_pending() {
  std::deque<Job> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(jobs_);
  }
  for (auto& job : batch) job();
  return batch.size();
}

void LoopMainThread::stop() {
  std::deque<Job> dropped;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    dropped.swap(jobs_);
  }
  wake_.notify_all();
  // `dropped` is destroyed here, outside the lock.
}

}  // namespace zadodad::runtime
