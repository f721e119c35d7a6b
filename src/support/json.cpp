#include "support/json.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <unordered_set>
#include <vector>

namespace zadodad::support {

std::string_view to_string(JsonErrorKind kind) {
  switch (kind) {
    case JsonErrorKind::syntax:
      return "syntax";
    case JsonErrorKind::byte_order_mark:
      return "byte_order_mark";
    case JsonErrorKind::duplicate_key:
      return "duplicate_key";
    case JsonErrorKind::too_deep:
      return "too_deep";
    case JsonErrorKind::wrong_type:
      return "wrong_type";
    case JsonErrorKind::out_of_range:
      return "out_of_range";
    case JsonErrorKind::missing_key:
      return "missing_key";
    case JsonErrorKind::unknown_key:
      return "unknown_key";
    case JsonErrorKind::invalid_value:
      return "invalid_value";
    case JsonErrorKind::unwritable:
      return "unwritable";
  }
  return "unknown";
}

std::string describe(const JsonError& error) {
  std::string out(to_string(error.kind));
  if (!error.where.empty()) out += " at " + error.where;
  return out;
}

namespace {

// Raised from inside the parse callback to stop at the first breach.
struct StrictBreach {
  JsonErrorKind kind;
};

template <class J>
Result<J, JsonError> parse_strict(std::string_view text, std::size_t max_depth) {
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
      static_cast<unsigned char>(text[2]) == 0xBF)
    return fail(JsonError{JsonErrorKind::byte_order_mark, "offset 0"});
  // nlohmann's lexer takes a NUL byte for the end of the input and would
  // accept anything after it. A raw NUL is never valid JSON anywhere.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos)
    return fail(JsonError{JsonErrorKind::syntax, "offset " + std::to_string(nul)});

  // One set of seen keys per open object; arrays push nothing but count
  // towards depth.
  struct Frame {
    bool object;
    std::unordered_set<std::string> keys;
  };
  std::vector<Frame> frames;

  const typename J::parser_callback_t check = [&](int, nlohmann::detail::parse_event_t event, J& parsed) -> bool {
    using E = nlohmann::detail::parse_event_t;
    switch (event) {
      case E::object_start:
      case E::array_start:
        if (frames.size() >= max_depth) throw StrictBreach{JsonErrorKind::too_deep};
        frames.push_back(Frame{event == E::object_start, {}});
        break;
      case E::object_end:
      case E::array_end:
        if (!frames.empty()) frames.pop_back();
        break;
      case E::key:
        if (!frames.empty() && frames.back().object) {
          if (!frames.back().keys.insert(parsed.template get_ref<const std::string&>()).second)
            throw StrictBreach{JsonErrorKind::duplicate_key};
        }
        break;
      case E::value:
        break;
    }
    return true;
  };

