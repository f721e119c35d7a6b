#pragma once

// Racing an operation against a time-out on an injectable clock. Exactly one
// side wins: the loser is cancelled and waited for before the race returns.
//
//   auto reply = co_await with_timeout(clock, std::chrono::seconds(125), rx.receive());
//   if (!reply) { /* timed out */ }

#include "runtime/clock.hpp"

#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/system/system_error.hpp>

#include <optional>

namespace zadodad::runtime {

namespace detail {

inline Awaitable<bool> as_finished(Awaitable<void> operation) {
  co_await std::move(operation);
  co_return true;
}

template <class T>
Awaitable<std::optional<T>> race_with_clock(Clock& clock, Duration limit, Awaitable<std::optional<T>> operation) {
  auto executor = co_await asio::this_coro::executor;
  // Built in separate statements: GCC 12 destroys some temporaries of a
  // co_await expression twice.
  auto group = asio::experimental::make_parallel_group(
      asio::co_spawn(executor, std::move(operation), asio::deferred),
      asio::co_spawn(executor, clock.deadline_reached(clock.now() + limit), asio::deferred));
  auto race = std::move(group).async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  auto [order, operation_error, result, timer_error, reached] = co_await std::move(race);
  if (order[0] == 0) {
    if (operation_error) std::rethrow_exception(operation_error);
    co_return std::move(result);
  }
  // The clock won; a timer that did not reach its deadline means the whole
  // race was cancelled.
  if (timer_error) std::rethrow_exception(timer_error);
  if (!reached) throw boost::system::system_error(asio::error::operation_aborted);
  co_return std::nullopt;
}

}  // namespace detail

// The operation's result, or none when `limit` passed first. The operation's
// exceptions propagate.
template <class T>
  requires(!std::is_void_v<T>)
Awaitable<std::optional<T>> with_timeout(Clock& clock, Duration limit, Awaitable<T> operation) {
  return detail::race_with_clock<T>(clock, limit, detail::as_optional(std::move(operation)));
}

// True when the operation finished before `limit`.
inline Awaitable<bool> with_timeout(Clock& clock, Duration limit, Awaitable<void> operation) {
  auto finished = co_await detail::race_with_clock<bool>(
      clock, limit, detail::as_optional(detail::as_finished(std::move(operation))));
  co_return finished.has_value();
}

}  // namespace zadodad::runtime
