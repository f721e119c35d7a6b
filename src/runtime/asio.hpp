#pragma once

// The one place that pulls in Boost.Asio for the runtime and names the
// coroutine type every asynchronous operation of the core returns.
//
// g++ 12 destroys an aggregate or capturing-lambda temporary inside a
// co_await expression twice. Name it in a statement of its own first:
//
//   auto job = [s] { return work(s); };
//   co_await pool.run(std::move(job));
//
// Lambdas that capture only by reference are harmless. scripts/lint
// (scripts/co-await-temporaries) reports any other temporary inside a
// co_await expression.

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/system_executor.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/system_error.hpp>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace zadodad::runtime {

namespace asio = boost::asio;

template <class T>
using Awaitable = asio::awaitable<T>;

using ErrorCode = boost::system::error_code;

// True when the exception is the runtime's "operation cancelled" error, which
// a cancelled or aborted task sees at its current await.
bool is_cancellation(const std::exception_ptr& error) noexcept;

namespace detail {

// A stored completion handler together with the executor it must run on
// (for a task, the task's strand).
template <class... Args>
class Completion {
 public:
  Completion() = default;
  template <class Handler>
    requires(!std::is_same_v<std::decay_t<Handler>, Completion>)
  explicit Completion(Handler&& handler)
      : executor_(asio::get_associated_executor(handler, asio::system_executor())),
        handler_(std::forward<Handler>(handler)) {}

  Completion(Completion&&) noexcept = default;
  Completion(const Completion&) = delete;
  Completion& operator=(const Completion&) = delete;
  // Asio 1.26's any_completion_handler move assignment recurses without end
  // (it copies from an lvalue through its converting constructor), so this
  // moves through the move constructor and swap instead.
  Completion& operator=(Completion&& other) noexcept {
    if (this != &other) {
      Completion taken(std::move(other));
      handler_.swap(taken.handler_);
      executor_.swap(taken.executor_);
    }
    return *this;
  }

  explicit operator bool() const noexcept { return static_cast<bool>(handler_); }

  // Where cancellation of the awaiting task arrives. Wrapping a handler in
  // any_completion_handler takes over the handler's own slot, so a waiter
  // must install its cancellation handler here, after wrapping.
  asio::cancellation_slot cancellation_slot() const { return handler_.get_cancellation_slot(); }

 private:
  template <class... A>
  friend void post_completion(Completion<A...> completion, A... args);
  asio::any_io_executor executor_;
  asio::any_completion_handler<void(Args...)> handler_;
};

// Hands a stored completion handler its arguments on its own executor,
// never inline on the caller's stack.
template <class... Args>
void post_completion(Completion<Args...> completion, Args... args) {
  auto executor = std::move(completion.executor_);
  asio::post(executor, [h = std::move(completion.handler_), ... a = std::move(args)]() mutable {
    std::move(h)(std::move(a)...);
  });
}

// Lets results without a default constructor pass through completion
// signatures that need one.
template <class T>
Awaitable<std::optional<T>> as_optional(Awaitable<T> operation) {
  co_return std::optional<T>(co_await std::move(operation));
}

inline ErrorCode aborted() { return asio::error::operation_aborted; }

inline std::exception_ptr aborted_exception() {
  return std::make_exception_ptr(boost::system::system_error(aborted()));
}

}  // namespace detail
}  // namespace zadodad::runtime