  try {
    // Strict mode refuses anything after the value but whitespace; comments
    // stay refused.
    return J::parse(text.begin(), text.end(), check, /*allow_exceptions=*/true, /*ignore_comments=*/false);
  } catch (const StrictBreach& breach) {
    return fail(JsonError{breach.kind, {}});
  } catch (const nlohmann::json::parse_error& e) {
    // The library's message quotes the input; keep only the offset.
    return fail(JsonError{JsonErrorKind::syntax, "offset " + std::to_string(e.byte)});
  } catch (const nlohmann::json::exception&) {
    return fail(JsonError{JsonErrorKind::syntax, {}});
  }
}

constexpr char kHex[] = "0123456789abcdef";

// Checks UTF-8 and appends the escaped string. Only controls, '"' and '\'
// are escaped; everything else is copied byte for byte.
bool append_string(std::string& out, const std::string& s) {
  out.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    // Multi-byte sequence: validate (no overlongs, no surrogates, at most
    // U+10FFFF), then copy.
    std::size_t len;
    std::uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (n - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    out.append(s, i, len);
    i += len;
  }
  out.push_back('"');
  return true;
}

struct Layout {
  bool pretty = false;
  bool sort_keys = false;
};

// The writer recurses once per level, so the same depth limit as the reader
// keeps a value built in memory from running it off the stack.
struct WriteState {
  Layout layout;
  JsonErrorKind error = JsonErrorKind::unwritable;
};

void newline(std::string& out, std::size_t level) {
  out.push_back('\n');
  out.append(level * 2, ' ');
}

template <class J>
bool append_value(std::string& out, const J& v, WriteState& state, std::size_t level) {
  using V = nlohmann::detail::value_t;
  const Layout& layout = state.layout;
  if ((v.is_array() || v.is_object()) && level >= kDefaultJsonMaxDepth) {
    state.error = JsonErrorKind::too_deep;
    return false;
  }
  switch (v.type()) {
    case V::null:
      out += "null";
      return true;
    case V::boolean:
      out += v.template get<bool>() ? "true" : "false";
      return true;
    case V::number_integer:
      out += std::to_string(v.template get<std::int64_t>());
      return true;
    case V::number_unsigned:
      out += std::to_string(v.template get<std::uint64_t>());
      return true;
    case V::number_float: {
      const double d = v.template get<double>();
      if (!std::isfinite(d)) return false;
      out += J(d).dump();  // shortest text that reads back as the same double
      return true;
    }
    case V::string:
      return append_string(out, v.template get_ref<const std::string&>());
    case V::array: {
      if (v.empty()) {
        out += "[]";
        return true;
      }
      out.push_back('[');
      bool first = true;
      for (const auto& element : v) {
        if (!first) out.push_back(',');
        first = false;
        if (layout.pretty) newline(out, level + 1);
        if (!append_value(out, element, state, level + 1)) return false;
      }
      if (layout.pretty) newline(out, level);
      out.push_back(']');
      return true;
    }
    case V::object: {
      if (v.empty()) {
        out += "{}";
        return true;
      }
      std::vector<std::pair<const std::string*, const J*>> members;
      members.reserve(v.size());
      for (auto it = v.begin(); it != v.end(); ++it) members.emplace_back(&it.key(), &it.value());
      if (layout.sort_keys) {
        // std::string compares as unsigned bytes: sorted byte order.
        std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
      }
      out.push_back('{');
      bool first = true;
      for (const auto& [key, value] : members) {
        if (!first) out.push_back(',');
        first = false;
        if (layout.pretty) newline(out, level + 1);
        if (!append_string(out, *key)) return false;
        out += layout.pretty ? ": " : ":";
        if (!append_value(out, *value, state, level + 1)) return false;
      }
      if (layout.pretty) newline(out, level);
      out.push_back('}');
      return true;
    }
    case V::binary:
    case V::discarded:
      return false;
  }
  return false;
}

template <class J>
Result<std::string, JsonError> write(const J& value, Layout layout) {
  std::string out;
  WriteState state{layout};
  if (!append_value(out, value, state, 0)) return fail(JsonError{state.error, {}});
  return out;
}

}  // namespace

Result<OrderedJson, JsonError> parse_json_strict(std::string_view text, std::size_t max_depth) {
  return parse_strict<OrderedJson>(text, max_depth);
}

Result<Json, JsonError> parse_json_strict_sorted(std::string_view text, std::size_t max_depth) {
  return parse_strict<Json>(text, max_depth);
}

Result<std::string, JsonError> write_json_compact(const OrderedJson& value) { return write(value, Layout{}); }

Result<std::string, JsonError> write_json_compact(const Json& value) { return write(value, Layout{}); }

Result<std::string, JsonError> write_json_sorted(const OrderedJson& value) {
  return write(value, Layout{.pretty = false, .sort_keys = true});
}

Result<std::string, JsonError> write_json_sorted(const Json& value) {
  return write(value, Layout{.pretty = false, .sort_keys = true});
}

Result<std::string, JsonError> write_json_pretty(const OrderedJson& value) {
  return write(value, Layout{.pretty = true, .sort_keys = false});
}

}  // namespace zadodad::support
