/*
 * Tests how update metadata is verified: a feed carries a base64 release envelope and that
 * envelope's signature, and the envelope is a canonical JSON object holding the base64 release
 * descriptor, its signature and the artefact signature. One signing key and one signed release
 * 1.3.1 are shared by the whole suite; they are made in SetUpTestSuite and deleted in
 * TearDownTestSuite. The tests check canonical envelope parsing, descriptor encoding and version
 * binding, which signature supplies the release time, the feed's members, and that changing any
 * single byte is refused.
 */
#include "current_release/update_envelope.hpp"
#include "fakes/release_maker.hpp"
#include "minisign/base64.hpp"
#include "updater/policy.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zadodad::current_release {
namespace {

using test_fakes::ReleaseMaker;
using test_fakes::SignedRelease;
using Error = ReleaseVerificationError;

// The signing time used for the shared release; tests compare signed_timestamp against it.
constexpr std::int64_t kEnvelopeSignedAt = 1'767'225'600;

class Envelope : public ::testing::Test {
 protected:
  // Built once per suite. Both objects are owned through these static pointers until
  // TearDownTestSuite deletes them.
  static void SetUpTestSuite() {
    maker_ = ReleaseMaker::create().release();
    release_ = new SignedRelease(maker_->release("1.3.1", "artefact bytes", kEnvelopeSignedAt));
  }
  static void TearDownTestSuite() {
    delete release_;
    delete maker_;
  }

  // The time and version go into the signature comment. The defaults match the shared release, so
  // passing another time or version gives a signature that verifies but states different values.
  static std::string sign(const std::string& bytes, std::int64_t at = kEnvelopeSignedAt,
                          const std::string& version = "1.3.1") {
    return maker_->sign(bytes, ReleaseMaker::comment(at, version));
  }

  // Signs the envelope exactly as given, so any refusal comes from the envelope's content and not
  // from its signature.
  static Verified<VerifiedRelease> verify_envelope(const std::string& envelope, const std::string& artifact_signature) {
    return verify_update_envelope(envelope, sign(envelope), maker_->public_key_text(), "1.3.1", artifact_signature);
  }

  // Success maps to nullopt, so a case table can expect success with the same optional type.
  static std::optional<Error> error_of(const Verified<VerifiedRelease>& result) {
    if (result.ok()) return std::nullopt;
    return result.error();
  }

  // Built fresh on each call, so a test can edit its copy without affecting others.
  static support::Json feed() { return release_->feed("https://127.0.0.1/artefact.tar.gz"); }

  static inline ReleaseMaker* maker_ = nullptr;
  static inline SignedRelease* release_ = nullptr;
};

TEST_F(Envelope, AWholeReleaseVerifiesFromTheFeed) {
  auto result = verify_update_metadata(feed(), maker_->public_key_text(), "1.3.1", release_->artifact_signature);
  ASSERT_TRUE(result.ok()) << to_string(result.error());
  EXPECT_EQ(result->version, "1.3.1");
  EXPECT_EQ(result->signed_timestamp, kEnvelopeSignedAt);
  EXPECT_EQ(updater::signed_release_timestamp(feed(), release_->artifact_signature, maker_->public_key_text(), "1.3.1"),
            kEnvelopeSignedAt);
  EXPECT_EQ(updater::signed_release_timestamp(feed(), release_->artifact_signature, maker_->public_key_text(), "1.3.2"),
            std::nullopt);
}

TEST_F(Envelope, CanonicalFormOnly) {
  const std::string& good = release_->envelope;
  // Replaces only the first occurrence of `from`. If `from` is absent, find returns npos and
  // replace throws.
  const auto replace = [&](const std::string& from, const std::string& to) {
    std::string out = good;
    out.replace(out.find(from), from.size(), to);
    return out;
  };
  auto parsed = parse_canonical_envelope(good);
  ASSERT_TRUE(parsed.ok());
  struct Case {
    const char* name;
    std::string envelope;
  };
  // Canonical means: no whitespace, this member order, no escaped solidus, no bytes before or
  // after, no extra or repeated keys, schemaVersion exactly the integer 1, no signature ending in
  // an escaped LF or CR, and an object only.
  const std::vector<Case> refused = {
      {"a space after a colon", replace("\"schemaVersion\":1", "\"schemaVersion\": 1")},
      {"members in another order", R"({"releaseDescriptorBase64":")" + parsed->release_descriptor_base64 +
                                       R"(","schemaVersion":1,"releaseSignature":")" + parsed->release_signature +
                                       R"(","artifactSignature":")" + parsed->artifact_signature + R"("})"},
      {"a solidus escaped",
       ReleaseMaker::envelope(parsed->release_descriptor_base64, parsed->release_signature, "a\\/b")},
      {"a final line break", good + "\n"},
      {"a leading space", " " + good},
      {"an additional key", good.substr(0, good.size() - 1) + R"(,"extra":true})"},
      {"schemaVersion 2", replace("\"schemaVersion\":1", "\"schemaVersion\":2")},
      {"schemaVersion 1.0", replace("\"schemaVersion\":1", "\"schemaVersion\":1.0")},
      {"schemaVersion as text", replace("\"schemaVersion\":1", "\"schemaVersion\":\"1\"")},
      {"a repeated key", replace("{", R"({"schemaVersion":1,)")},
      {"releaseSignature ending with LF",
       ReleaseMaker::envelope(parsed->release_descriptor_base64, parsed->release_signature + "\\n",
                              parsed->artifact_signature)},
      {"artifactSignature ending with CR",
       ReleaseMaker::envelope(parsed->release_descriptor_base64, parsed->release_signature,
                              parsed->artifact_signature + "\\r")},
      {"an array", "[1]"},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(parse_canonical_envelope(c.envelope).ok(), false) << c.name;
    // Signed as it is, it is still refused.
    EXPECT_EQ(error_of(verify_envelope(c.envelope, release_->artifact_signature)), Error::InvalidEnvelope) << c.name;
  }
  // The unescaped "a/b" parses, so only the escaped spelling of the solidus is refused.
  const std::string solidus =
      ReleaseMaker::envelope(parsed->release_descriptor_base64, parsed->release_signature, "a/b");
  EXPECT_TRUE(parse_canonical_envelope(solidus).ok());
  // An empty signature text is not a line end: it passes the envelope's own
  // check and fails as a signature.
  const std::string empty = ReleaseMaker::envelope(parsed->release_descriptor_base64, "", parsed->artifact_signature);
  EXPECT_TRUE(parse_canonical_envelope(empty).ok());
  EXPECT_EQ(error_of(verify_envelope(empty, release_->artifact_signature)), Error::InvalidSignature);
}

