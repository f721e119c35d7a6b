#pragma once

// UTF-8 and code-point helpers. Validation follows the Unicode definition of
// well-formed UTF-8: no overlong forms, no surrogates (U+D800..U+DFFF), nothing
// above U+10FFFF, no truncated sequences.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zadodad::support {

bool is_valid_utf8(std::string_view bytes);

// The code points of well-formed UTF-8, or nothing.
std::optional<std::u32string> decode_utf8(std::string_view bytes);

// Appends the UTF-8 form of a scalar value; false (nothing appended) for a
// surrogate or a value above U+10FFFF.
bool append_utf8(std::string& out, char32_t cp);

// Number of Unicode scalar values (code points), or nothing when the bytes are
// not well-formed UTF-8.
std::optional<std::size_t> count_scalar_values(std::string_view bytes);

// The Unicode White_Space property: U+0009..U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t cp);

// C0 controls: U+0000..U+001F.
bool is_c0_control(char32_t cp);
// C1 controls: U+0080..U+009F (as code points, not the bytes 0x80..0x9F).
bool is_c1_control(char32_t cp);
// Any control (general category Cc): C0, U+007F DELETE, C1.
bool is_control(char32_t cp);

// True when the text holds a control code point (is_control). Invalid UTF-8
// counts as holding one, so callers refusing controls refuse it too.
bool contains_control(std::string_view utf8);

// `utf8` without leading and trailing White_Space; the text must be valid
// UTF-8 (invalid bytes are left in place).
std::string_view trim_white_space(std::string_view utf8);

}  // namespace zadodad::support
