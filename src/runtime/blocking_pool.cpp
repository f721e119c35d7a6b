#include "runtime/blocking_pool.hpp"

namespace zadodad::runtime {

BlockingPool::BlockingPool(std::size_t threads) : pool_(threads == 0 ? 1 : threads) {}

BlockingPool::~BlockingPool() { shutdown(); }

void BlockingPool::submit(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  if (stopped_) return;  // the job is destroyed unrun, which fails its await
  asio::post(pool_, std::move(job));
}

void BlockingPool::shutdown() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
  }
  pool_.stop();
  pool_.join();
}

}  // namespace zadodad::runtime
