/*
 * Parses minisign public-key and signature texts into fixed-size byte arrays and checks signatures
 * with libsodium. split_lines feeds both parsers, which decode the base64 lines and copy the key
 * id, key and signatures out at fixed offsets. PayloadHash keeps a BLAKE2b state in its own byte
 * buffer so a payload can be hashed in pieces. verify runs that hash over a whole payload, then
 * verify_prehashed checks the signature over the hash and the global signature over the signature
 * plus the trusted comment. ensure_sodium runs before any hashing or checking.
 */
#include "minisign/minisign.hpp"

#include "minisign/base64.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace zadodad::minisign {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// If sodium_init fails, the exception leaves call_once without marking the flag, so a later call
// tries the initialisation again.
void ensure_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
  });
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& out, std::string_view bytes, std::size_t offset) {
  std::memcpy(out.data(), bytes.data() + offset, N);
}

// PayloadHash keeps the state in a 384-byte buffer, so libsodium's state type has to fit inside
// it.
static_assert(sizeof(crypto_generichash_state) <= 384, "BLAKE2b state does not fit PayloadHash");

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // For example, "a\r\nb\n" gives "a" and "b" with no empty line after the final LF, "a\n\nb"
  // gives "a", "" and "b", and empty text gives no lines.
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    std::size_t stop = end;
    if (stop > start && text[stop - 1] == '\r') --stop;
    lines.push_back(text.substr(start, stop - start));
    start = end + 1;
  }
  return lines;
}

std::optional<PublicKey> parse_public_key(std::string_view file_text) {
  const auto lines = split_lines(file_text);
  if (lines.size() != 2 || !starts_with(lines[0], kUntrustedPrefix)) return std::nullopt;
  const auto bytes = decode_base64(lines[1]);
  // 42 bytes: the 2-byte "Ed" tag, the key id at offset 2 and the 32-byte key at offset 10.
  if (!bytes || bytes->size() != 2 + 8 + 32 || bytes->substr(0, 2) != "Ed") return std::nullopt;
  PublicKey key;
  copy_bytes(key.key_id, *bytes, 2);
  copy_bytes(key.key, *bytes, 10);
  return key;
}

std::optional<Signature> parse_signature(std::string_view file_text) {
  const auto lines = split_lines(file_text);
  if (lines.size() != 4 || !starts_with(lines[0], kUntrustedPrefix) || !starts_with(lines[2], kTrustedPrefix)) {
    return std::nullopt;
  }
  const auto bytes = decode_base64(lines[1]);
  // 74 bytes: the 2-byte algorithm tag, the key id at offset 2 and the 64-byte signature at offset
  // 10. "ED" sets prehashed, and "Ed" leaves it false.
  if (!bytes || bytes->size() != 2 + 8 + 64) return std::nullopt;
  Signature signature;
  const std::string_view algorithm = std::string_view(*bytes).substr(0, 2);
  if (algorithm == "ED") {
    signature.prehashed = true;
  } else if (algorithm != "Ed") {
    return std::nullopt;
  }
  copy_bytes(signature.key_id, *bytes, 2);
  copy_bytes(signature.signature, *bytes, 10);
  // The text after the prefix is kept exactly as read, because the global signature covers exactly
  // these bytes.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  const auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64) return std::nullopt;
  copy_bytes(signature.global_signature, *global, 0);
  return signature;
}

PayloadHash::PayloadHash() {
  ensure_sodium();
  crypto_generichash_init(reinterpret_cast<crypto_generichash_state*>(state_.data()), nullptr, 0, 64);
}

void PayloadHash::update(std::string_view bytes) {
  crypto_generichash_update(reinterpret_cast<crypto_generichash_state*>(state_.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::array<std::uint8_t, 64> PayloadHash::finish() {
  std::array<std::uint8_t, 64> out{};
  crypto_generichash_final(reinterpret_cast<crypto_generichash_state*>(state_.data()), out.data(), out.size());
  return out;
}

bool verify_prehashed(const PublicKey& key, const Signature& signature, const std::array<std::uint8_t, 64>& hash) {
  ensure_sodium();
  // A legacy signature over the raw payload is never admitted.
  if (!signature.prehashed || signature.key_id != key.key_id) return false;
  // The Ed25519 signature is checked over the 64-byte BLAKE2b hash rather than over the payload
  // itself.
  if (crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.key.data()) != 0) {
    return false;
  }
  // The global signature's message is the 64 raw signature bytes followed directly by the trusted
  // comment, with no separator between them.
  std::string global_payload(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  global_payload += signature.trusted_comment;
  return crypto_sign_verify_detached(signature.global_signature.data(),
                                     reinterpret_cast<const unsigned char*>(global_payload.data()),
                                     global_payload.size(), key.key.data()) == 0;
}

bool verify(const PublicKey& key, const Signature& signature, std::string_view payload) {
  PayloadHash hash;
  hash.update(payload);
  return verify_prehashed(key, signature, hash.finish());
}

}  // namespace zadodad::minisign
