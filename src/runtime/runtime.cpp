#include "runtime/runtime.hpp"

#include <algorithm>
#include <cstdint>
#include <list>
#include <mutex>

namespace zadodad::runtime {

using JoinWaiter = detail::Completion<ErrorCode, TaskExit>;

struct JoinHandle::State {
  explicit State(asio::strand<asio::io_context::executor_type> s) : strand(std::move(s)) {}

  asio::strand<asio::io_context::executor_type> strand;
  // Only touched on `strand`.
  asio::cancellation_signal signal;

  std::mutex mutex;
  bool finished = false;
  TaskExit exit = TaskExit::completed;
  std::exception_ptr error;
  std::uint64_t next_id = 0;
  std::list<std::pair<std::uint64_t, JoinWaiter>> waiters;

  void finish(std::exception_ptr failure) {
    std::list<std::pair<std::uint64_t, JoinWaiter>> woken;
    TaskExit how = TaskExit::completed;
    {
      std::lock_guard lock(mutex);
      finished = true;
      if (failure) {
        how = is_cancellation(failure) ? TaskExit::aborted : TaskExit::failed;
        if (how == TaskExit::failed) error = failure;
      }
      exit = how;
      woken.swap(waiters);
    }
    for (auto& waiter : woken) detail::post_completion(std::move(waiter.second), ErrorCode{}, how);
  }

  void cancel_join(std::uint64_t id) {
    JoinWaiter handler;
    {
      std::lock_guard lock(mutex);
      auto it = std::find_if(waiters.begin(), waiters.end(), [id](const auto& entry) { return entry.first == id; });
      if (it == waiters.end()) return;
      handler = std::move(it->second);
      waiters.erase(it);
    }
    detail::post_completion(std::move(handler), detail::aborted(), TaskExit::aborted);
  }
};

void JoinHandle::abort() const {
  if (!state_) return;
  asio::post(state_->strand, [state = state_] { state->signal.emit(asio::cancellation_type::terminal); });
}

bool JoinHandle::is_finished() const {
  if (!state_) return true;
  std::lock_guard lock(state_->mutex);
  return state_->finished;
}

std::exception_ptr JoinHandle::error() const {
  if (!state_) return nullptr;
  std::lock_guard lock(state_->mutex);
  return state_->error;
}

// Returned directly rather than awaited here: GCC 12 destroys some
// temporaries of a co_await expression twice.
Awaitable<TaskExit> JoinHandle::join() const {
  auto state = state_;
  return asio::async_initiate<const asio::use_awaitable_t<>, void(ErrorCode, TaskExit)>(
      [state](auto handler) {
        if (!state) {
          detail::post_completion(JoinWaiter(std::move(handler)), ErrorCode{}, TaskExit::completed);
          return;
        }
        JoinWaiter completion(std::move(handler));
        auto slot = completion.cancellation_slot();
        std::unique_lock lock(state->mutex);
        if (state->finished) {
          const auto how = state->exit;
          lock.unlock();
          detail::post_completion(std::move(completion), ErrorCode{}, how);
          return;
        }
        const auto id = ++state->next_id;
        if (slot.is_connected()) {
          slot.assign([state, id](asio::cancellation_type) { state->cancel_join(id); });
        }
        state->waiters.emplace_back(id, std::move(completion));
      },
      asio::use_awaitable);
}

Runtime::Runtime(RuntimeOptions options)
    : clock_(options.clock ? std::move(options.clock) : steady_clock()),
      context_(static_cast<int>(std::max<std::size_t>(options.worker_threads, 1))),
      work_(asio::make_work_guard(context_)),
      blocking_(options.blocking_threads) {
  const auto count = std::max<std::size_t>(options.worker_threads, 1);
  threads_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    threads_.emplace_back([this] { context_.run(); });
    thread_ids_.push_back(threads_.back().get_id());
  }
}

Runtime::~Runtime() { shutdown(); }

bool Runtime::on_runtime_thread() const {
  const auto self = std::this_thread::get_id();
  return std::find(thread_ids_.begin(), thread_ids_.end(), self) != thread_ids_.end();
}

JoinHandle Runtime::spawn(Awaitable<void> task) {
  auto state = std::make_shared<JoinHandle::State>(asio::make_strand(context_));
  asio::co_spawn(
      state->strand, std::move(task),
      asio::bind_cancellation_slot(state->signal.slot(), [state](std::exception_ptr error) { state->finish(error); }));
  return JoinHandle(state);
}

void Runtime::shutdown() {
  if (threads_.empty()) return;
  blocking_.shutdown();
  work_.reset();
  context_.stop();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

}  // namespace zadodad::runtime
