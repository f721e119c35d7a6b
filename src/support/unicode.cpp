#include "support/unicode.hpp"

#include <cstdint>

namespace zadodad::support {

namespace {

// Decodes one scalar value at bytes[i]; returns its length, or 0 when the
// sequence there is not well-formed.
std::size_t decode_one(std::string_view bytes, std::size_t i, char32_t& cp) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  const unsigned char c = p[i];
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  std::size_t len;
  std::uint32_t v;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    v = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    v = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    v = c & 0x07;
  } else {
    return 0;  // continuation byte, C0/C1 overlong leads, or F5..FF
  }
  if (n - i < len) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((p[i + k] & 0xC0) != 0x80) return 0;
    v = (v << 6) | (p[i + k] & 0x3F);
  }
  if ((len == 3 && v < 0x800) || (len == 4 && v < 0x10000) || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  cp = static_cast<char32_t>(v);
  return len;
}

template <class Visit>
bool walk(std::string_view bytes, Visit&& visit) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    char32_t cp;
    const std::size_t len = decode_one(bytes, i, cp);
    if (len == 0) return false;
    visit(cp);
    i += len;
  }
  return true;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  return walk(bytes, [](char32_t) {});
}

std::optional<std::u32string> decode_utf8(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  if (!walk(bytes, [&](char32_t cp) { out.push_back(cp); })) return std::nullopt;
  return out;
}

bool append_utf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return true;
}

std::optional<std::size_t> count_scalar_values(std::string_view bytes) {
  std::size_t count = 0;
  if (!walk(bytes, [&](char32_t) { ++count; })) return std::nullopt;
  return count;
}

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

bool is_c0_control(char32_t cp) { return cp <= 0x1F; }

bool is_c1_control(char32_t cp) { return cp >= 0x80 && cp <= 0x9F; }

bool is_control(char32_t cp) { return is_c0_control(cp) || cp == 0x7F || is_c1_control(cp); }

bool contains_control(std::string_view utf8) {
  bool found = false;
  if (!walk(utf8, [&](char32_t cp) { found = found || is_control(cp); })) return true;
  return found;
}

std::string_view trim_white_space(std::string_view s) {
  // Leading: decode forwards.
  std::size_t begin = 0;
  while (begin < s.size()) {
    char32_t cp;
    const std::size_t len = decode_one(s, begin, cp);
    if (len == 0 || !is_white_space(cp)) break;
    begin += len;
  }
  // Trailing: step back to the start of each sequence.
  std::size_t end = s.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    char32_t cp;
    const std::size_t len = decode_one(s, start, cp);
    if (len != end - start || !is_white_space(cp)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

}  // namespace zadodad::support
