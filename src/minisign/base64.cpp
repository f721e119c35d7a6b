/*
 * Converts between bytes and canonical base64. make_table inverts kAlphabet at compile time, so
 * decoding costs one lookup per character. decode_base64 works in four-character groups and
 * refuses any text that is not the exact encoding of its bytes. encode_base64 writes that same
 * exact form, so decoding its output gives back the original bytes.
 */
#include "minisign/base64.hpp"

#include <array>
#include <cstdint>

namespace zadodad::minisign {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte outside the alphabet, "=" included, maps to -1, and each alphabet character maps to
// its index from 0 to 63; for example, 'A' maps to 0 and '/' to 63.
constexpr std::array<std::int8_t, 256> make_table() {
  std::array<std::int8_t, 256> table{};
  for (auto& entry : table) entry = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}

constexpr auto kTable = make_table();

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  // Empty text passes and decodes to an empty string, while a length such as 5 fails before any
  // lookup.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    // Padding is read only in the final group, so an "=" in any earlier group meets its -1 table
    // entry and fails.
    const bool last = i + 4 == text.size();
    std::size_t padding = 0;
    if (last) {
      if (text[i + 3] == '=') padding = text[i + 2] == '=' ? 2 : 1;
    }
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      std::int8_t v = 0;
      // With padding 1 only position 3 must be "=", and with padding 2 positions 2 and 3 must be;
      // each such position shifts in six zero bits, so the group still spans 24 bits.
      if (k >= 4 - padding) {
        if (c != '=') return std::nullopt;
      } else {
        v = kTable[static_cast<unsigned char>(c)];
        if (v < 0) return std::nullopt;  // "=" too, anywhere but the padding
      }
      group = (group << 6) | static_cast<std::uint32_t>(v);
    }
    // The bits beyond the data in the last character must be zero.
    if (padding == 1 && (group & 0xFF) != 0) return std::nullopt;
    if (padding == 2 && (group & 0xFFFF) != 0) return std::nullopt;
    // For example, "TQ==" gives 19<<18 | 16<<12 = 0x4D0000, whose low 16 bits are zero, so one
    // byte 0x4D is pushed and padding 2 skips the other two.
    out.push_back(static_cast<char>((group >> 16) & 0xFF));
    if (padding < 2) out.push_back(static_cast<char>((group >> 8) & 0xFF));
    if (padding < 1) out.push_back(static_cast<char>(group & 0xFF));
  }
  return out;
}

std::string encode_base64(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups, so 4 bytes reserve (4+2)/3*4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16) |
                                (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8) |
                                static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 2]));
    out.push_back(kAlphabet[(group >> 18) & 63]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    out.push_back(kAlphabet[(group >> 6) & 63]);
    out.push_back(kAlphabet[group & 63]);
  }
  // rest is 0, 1 or 2: one leftover byte becomes two characters and "==", and two leftover bytes
  // become three characters and "=".
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out.push_back(kAlphabet[(group >> 18) & 63]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(group >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

}  // namespace zadodad::minisign
