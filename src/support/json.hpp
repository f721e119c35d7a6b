#pragma once

// Strict JSON reading and the exact text forms this application writes.
//
// Reading: parse_json_strict() accepts one JSON value and nothing else. It
// refuses what nlohmann-json would otherwise let through silently: a repeated
// key in an object (nlohmann keeps the last one), a UTF-8 byte-order mark
// (nlohmann skips it), and nesting deeper than a limit. Text after the value
// other than JSON whitespace (space, tab, line feed, carriage return) is
// refused too. Errors never quote the input, which may hold secrets.
//
// Records: ObjectReader takes fields by name and type and then either
// refuses keys it was not asked about (finish_strict) or ignores them
// (finish_lenient). Integers are read with exact range checks: 1.0 is not an
// integer, 2^64 does not fit, and a negative number never becomes unsigned.
//
// Writing: compact JSON in the value's own member order (OrderedJson keeps
// declaration order); free-form JSON with object keys in sorted byte order;
// and the pretty layout of the settings files. Strings escape only '"', '\',
// \b \f \n \r \t and the other controls below U+0020 (as lower-case \u00xx);
// "/", DEL and non-ASCII text are written as their UTF-8 bytes. A value
// nested deeper than kDefaultJsonMaxDepth is refused (too_deep), as the
// reader would refuse its text.

#include "support/result.hpp"

#include <nlohmann/json.hpp>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zadodad::support {

using Json = nlohmann::json;                 // objects keep keys in sorted byte order
using OrderedJson = nlohmann::ordered_json;  // objects keep insertion order

inline constexpr std::size_t kDefaultJsonMaxDepth = 128;

enum class JsonErrorKind {
  syntax,           // not JSON, or not valid UTF-8 inside a string
  byte_order_mark,  // the text starts with EF BB BF
  duplicate_key,    // an object names one key twice
  too_deep,         // more nested objects/arrays than the limit
  wrong_type,       // a value of another type than the reader asked for
  out_of_range,     // an integer that does not fit the asked-for type
  missing_key,      // a required field is absent
  unknown_key,      // a strict record met a key it does not define
  invalid_value,    // a field's own check refused the value
  unwritable,       // a value that has no JSON text (invalid UTF-8, NaN, binary)
};

std::string_view to_string(JsonErrorKind kind);

struct JsonError {
  JsonErrorKind kind = JsonErrorKind::syntax;
  // Where it happened: a field path ("tour.step") or a byte offset; never
  // input text.
  std::string where;

  bool operator==(const JsonError&) const = default;
};

std::string describe(const JsonError& error);

// Parses `text` as exactly one JSON value. The outermost object or array is
// depth 1; a text nesting deeper than `max_depth` is refused.
Result<OrderedJson, JsonError> parse_json_strict(std::string_view text, std::size_t max_depth = kDefaultJsonMaxDepth);
// The same, into a value whose objects keep their keys sorted (free-form data).
Result<Json, JsonError> parse_json_strict_sorted(std::string_view text, std::size_t max_depth = kDefaultJsonMaxDepth);

// Compact: no whitespace, members in the value's own order.
Result<std::string, JsonError> write_json_compact(const OrderedJson& value);
Result<std::string, JsonError> write_json_compact(const Json& value);
// Compact with every object's keys in sorted byte order, for free-form values.
// (A Json converted to OrderedJson on the way in would be copied level by
// level, recursively: each type has its own overload.)
Result<std::string, JsonError> write_json_sorted(const OrderedJson& value);
Result<std::string, JsonError> write_json_sorted(const Json& value);
// The settings-file layout: two-space indent per level, ": " after keys, one
// member or element per line, "{}" and "[]" when empty, no final line feed.
Result<std::string, JsonError> write_json_pretty(const OrderedJson& value);

// Exact integer reading: accepts only JSON integers (no fraction or exponent
// in the text) whose value fits T.
template <std::integral T, class J>
  requires(!std::same_as<T, bool>)
Result<T, JsonError> read_integer(const J& value) {
  if (value.is_number_unsigned()) {
    const auto v = value.template get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
      return fail(JsonError{JsonErrorKind::out_of_range, {}});
    return static_cast<T>(v);
  }
  if (value.is_number_integer()) {  // a negative number: nlohmann stores non-negative ones as unsigned
    const auto v = value.template get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      if (v < 0) return fail(JsonError{JsonErrorKind::out_of_range, {}});
      if (static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return fail(JsonError{JsonErrorKind::out_of_range, {}});
    } else {
      if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          v > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
        return fail(JsonError{JsonErrorKind::out_of_range, {}});
    }
    return static_cast<T>(v);
  }
  return fail(JsonError{JsonErrorKind::wrong_type, {}});
}