TEST_F(Envelope, DescriptorEncodingAndBinding) {
  auto parsed = parse_canonical_envelope(release_->envelope).value();
  // Stripping the trailing '=' characters gives a second spelling of the same bytes. The assert
  // below guards that the descriptor really has padding to strip.
  std::string unpadded = parsed.release_descriptor_base64;
  while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();
  ASSERT_NE(unpadded, parsed.release_descriptor_base64) << "the test descriptor needs padding";
  // Drops the final '}' and appends an extra member; this assumes the made descriptor ends in '}'
  // and has the same length as release_->descriptor.
  const std::string descriptor_with_key =
      ReleaseMaker::descriptor("1.3.1").substr(0, release_->descriptor.size() - 1) + R"(,"extra":1})";
  struct Case {
    const char* name;
    std::string envelope;
    std::string artifact_signature;
    std::optional<Error> expected;
  };
  // A trailing LF or CR LF on the feed's artefact signature is tolerated, but a trailing space is
  // not. A descriptor with an extra key fails even though it is signed afresh, and a descriptor
  // signature whose comment names 1.3.2 gives VersionMismatch.
  const std::vector<Case> cases = {
      {"as made", release_->envelope, release_->artifact_signature, std::nullopt},
      {"feed signature with a trailing LF", release_->envelope, release_->artifact_signature + "\n", std::nullopt},
      {"feed signature with trailing CR LF", release_->envelope, release_->artifact_signature + "\r\n", std::nullopt},
      {"feed signature with a trailing space", release_->envelope, release_->artifact_signature + " ",
       Error::ArtifactSignatureMismatch},
      {"another artefact signature", release_->envelope,
       maker_->sign("other artefact", ReleaseMaker::comment(kEnvelopeSignedAt, "1.3.1")),
       Error::ArtifactSignatureMismatch},
      {"descriptor without padding",
       ReleaseMaker::envelope(unpadded, parsed.release_signature, parsed.artifact_signature),
       release_->artifact_signature, Error::InvalidEnvelope},
      {"descriptor with an additional key",
       ReleaseMaker::envelope(ReleaseMaker::base64(descriptor_with_key), sign(descriptor_with_key),
                              parsed.artifact_signature),
       release_->artifact_signature, Error::InvalidDescriptor},
      {"descriptor signed for another version",
       ReleaseMaker::envelope(parsed.release_descriptor_base64, sign(release_->descriptor, kEnvelopeSignedAt, "1.3.2"),
                              parsed.artifact_signature),
       release_->artifact_signature, Error::VersionMismatch},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(verify_envelope(c.envelope, c.artifact_signature)), c.expected) << c.name;
  }
}

