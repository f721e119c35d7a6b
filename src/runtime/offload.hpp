#pragma once

// Awaiting a plain function that runs somewhere else (the blocking pool, the
// main thread). The awaiting task resumes on its own executor with the
// function's result or exception. If the task is cancelled first it resumes
// at once with the cancellation error and the function's late result is
// discarded. A function that is thrown away unrun fails the await with
// OffloadStopped instead of leaving the task waiting forever.

#include "runtime/asio.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>

namespace zadodad::runtime {

class OffloadStopped : public std::runtime_error {
 public:
  OffloadStopped() : std::runtime_error("the executor was stopped before the work could run") {}
};

namespace detail {

template <class R>
using Stored = std::conditional_t<std::is_void_v<R>, std::monostate, R>;

template <class R>
struct OffloadCall {
  using Handler = Completion<std::exception_ptr, std::optional<Stored<R>>>;
  std::mutex mutex;
  Handler handler;

  void finish(std::exception_ptr error, std::optional<Stored<R>> value) {
    Handler taken;
    {
      std::lock_guard lock(mutex);
      taken = std::move(handler);
    }
    if (taken) post_completion(std::move(taken), std::move(error), std::move(value));
  }
};

template <class R, class F>
struct OffloadJob {
  OffloadJob(std::shared_ptr<OffloadCall<R>> c, F f) : call(std::move(c)), function(std::move(f)) {}
  OffloadJob(const OffloadJob&) = delete;
  OffloadJob& operator=(const OffloadJob&) = delete;

  std::shared_ptr<OffloadCall<R>> call;
  F function;
  bool ran = false;

  void run() {
    ran = true;
    try {
      if constexpr (std::is_void_v<R>) {
        function();
        call->finish(nullptr, std::monostate{});
      } else {
        call->finish(nullptr, Stored<R>(function()));
      }
    } catch (...) {
      call->finish(std::current_exception(), std::nullopt);
    }
  }
  ~OffloadJob() {
    if (!ran) call->finish(std::make_exception_ptr(OffloadStopped()), std::nullopt);
  }
};

// `submit` receives a copyable job and must run it once or destroy it.
template <class F, class Submit>
Awaitable<std::invoke_result_t<F&>> offload(Submit submit, F function) {
  using R = std::invoke_result_t<F&>;
  using Signature = void(std::exception_ptr, std::optional<Stored<R>>);
  // Built in its own statement: GCC 12 destroys some temporaries of a
  // co_await expression twice.
  auto operation = asio::async_initiate<const asio::use_awaitable_t<>, Signature>(
      [submit = std::move(submit), function = std::move(function)](auto handler) mutable {
        auto call = std::make_shared<OffloadCall<R>>();
        call->handler = typename OffloadCall<R>::Handler(std::move(handler));
        auto slot = call->handler.cancellation_slot();
        if (slot.is_connected()) {
          slot.assign([call](asio::cancellation_type) { call->finish(aborted_exception(), std::nullopt); });
        }
        auto job = std::make_shared<OffloadJob<R, F>>(call, std::move(function));
        submit(std::function<void()>([job] { job->run(); }));
      },
      asio::use_awaitable);
  auto result = co_await std::move(operation);
  if constexpr (!std::is_void_v<R>) co_return std::move(*result);
}

}  // namespace detail
}  // namespace zadodad::runtime
