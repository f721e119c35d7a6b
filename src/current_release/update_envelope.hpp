#pragma once

// The update envelope: the signed record that binds a feed's artefact
// signature to a signed release descriptor, and the chain from the feed
// document to a verified release.
//
// An update is offered only when the feed carries "releaseEnvelope" (base64
// of the envelope's canonical JSON) and "releaseEnvelopeSignature" (a
// signature over those bytes), the envelope names the feed's artefact
// signature, and the descriptor it carries is signed for the same version.
// Every signature is by the one update key and names that version.

#include "current_release/provenance.hpp"
#include "support/json.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace zadodad::current_release {

struct UpdateEnvelope {
  std::uint32_t schema_version = 1;
  std::string release_descriptor_base64;
  std::string release_signature;
  std::string artifact_signature;
};

support::OrderedJson to_json(const UpdateEnvelope& envelope);

Verified<UpdateEnvelope> parse_canonical_envelope(std::string_view envelope_bytes);

Verified<VerifiedRelease> verify_update_envelope(std::string_view envelope_bytes,
                                                 std::string_view envelope_signature_text,
                                                 std::string_view public_key_text, std::string_view expected_version,
                                                 std::string_view artifact_signature_text);

// `feed` is the feed document as the updater read it (any JSON value).
Verified<VerifiedRelease> verify_update_metadata(const support::Json& feed, std::string_view public_key_text,
                                                 std::string_view expected_version,
                                                 std::string_view artifact_signature_text);

}  // namespace zadodad::current_release