TEST_F(Envelope, TheReleaseTimeIsTheDescriptorsSignature) {
  auto parsed = parse_canonical_envelope(release_->envelope).value();
  // The descriptor is signed at 1'700'000'000 and the envelope at 1'800'000'000. The result
  // carries 1'700'000'000, so the release time comes from the descriptor's signature.
  const std::string envelope = ReleaseMaker::envelope(
      parsed.release_descriptor_base64, sign(release_->descriptor, 1'700'000'000), parsed.artifact_signature);
  auto result = verify_update_envelope(envelope, sign(envelope, 1'800'000'000), maker_->public_key_text(), "1.3.1",
                                       release_->artifact_signature);
  ASSERT_TRUE(result.ok()) << to_string(result.error());
  EXPECT_EQ(result->signed_timestamp, 1'700'000'000);
}

TEST_F(Envelope, TheFeedsMembers) {
  struct Case {
    const char* name;
    support::Json feed;
    Error expected;
  };
  auto without = [](const char* key) {
    auto f = feed();
    f.erase(key);
    return f;
  };
  auto with = [](const char* key, support::Json value) {
    auto f = feed();
    f[key] = std::move(value);
    return f;
  };
  // An absent or wrongly typed member, or a feed that is not an object, gives MissingEnvelope. Bad
  // base64 gives InvalidEnvelope. A valid signature made over other bytes (the artefact's) gives
  // InvalidSignature.
  const std::vector<Case> cases = {
      {"no envelope", without("releaseEnvelope"), Error::MissingEnvelope},
      {"no envelope signature", without("releaseEnvelopeSignature"), Error::MissingEnvelope},
      {"envelope a number", with("releaseEnvelope", 5), Error::MissingEnvelope},
      {"envelope signature null", with("releaseEnvelopeSignature", nullptr), Error::MissingEnvelope},
      {"an array", support::Json::array({feed()}), Error::MissingEnvelope},
      {"envelope not base64", with("releaseEnvelope", "not base64!"), Error::InvalidEnvelope},
      {"envelope base64 with a line break", with("releaseEnvelope", ReleaseMaker::base64(release_->envelope) + "\n"),
       Error::InvalidEnvelope},
      {"envelope signed by nobody", with("releaseEnvelopeSignature", release_->artifact_signature),
       Error::InvalidSignature},
  };
  for (const auto& c : cases) {
    auto result = verify_update_metadata(c.feed, maker_->public_key_text(), "1.3.1", release_->artifact_signature);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error(), c.expected) << c.name << ": " << to_string(result.error());
  }
  // The envelope names the release's version; the feed's version is another.
  auto result = verify_update_metadata(feed(), maker_->public_key_text(), "1.3.2", release_->artifact_signature);
  EXPECT_EQ(result.error(), Error::VersionMismatch);
}

TEST_F(Envelope, EverySingleByteChangeIsRefused) {
  const std::string key = maker_->public_key_text();
  // Each byte of the envelope, then each byte of the descriptor it carries.
  for (std::size_t i = 0; i < release_->envelope.size(); ++i) {
    std::string changed = release_->envelope;
    changed[i] = static_cast<char>(changed[i] ^ 0x01);
    auto f = feed();
    f["releaseEnvelope"] = ReleaseMaker::base64(changed);
    EXPECT_FALSE(verify_update_metadata(f, key, "1.3.1", release_->artifact_signature).ok()) << "envelope byte " << i;
  }
  auto parsed = parse_canonical_envelope(release_->envelope).value();
  // The envelope is re-signed but keeps the original release_signature, which covers the unchanged
  // descriptor, so the refusal must come from the descriptor check.
  for (std::size_t i = 0; i < release_->descriptor.size(); ++i) {
    std::string changed = release_->descriptor;
    changed[i] = static_cast<char>(changed[i] ^ 0x01);
    // Even an envelope signed afresh around the changed descriptor is refused.
    const std::string envelope =
        ReleaseMaker::envelope(ReleaseMaker::base64(changed), parsed.release_signature, parsed.artifact_signature);
    EXPECT_FALSE(verify_update_envelope(envelope, sign(envelope), key, "1.3.1", release_->artifact_signature).ok())
        << "descriptor byte " << i;
  }
  // Each character of the artefact signature, which the envelope binds
  // whole (the envelope's own signature is covered byte by byte in the
  // signed-payload suite; its untrusted comment line is not signed).
  for (const char* member : {"signature"}) {
    const std::string text = feed()[member];
    for (std::size_t i = 0; i < text.size(); ++i) {
      std::string changed = text;
      // Sets 'A', or 'B' when the character is already 'A', so every position really changes.
      changed[i] = changed[i] == 'A' ? 'B' : 'A';
      auto f = feed();
      f[member] = changed;
      // The changed text is also passed as the expected artefact signature, so the refusal comes
      // from its mismatch with the signature bound inside the envelope.
      EXPECT_FALSE(verify_update_metadata(f, key, "1.3.1", f["signature"].get<std::string>()).ok())
          << member << " character " << i;
    }
  }
}

}  // namespace
}  // namespace zadodad::current_release