namespace json_detail {

// Converts one JSON value to T, or says why not. Supported: bool,
// std::string, every integer type (exact), double (any JSON number), and the
// JSON value itself (any value).
template <class T, class J>
Result<T, JsonError> convert(const J& value) {
  if constexpr (std::same_as<T, bool>) {
    if (!value.is_boolean()) return fail(JsonError{JsonErrorKind::wrong_type, {}});
    return value.template get<bool>();
  } else if constexpr (std::integral<T>) {
    return read_integer<T>(value);
  } else if constexpr (std::same_as<T, double>) {
    if (!value.is_number()) return fail(JsonError{JsonErrorKind::wrong_type, {}});
    return value.template get<double>();
  } else if constexpr (std::same_as<T, std::string>) {
    if (!value.is_string()) return fail(JsonError{JsonErrorKind::wrong_type, {}});
    return value.template get_ref<const std::string&>();
  } else if constexpr (std::same_as<T, J>) {
    return value;
  } else {
    static_assert(sizeof(T) == 0, "no JSON conversion for this type; pass a converter");
  }
}

}  // namespace json_detail

// Reads the members of one JSON object into fields. The first failure is
// kept and later calls do nothing; finish_strict()/finish_lenient() report
// it. A converter, where given, is called as `Result<T, JsonError>(const J&)`
// and may refuse a value with any JsonError.
//
//   ObjectReader r(value);
//   r.required("schemaVersion", version)
//    .nullable("locale", locale)           // present, value or null
//    .optional("theme", theme);            // may be absent; null reads as absent
//   if (auto done = r.finish_strict(); !done.ok()) ...
template <class J>
class BasicObjectReader {
 public:
  explicit BasicObjectReader(const J& value, std::string path = {}) : value_(value), path_(std::move(path)) {
    if (!value_.is_object()) error_ = JsonError{JsonErrorKind::wrong_type, path_};
  }
  // The reader keeps a reference: it must not outlive a temporary.
  BasicObjectReader(J&&, std::string = {}) = delete;

  // The key must be present with a value of T (null is a wrong type).
  template <class T>
  BasicObjectReader& required(std::string_view key, T& out) {
    return required(key, out, [](const J& v) { return json_detail::convert<T>(v); });
  }
  template <class T, class Convert>
  BasicObjectReader& required(std::string_view key, T& out, Convert&& convert) {
    const J* v = take(key);
    if (!v) {
      if (!error_) error_ = JsonError{JsonErrorKind::missing_key, field(key)};
      return *this;
    }
    assign(key, *v, out, convert);
    return *this;
  }

  // The key must be present; its value is null or a T.
  template <class T>
  BasicObjectReader& nullable(std::string_view key, std::optional<T>& out) {
    return nullable(key, out, [](const J& v) { return json_detail::convert<T>(v); });
  }
  template <class T, class Convert>
  BasicObjectReader& nullable(std::string_view key, std::optional<T>& out, Convert&& convert) {
    const J* v = take(key);
    if (!v) {
      if (!error_) error_ = JsonError{JsonErrorKind::missing_key, field(key)};
      return *this;
    }
    read_maybe(key, *v, out, convert);
    return *this;
  }

  // The key may be absent; absent and null both leave `out` empty.
  template <class T>
  BasicObjectReader& optional(std::string_view key, std::optional<T>& out) {
    return optional(key, out, [](const J& v) { return json_detail::convert<T>(v); });
  }
  template <class T, class Convert>
  BasicObjectReader& optional(std::string_view key, std::optional<T>& out, Convert&& convert) {
    const J* v = take(key);
    if (!v) {
      out.reset();
      return *this;
    }
    read_maybe(key, *v, out, convert);
    return *this;
  }

  // Fails on the first error, or on any member no call above asked for.
  Result<void, JsonError> finish_strict() const {
    if (error_) return fail(*error_);
    for (auto it = value_.begin(); it != value_.end(); ++it) {
      if (!was_taken(it.key())) return fail(JsonError{JsonErrorKind::unknown_key, path_});
    }
    return {};
  }

  // Fails on the first error; members nobody asked for are ignored.
  Result<void, JsonError> finish_lenient() const {
    if (error_) return fail(*error_);
    return {};
  }

  bool failed() const { return error_.has_value(); }

 private:
  const J* take(std::string_view key) {
    if (error_) return nullptr;
    const auto it = value_.find(key);
    if (it == value_.end()) return nullptr;
    taken_.emplace_back(key);
    return &*it;
  }

  bool was_taken(const std::string& key) const {
    for (const auto& k : taken_)
      if (k == key) return true;
    return false;
  }

  std::string field(std::string_view key) const {
    return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
  }

  template <class T, class Convert>
  void assign(std::string_view key, const J& v, T& out, Convert& convert) {
    auto r = convert(v);
    if (!r.ok()) {
      JsonError e = std::move(r).error();
      e.where = e.where.empty() ? field(key) : field(key) + "." + e.where;
      error_ = std::move(e);
      return;
    }
    out = std::move(r).value();
  }

  template <class T, class Convert>
  void read_maybe(std::string_view key, const J& v, std::optional<T>& out, Convert& convert) {
    if (v.is_null()) {
      out.reset();
      return;
    }
    T tmp{};
    assign(key, v, tmp, convert);
    if (!error_) out = std::move(tmp);
  }

  const J& value_;
  std::string path_;
  std::vector<std::string> taken_;
  std::optional<JsonError> error_;
};

using ObjectReader = BasicObjectReader<OrderedJson>;
using SortedObjectReader = BasicObjectReader<Json>;

}  // namespace zadodad::support
