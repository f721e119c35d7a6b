#pragma once

// SHA-256 digests and base64url text (RFC 4648, section 5, without padding),
// for PKCE pairs and document hashes.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zadodad::support {

using Sha256Digest = std::array<unsigned char, 32>;

// The raw digest of `bytes`; nothing only when the crypto library fails.
std::optional<Sha256Digest> sha256_digest(std::string_view bytes);
// The digest as 64 lower-case hexadecimal digits.
std::optional<std::string> sha256_hex(std::string_view bytes);

// "-" and "_" in place of "+" and "/", and no "=" padding.
std::string base64url_encode(std::span<const unsigned char> bytes);

}  // namespace zadodad::support
