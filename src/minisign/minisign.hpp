#pragma once

// Minisign public keys and signatures, and their check.
//
// A public key file has two lines: an untrusted comment and the base64 of
// "Ed", the 8-byte key id and the 32-byte Ed25519 key. A signature file has
// four: an untrusted comment, the base64 of the algorithm ("ED" pre-hashed,
// "Ed" legacy), the key id and the 64-byte signature, then
// "trusted comment: " and its text, then the base64 of the global
// signature over the signature and the trusted comment.
//
// Lines end at LF; a CR directly before the LF belongs to the line end; the
// last line end is optional; an empty line is a line. verify() admits only
// pre-hashed signatures (Ed25519 over BLAKE2b-512 of the payload), checks the
// global signature and requires the key ids to agree.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zadodad::minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without its "trusted comment: " prefix
  std::array<std::uint8_t, 64> global_signature{};
};

// The lines of a text by the rule above.
std::vector<std::string_view> split_lines(std::string_view text);

// The file texts (already decoded from any outer base64). Nothing when the
// text is not exactly such a file.
std::optional<PublicKey> parse_public_key(std::string_view file_text);
std::optional<Signature> parse_signature(std::string_view file_text);

// BLAKE2b-512 of a payload, fed in pieces.
class PayloadHash {
 public:
  PayloadHash();
  void update(std::string_view bytes);
  std::array<std::uint8_t, 64> finish();

 private:
  alignas(64) std::array<std::uint8_t, 384> state_{};
};

// True only for a pre-hashed signature by this key over these bytes with a
// valid global signature.
bool verify(const PublicKey& key, const Signature& signature, std::string_view payload);
// The same, given the payload's BLAKE2b-512.
bool verify_prehashed(const PublicKey& key, const Signature& signature, const std::array<std::uint8_t, 64>& hash);

}  // namespace zadodad::minisign
