#pragma once

// Release provenance: a payload signed with the update key, and the release
// descriptor such a signature covers.
//
// Everything here is pure: bytes and texts in, a value or one failure kind
// out; nothing is read, kept or logged. Signature and key texts are the
// base64 of a whole minisign file (see minisign/minisign.hpp).

#include "support/json.hpp"
#include "support/result.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace zadodad::current_release {

enum class ReleaseVerificationError {
  InvalidDescriptor,
  InvalidSignature,
  InvalidPublicKey,
  ProductMismatch,
  VersionMismatch,
  InvalidSourceCommit,
  InvalidTrustedComment,
  MissingEnvelope,
  InvalidEnvelope,
  ArtifactSignatureMismatch,
};

std::string_view to_string(ReleaseVerificationError error);

inline constexpr std::string_view kProductName = "zadodad";
// The last second of 31 December 262142, the last day a signed timestamp may name.
inline constexpr std::int64_t kMaxSignedTimestamp = 8'210'266'876'799;

struct ReleaseDescriptor {
  std::string product;
  std::string version;
  std::string source_commit;
};

struct VerifiedRelease {
  std::string product;
  std::string version;
  std::string source_commit;
  std::int64_t signed_timestamp = 0;

  bool operator==(const VerifiedRelease&) const = default;
};

template <class T>
using Verified = support::Result<T, ReleaseVerificationError>;

// Compact canonical JSON of the descriptor: its three members in order.
support::OrderedJson to_json(const ReleaseDescriptor& descriptor);
// Strict reading (exactly the three string members).
support::Result<ReleaseDescriptor, support::JsonError> read_release_descriptor(const support::OrderedJson& value);

// The signed timestamp of a signature over `payload` by `public_key_text`
// whose trusted comment names `expected_version`.
Verified<std::int64_t> verify_signed_payload(std::string_view payload, std::string_view signature_text,
                                             std::string_view public_key_text, std::string_view expected_version);

Verified<VerifiedRelease> verify_candidate_release_descriptor(std::string_view descriptor_bytes,
                                                              std::string_view signature_text,
                                                              std::string_view public_key_text,
                                                              std::string_view expected_version);

// Texts of a signature or key: trailing CR and LF removed (only where the
// rules allow it), then canonical base64 of UTF-8 text.
std::string_view trim_trailing_line_ends(std::string_view text);

}  // namespace zadodad::current_release
