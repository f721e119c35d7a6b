#pragma once

// Random UUIDs (version 4) and checks of UUID text.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zadodad::support {

// Fills `out` from the kernel's entropy source (getrandom). False only when
// the kernel refuses, which leaves `out` unspecified.
bool fill_random(std::span<unsigned char> out);

// A new version 4 UUID in its 36-character lower-case hyphenated form, or
// nothing when no entropy could be had.
std::optional<std::string> try_new_uuid_v4();
// The same; throws std::system_error when no entropy could be had.
std::string new_uuid_v4();

// 8-4-4-4-12 hexadecimal digits with hyphens, any version. Hex digits may be
// of either case, as UUID text is case-insensitive on input.
bool is_uuid(std::string_view text);
// A UUID whose version is 4 and whose variant is the RFC 4122 one.
bool is_uuid_v4(std::string_view text);

}  // namespace zadodad::support
