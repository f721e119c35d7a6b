#include "current_release/update_envelope.hpp"

#include "minisign/base64.hpp"

namespace zadodad::current_release {

namespace {

using Error = ReleaseVerificationError;
using support::fail;

bool ends_with_line_end(std::string_view text) { return !text.empty() && (text.back() == '\r' || text.back() == '\n'); }

}  // namespace

support::OrderedJson to_json(const UpdateEnvelope& envelope) {
  support::OrderedJson out = support::OrderedJson::object();
  out["schemaVersion"] = envelope.schema_version;
  out["releaseDescriptorBase64"] = envelope.release_descriptor_base64;
  out["releaseSignature"] = envelope.release_signature;
  out["artifactSignature"] = envelope.artifact_signature;
  return out;
}

Verified<UpdateEnvelope> parse_canonical_envelope(std::string_view envelope_bytes) {
  auto parsed = support::parse_json_strict(envelope_bytes);
  if (!parsed.ok()) return fail(Error::InvalidEnvelope);
  UpdateEnvelope envelope;
  support::ObjectReader r(parsed.value());
  r.required("schemaVersion", envelope.schema_version)
      .required("releaseDescriptorBase64", envelope.release_descriptor_base64)
      .required("releaseSignature", envelope.release_signature)
      .required("artifactSignature", envelope.artifact_signature);
  if (!r.finish_strict().ok()) return fail(Error::InvalidEnvelope);
  if (envelope.schema_version != 1) return fail(Error::InvalidEnvelope);
  if (ends_with_line_end(envelope.release_signature) || ends_with_line_end(envelope.artifact_signature)) {
    return fail(Error::InvalidEnvelope);
  }
  // The reader takes more than one spelling; only the one we write is signed.
  auto written = support::write_json_compact(to_json(envelope));
  if (!written.ok() || written.value() != envelope_bytes) return fail(Error::InvalidEnvelope);
  return envelope;
}

Verified<VerifiedRelease> verify_update_envelope(std::string_view envelope_bytes,
                                                 std::string_view envelope_signature_text,
                                                 std::string_view public_key_text, std::string_view expected_version,
                                                 std::string_view artifact_signature_text) {
  auto signed_envelope =
      verify_signed_payload(envelope_bytes, envelope_signature_text, public_key_text, expected_version);
  if (!signed_envelope.ok()) return fail(signed_envelope.error());
  auto envelope = parse_canonical_envelope(envelope_bytes);
  if (!envelope.ok()) return fail(envelope.error());
  if (trim_trailing_line_ends(artifact_signature_text) != envelope->artifact_signature) {
    return fail(Error::ArtifactSignatureMismatch);
  }
  const auto descriptor = minisign::decode_base64(envelope->release_descriptor_base64);
  if (!descriptor || minisign::encode_base64(*descriptor) != envelope->release_descriptor_base64) {
    return fail(Error::InvalidEnvelope);
  }
  return verify_candidate_release_descriptor(*descriptor, envelope->release_signature, public_key_text,
                                             expected_version);
}

Verified<VerifiedRelease> verify_update_metadata(const support::Json& feed, std::string_view public_key_text,
                                                 std::string_view expected_version,
                                                 std::string_view artifact_signature_text) {
  if (!feed.is_object()) return fail(Error::MissingEnvelope);
  const auto envelope = feed.find("releaseEnvelope");
  const auto signature = feed.find("releaseEnvelopeSignature");
  if (envelope == feed.end() || signature == feed.end() || !envelope->is_string() || !signature->is_string()) {
    return fail(Error::MissingEnvelope);
  }
  const auto bytes = minisign::decode_base64(envelope->get_ref<const std::string&>());
  if (!bytes) return fail(Error::InvalidEnvelope);
  return verify_update_envelope(*bytes, signature->get_ref<const std::string&>(), public_key_text, expected_version,
                                artifact_signature_text);
}

}  // namespace zadodad::current_release
