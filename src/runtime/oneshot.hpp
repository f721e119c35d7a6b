#pragma once

// A one-shot channel: one sender, one receiver, one message that is either a
// value or an error. A sender destroyed without sending is seen by the
// receiver as "dropped", so a waiting task never hangs on a lost reply.
//
//   auto [tx, rx] = oneshot<Json, SidecarError>();
//   tx.send(result);                     // from any thread
//   auto got = co_await rx.receive();    // got.has_value() / has_error() / dropped()

#include "runtime/asio.hpp"

#include <mutex>
#include <optional>
#include <utility>
#include <variant>

namespace zadodad::runtime {

template <class T, class E>
class OneShotResult {
 public:
  OneShotResult() = default;  // dropped
  static OneShotResult of_value(T value) {
    OneShotResult r;
    r.content_.template emplace<1>(std::move(value));
    return r;
  }
  static OneShotResult of_error(E error) {
    OneShotResult r;
    r.content_.template emplace<2>(std::move(error));
    return r;
  }

  bool has_value() const noexcept { return content_.index() == 1; }
  bool has_error() const noexcept { return content_.index() == 2; }
  // The sender went away without sending anything.
  bool dropped() const noexcept { return content_.index() == 0; }

  T& value() { return std::get<1>(content_); }
  const T& value() const { return std::get<1>(content_); }
  E& error() { return std::get<2>(content_); }
  const E& error() const { return std::get<2>(content_); }

 private:
  std::variant<std::monostate, T, E> content_;
};

template <class T, class E>
class OneShotSender;
template <class T, class E>
class OneShotReceiver;
template <class T, class E = std::exception_ptr>
std::pair<OneShotSender<T, E>, OneShotReceiver<T, E>> oneshot();

namespace detail {

template <class T, class E>
struct OneShotState {
  using Result = OneShotResult<T, E>;
  using Handler = Completion<ErrorCode, Result>;

  std::mutex mutex;
  bool done = false;  // a value, an error, or the sender's drop is in
  bool receiver_alive = true;
  Result result;
  Handler waiter;

  // Returns false when the message could not be delivered (already sent,
  // or the receiver is gone).
  bool deliver(Result message, bool from_drop) {
    Handler handler;
    {
      std::lock_guard lock(mutex);
      if (done) return false;
      done = true;
      if (!receiver_alive) return false;
      if (waiter) {
        handler = std::move(waiter);
      } else {
        result = std::move(message);
        return !from_drop;
      }
    }
    post_completion(std::move(handler), ErrorCode{}, std::move(message));
    return !from_drop;
  }

  void cancel_wait() {
    Handler handler;
    {
      std::lock_guard lock(mutex);
      handler = std::move(waiter);
    }
    if (handler) post_completion(std::move(handler), aborted(), Result());
  }
};

}  // namespace detail

template <class T, class E>
class OneShotSender {
 public:
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& other) noexcept {
    if (this != &other) {
      drop();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  OneShotSender(const OneShotSender&) = delete;
  OneShotSender& operator=(const OneShotSender&) = delete;
  ~OneShotSender() { drop(); }

  // Each returns true when the message reached a live receiver. Only the
  // first send or fail counts.
  bool send(T value) { return finish(Result::of_value(std::move(value))); }
  bool fail(E error) { return finish(Result::of_error(std::move(error))); }

  // True once the receiver is gone (nobody will read a message).
  bool is_closed() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return !state_->receiver_alive;
  }

 private:
  using Result = OneShotResult<T, E>;
  template <class U, class V>
  friend std::pair<OneShotSender<U, V>, OneShotReceiver<U, V>> oneshot();
  explicit OneShotSender(std::shared_ptr<detail::OneShotState<T, E>> state) : state_(std::move(state)) {}

  bool finish(Result message) {
    auto state = std::move(state_);
    return state && state->deliver(std::move(message), false);
  }
  void drop() {
    if (auto state = std::move(state_)) state->deliver(Result(), true);
  }

  std::shared_ptr<detail::OneShotState<T, E>> state_;
};

template <class T, class E>
class OneShotReceiver {
 public:
  using Result = OneShotResult<T, E>;

  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver& operator=(OneShotReceiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  OneShotReceiver(const OneShotReceiver&) = delete;
  OneShotReceiver& operator=(const OneShotReceiver&) = delete;
  ~OneShotReceiver() { close(); }

  // Waits for the message. A cancelled wait throws the cancellation error and
  // leaves the channel as it was, so receive() may be awaited again. After
  // the message has been taken, further receives report "dropped".
  Awaitable<Result> receive() {
    auto state = state_;
    // Returned directly rather than awaited here: GCC 12 destroys some
    // temporaries of a co_await expression twice.
    return asio::async_initiate<const asio::use_awaitable_t<>, void(ErrorCode, Result)>(
        [state](auto handler) {
          using Handler = typename detail::OneShotState<T, E>::Handler;
          if (!state) {
            detail::post_completion(Handler(std::move(handler)), ErrorCode{}, Result());
            return;
          }
          Handler completion(std::move(handler));
          auto slot = completion.cancellation_slot();
          std::unique_lock lock(state->mutex);
          if (state->done) {
            Result message = std::move(state->result);
            state->result = Result();
            lock.unlock();
            detail::post_completion(std::move(completion), ErrorCode{}, std::move(message));
            return;
          }
          if (slot.is_connected()) {
            slot.assign([state](asio::cancellation_type) { state->cancel_wait(); });
          }
          state->waiter = std::move(completion);
        },
        asio::use_awaitable);
  }

  // Takes the message if it is already there.
  std::optional<Result> try_receive() {
    if (!state_) return Result();
    std::lock_guard lock(state_->mutex);
    if (!state_->done) return std::nullopt;
    Result message = std::move(state_->result);
    state_->result = Result();
    return message;
  }

 private:
  template <class U, class V>
  friend std::pair<OneShotSender<U, V>, OneShotReceiver<U, V>> oneshot();
  explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T, E>> state) : state_(std::move(state)) {}

  void close() {
    if (auto state = std::move(state_)) {
      std::lock_guard lock(state->mutex);
      state->receiver_alive = false;
      state->result = Result();
    }
  }

  std::shared_ptr<detail::OneShotState<T, E>> state_;
};

template <class T, class E>
std::pair<OneShotSender<T, E>, OneShotReceiver<T, E>> oneshot() {
  auto state = std::make_shared<detail::OneShotState<T, E>>();
  return {OneShotSender<T, E>(state), OneShotReceiver<T, E>(state)};
}

}  // namespace zadodad::runtime
