#pragma once

// Standard base64 (RFC 4648, "+" "/" and "=" padding) in its canonical form
// only: padding present and exact, unused bits of the last character zero,
// nothing outside the alphabet (no line breaks, no spaces). Signature and key
// texts are compared and re-encoded byte for byte, so a second spelling of
// the same bytes must not read.

#include <optional>
#include <string>
#include <string_view>

namespace zadodad::minisign {

std::optional<std::string> decode_base64(std::string_view text);
std::string encode_base64(std::string_view bytes);

}  // namespace zadodad::minisign
