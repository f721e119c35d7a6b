#pragma once

// A value or an error, for the many places where a failure is an ordinary
// outcome (a message key, a parse error) rather than an exception.
//
//   Result<int, std::string> parse(...) {
//     if (bad) return fail("x.error.bad");
//     return 42;
//   }
//   auto r = parse(...);
//   if (!r.ok()) return fail(r.error());
//
// Result<void, E> holds nothing on success; a default-constructed one is a
// success.

#include <concepts>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace zadodad::support {

// The error side on its way into a Result; made by fail().
template <class E>
struct Failure {
  E error;
};

template <class E>
Failure<std::decay_t<E>> fail(E&& error) {
  return Failure<std::decay_t<E>>{std::forward<E>(error)};
}

inline Failure<std::string> fail(const char* error) { return Failure<std::string>{std::string(error)}; }

// Thrown only when code asks a Result for the side it does not hold: a
// programming error, never an expected outcome.
class BadResultAccess : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

namespace detail {
template <class T>
struct is_failure : std::false_type {};
template <class E>
struct is_failure<Failure<E>> : std::true_type {};
}  // namespace detail

template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  template <class U = T>
    requires(std::constructible_from<T, U&&> && !detail::is_failure<std::remove_cvref_t<U>>::value &&
             !std::same_as<std::remove_cvref_t<U>, Result>)
  Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}

  template <class F>
    requires(std::constructible_from<E, F&&>)
  Result(Failure<F> failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

  bool ok() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  T& value() & { return std::get<0>(checked(true)); }
  const T& value() const& { return std::get<0>(checked(true)); }
  T&& value() && { return std::get<0>(std::move(checked(true))); }

  E& error() & { return std::get<1>(checked(false)); }
  const E& error() const& { return std::get<1>(checked(false)); }
  E&& error() && { return std::get<1>(std::move(checked(false))); }

  template <class U>
  T value_or(U&& fallback) const& {
    return ok() ? std::get<0>(state_) : static_cast<T>(std::forward<U>(fallback));
  }

  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  std::variant<T, E>& checked(bool want_value) {
    if (ok() != want_value) throw BadResultAccess(want_value ? "Result holds an error" : "Result holds a value");
    return state_;
  }
  const std::variant<T, E>& checked(bool want_value) const {
    if (ok() != want_value) throw BadResultAccess(want_value ? "Result holds an error" : "Result holds a value");
    return state_;
  }

  std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;

  template <class F>
    requires(std::constructible_from<E, F&&>)
  Result(Failure<F> failure) : ok_(false), error_(std::move(failure.error)) {}

  bool ok() const noexcept { return ok_; }
  explicit operator bool() const noexcept { return ok_; }

  // Present so generic code can call value() on any Result.
  void value() const {
    if (!ok_) throw BadResultAccess("Result holds an error");
  }

  E& error() & { return checked(); }
  const E& error() const& { return checked(); }
  E&& error() && { return std::move(checked()); }

 private:
  E& checked() {
    if (ok_) throw BadResultAccess("Result holds a value");
    return error_;
  }
  const E& checked() const {
    if (ok_) throw BadResultAccess("Result holds a value");
    return error_;
  }

  bool ok_ = true;
  E error_{};
};

// Success of a Result<void, E>, for symmetry with fail().
inline constexpr struct Success {
  template <class E>
  operator Result<void, E>() const {
    return Result<void, E>();
  }
} success{};

}  // namespace zadodad::support
