// The signed release metadata: minisign texts, canonical base64, and the
// chain from a feed document to a verified release.

#include "current_release/provenance.hpp"
#include "current_release/update_envelope.hpp"
#include "fuzz/fuzz_target.hpp"
#include "minisign/base64.hpp"
#include "minisign/minisign.hpp"
#include "support/json.hpp"
#include "updater/policy.hpp"

#include <string>

namespace {

// The public half of a key pair made once for the seed feed in
// corpus/release_metadata (its secret half was thrown away): base64 of the
// minisign public key file.
constexpr std::string_view kSeedPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQkQ0ODg4RUVEODlEQTVBMQpSV1NocFozWTdvaEl2UmRGZUJCbHR5Smkx"
    "b0Nab0F5UG5SME4xUDBlQUd6NGViMFRuREI5dmlzUAo=";
constexpr std::string_view kSeedVersion = "1.3.1";
constexpr std::int64_t kSeedSignedAt = 1767225600;

}  // namespace

// Minisign key and signature files and the base64 around them: a text that
// reads has one spelling only.
ZADODAD_FUZZ_TARGET(release, minisign) {
  if (const auto decoded = zadodad::minisign::decode_base64(input)) {
    ZADODAD_FUZZ_CHECK(zadodad::minisign::encode_base64(*decoded) == input);
  }
  const auto parts = zadodad::fuzz::split_input(input, '\x01', 2);
  const auto key = zadodad::minisign::parse_public_key(parts[0]);
  const auto signature = zadodad::minisign::parse_signature(parts[1]);
  if (signature) {
    ZADODAD_FUZZ_CHECK(signature->trusted_comment.find('\n') == std::string::npos);
  }
  if (key && signature) {
    // Nobody holds the secret half of a key the fuzzer made up, but the
    // check must still run to its end without fault.
    zadodad::minisign::verify(*key, *signature, parts[0]);
  }
}

// A feed document: verified only when it carries the one envelope that was
// signed, and then for exactly the signed release.
ZADODAD_FUZZ_TARGET(release, release_metadata) {
  const auto feed = zadodad::support::parse_json_strict_sorted(input, 16);
  if (!feed.ok()) return;
  std::string artifact_signature;
  if (feed.value().is_object()) {
    const auto it = feed.value().find("signature");
    if (it != feed.value().end() && it->is_string()) artifact_signature = it->get<std::string>();
  }
  const auto verified =
      zadodad::current_release::verify_update_metadata(feed.value(), kSeedPublicKey, kSeedVersion, artifact_signature);
  const auto timestamp =
      zadodad::updater::signed_release_timestamp(feed.value(), artifact_signature, kSeedPublicKey, kSeedVersion);
  ZADODAD_FUZZ_CHECK(verified.ok() == timestamp.has_value());
  if (!verified.ok()) return;
  ZADODAD_FUZZ_CHECK(*timestamp == verified.value().signed_timestamp);
  ZADODAD_FUZZ_CHECK(verified.value().signed_timestamp == kSeedSignedAt);
  ZADODAD_FUZZ_CHECK(verified.value().product == "zadodad");
  ZADODAD_FUZZ_CHECK(verified.value().version == kSeedVersion);
  ZADODAD_FUZZ_CHECK(verified.value().source_commit == "0123456789abcdef0123456789abcdef01234567");
  // No second spelling of the signed envelope may verify.
  const auto envelope = zadodad::minisign::decode_base64(feed.value().at("releaseEnvelope").get<std::string>());
  ZADODAD_FUZZ_CHECK(envelope.has_value());
  ZADODAD_FUZZ_CHECK(zadodad::minisign::encode_base64(*envelope) ==
                     feed.value().at("releaseEnvelope").get<std::string>());
  ZADODAD_FUZZ_CHECK(zadodad::current_release::parse_canonical_envelope(*envelope).ok());
}
