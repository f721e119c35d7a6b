/*
 * Tests signature checking of a payload and of a release descriptor, using keys and signatures
 * made by the ReleaseMaker fake. Two makers are created once per suite: maker_ holds the key every
 * check trusts, and other_ makes signatures and keys that must be refused. SignedPayload covers
 * the outer text of a signature, the public key text, the trusted comment's timestamp and version
 * fields, and byte-level tampering. Descriptor, built on it, signs a descriptor with maker_ and
 * checks the release fields and which failure wins when several apply. Each result is a Verified
 * value holding either the value or a ReleaseVerificationError.
 */
#include "current_release/provenance.hpp"
#include "fakes/release_maker.hpp"
#include "minisign/base64.hpp"
#include "minisign/minisign.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zadodad::current_release {
namespace {

using test_fakes::ReleaseMaker;
using Error = ReleaseVerificationError;

// Timestamp written into the trusted comment by default; a good check returns exactly this number
// as its value.
constexpr std::int64_t kSignedAt = 1'767'225'600;

class SignedPayload : public ::testing::Test {
 protected:
  // Both makers are built once for the whole suite because the tests only read them; release()
  // hands the raw pointers to the static members, and TearDownTestSuite deletes them.
  static void SetUpTestSuite() {
    maker_ = ReleaseMaker::create().release();
    other_ = ReleaseMaker::create().release();
  }
  // Frees the two makers after the last test of the suite, including tests run through the derived
  // Descriptor fixture.
  static void TearDownTestSuite() {
    delete maker_;
    delete other_;
  }

  // Joins fields with a tab between them and none at either end, so {"a", "b"} gives "a\tb" and an
  // empty list gives ""; tests use it to write a trusted comment by hand with any order,
  // duplicates or spelling.
  static std::string comment_fields(const std::vector<std::string>& fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) out += (i ? "\t" : "") + fields[i];
    return out;
  }

  // Always verifies against maker_'s public key; the expected version defaults to "1.3.1", the
  // version most signatures here carry in their comment.
  static Verified<std::int64_t> check(const std::string& payload, const std::string& signature,
                                      const std::string& version = "1.3.1") {
    return verify_signed_payload(payload, signature, maker_->public_key_text(), version);
  }

  // Maps success to nullopt and failure to its error, so a table row can state success or a given
  // error with one comparison.
  static std::optional<Error> error_of(const Verified<std::int64_t>& result) {
    if (result.ok()) return std::nullopt;
    return result.error();
  }

  // Inline statics so the static suite hooks and the derived fixture share the same two makers.
  static inline ReleaseMaker* maker_ = nullptr;
  static inline ReleaseMaker* other_ = nullptr;
  // Payload that most tests sign; tampering tests change copies of it.
  const std::string payload_ = "the artefact's bytes";
};

TEST_F(SignedPayload, AGoodSignatureGivesItsTimestamp) {
  // A signature over the payload whose comment carries kSignedAt and the expected version, so only
  // the happy path is exercised.
  auto result = check(payload_, maker_->sign(payload_, ReleaseMaker::comment(kSignedAt, "1.3.1")));
  ASSERT_TRUE(result.ok()) << to_string(result.error());
  EXPECT_EQ(result.value(), kSignedAt);
}

// The signature argument is the base64 of a four-line signature file; the cases vary both the
// outer base64 text and the line layout inside it. Trailing CR LF or LF after the base64 is
// accepted, while a break inside it or a trailing space is refused; CR LF line ends inside the
// file are accepted, while three or five lines are refused.
TEST_F(SignedPayload, TheSignatureTextsOuterForm) {
  const std::string file = maker_->sign_file_text(payload_, ReleaseMaker::comment(kSignedAt, "1.3.1"));
  const std::string text = ReleaseMaker::base64(file);
  const auto lines = minisign::split_lines(file);
  ASSERT_EQ(lines.size(), 4u);
  std::string crlf;
  // Rebuilds the file with CR LF after every line, the last one included.
  for (auto line : lines) crlf += std::string(line) + "\r\n";
  std::string three, five;
  // Keeps only the first three lines, each ended by LF, so the fourth line is missing.
  for (std::size_t i = 0; i < 3; ++i) three += std::string(lines[i]) + "\n";
  five = file + "\n";  // an empty fifth line

  struct Case {
    const char* name;
    std::string signature;
    std::optional<Error> expected;
  };
  // The legacy algorithm, a foreign key and a changed payload all report the same InvalidSignature
  // as malformed text, so the error does not say which part failed.
  const std::vector<Case> cases = {
      {"plain", text, std::nullopt},
      {"trailing CR LF after the base64", text + "\r\n", std::nullopt},
      {"trailing LFs", text + "\n\n", std::nullopt},
      {"line break inside the base64", text.substr(0, 20) + "\n" + text.substr(20), Error::InvalidSignature},
      {"trailing space", text + " ", Error::InvalidSignature},
      {"file lines end with CR LF", ReleaseMaker::base64(crlf), std::nullopt},
      {"three lines", ReleaseMaker::base64(three), Error::InvalidSignature},
      {"five lines", ReleaseMaker::base64(five), Error::InvalidSignature},
      {"not base64", "not a signature", Error::InvalidSignature},
      {"not UTF-8", ReleaseMaker::base64(file + "\xff"), Error::InvalidSignature},
      {"empty", "", Error::InvalidSignature},
      {"the legacy algorithm", maker_->sign(payload_, ReleaseMaker::comment(kSignedAt, "1.3.1"), /*legacy=*/true),
       Error::InvalidSignature},
      {"another key", other_->sign(payload_, ReleaseMaker::comment(kSignedAt, "1.3.1")), Error::InvalidSignature},
      {"another payload", maker_->sign(payload_ + ".", ReleaseMaker::comment(kSignedAt, "1.3.1")),
       Error::InvalidSignature},
  };
  // Every case checks the same payload; the case name is printed on a mismatch.
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(check(payload_, c.signature)), c.expected) << c.name;
  }
}

// Shows that a matching key id is not enough: a key carrying maker_'s id but other_'s key bytes is
// refused, and so is a signature by other_ relabelled with maker_'s id. In the decoded key and
// signature lines the test treats bytes 2 to 9, the eight after a two-byte prefix, as the key id.
TEST_F(SignedPayload, AnotherKeyWithTheSameKeyIdIsRefused) {
  // The key id agrees, the key itself does not: the signature check fails.
  auto file = *minisign::decode_base64(other_->public_key_text());
  // The maker's texts are known to decode, so the optionals are dereferenced without a check.
  auto mine = *minisign::decode_base64(maker_->public_key_text());
  auto other_line = std::string(minisign::split_lines(file)[1]);
  auto my_line = std::string(minisign::split_lines(mine)[1]);
  auto other_bytes = *minisign::decode_base64(other_line);
  auto my_bytes = *minisign::decode_base64(my_line);
  // Overwrites other_'s eight id bytes with maker_'s, keeping other_'s key material after them.
  other_bytes.replace(2, 8, my_bytes.substr(2, 8));
  // The untrusted comment line's text does not matter here, so any text serves; the file is two
  // lines ended by LF, the form the key tests accept.
  const std::string forged_key =
      ReleaseMaker::base64("untrusted comment: x\n" + minisign::encode_base64(other_bytes) + "\n");
  // Signed by maker_, so the only thing that can fail is the key material behind the copied id.
  const std::string signature = maker_->sign(payload_, ReleaseMaker::comment(kSignedAt, "1.3.1"));
  EXPECT_EQ(verify_signed_payload(payload_, signature, forged_key, "1.3.1").error(), Error::InvalidSignature);
  // And a signature by the other key under my id: the ids agree, the check fails.
  auto sig_file = *minisign::decode_base64(other_->sign(payload_, ReleaseMaker::comment(kSignedAt, "1.3.1")));
  auto sig_lines = minisign::split_lines(sig_file);
  auto sig_bytes = *minisign::decode_base64(sig_lines[1]);
  // Puts maker_'s id onto other_'s signature bytes.
  sig_bytes.replace(2, 8, my_bytes.substr(2, 8));
  const std::string relabelled =
      ReleaseMaker::base64(std::string(sig_lines[0]) + "\n" + minisign::encode_base64(sig_bytes) + "\n" +
                           std::string(sig_lines[2]) + "\n" + std::string(sig_lines[3]));
  // Checked against maker_'s real key: the ids agree, the signature bytes do not verify.
  EXPECT_EQ(check(payload_, relabelled).error(), Error::InvalidSignature);
}

// The key argument is the base64 of the whole key file as made; a trailing LF after the base64 is
// accepted. The bare key line, an extra line, non-base64 text, an empty text and a signature in
// the key's place all give InvalidPublicKey.
TEST_F(SignedPayload, ThePublicKeyText) {
  const std::string key_file = maker_->public_key_file();
  const auto lines = minisign::split_lines(key_file);
  // A valid signature by maker_, so in each row only the key text varies.
  const std::string signature = maker_->sign(payload_, ReleaseMaker::comment(kSignedAt, "1.3.1"));
  struct Case {
    const char* name;
    std::string key;
    std::optional<Error> expected;
  };
  const std::vector<Case> cases = {
      {"as made", ReleaseMaker::base64(key_file), std::nullopt},
      {"trailing LF after the base64", ReleaseMaker::base64(key_file) + "\n", std::nullopt},
      {"key line alone", ReleaseMaker::base64(std::string(lines[1])), Error::InvalidPublicKey},
      {"three lines", ReleaseMaker::base64(key_file + "\n"), Error::InvalidPublicKey},
      {"not base64", "RWQ!", Error::InvalidPublicKey},
      {"blank", "", Error::InvalidPublicKey},
      {"a signature in its place", signature, Error::InvalidPublicKey},
  };
  // Each case verifies the same payload and signature with its own key text.
  for (const auto& c : cases) {
    auto result = verify_signed_payload(payload_, signature, c.key, "1.3.1");
    EXPECT_EQ(result.ok() ? std::nullopt : std::optional<Error>(result.error()), c.expected) << c.name;
  }
  // A bad signature is found before a bad key.
  EXPECT_EQ(verify_signed_payload(payload_, "x", "y", "1.3.1").error(), Error::InvalidSignature);
}

// Fields are tab-separated. The version field may appear anywhere, must match exactly and
// case-sensitively ("1.3.1" does not match "1.3.10"), and a missing or wrong one gives
// VersionMismatch, while two of them make the comment invalid. The timestamp must appear once, be
// positive, be plain digits with at most one leading plus, have no spaces, fit in a signed 64-bit
// integer (9223372036854775808 is one past the largest) and not exceed 8'210'266'876'799.
TEST_F(SignedPayload, TrustedCommentFields) {
  const std::string ts = "timestamp:" + std::to_string(kSignedAt);
  struct Case {
    const char* name;
    std::vector<std::string> fields;
    std::string expected_version;
    std::optional<Error> expected;
    // Expected value on success; only the plus sign and largest day rows override the default.
    std::int64_t timestamp = kSignedAt;
  };
  const std::vector<Case> cases = {
      {"three fields", {ts, "file:update.tar.gz", "version:1.3.1"}, "1.3.1", std::nullopt},
      {"version any place", {"version:1.3.1", "hashed", ts}, "1.3.1", std::nullopt},
      {"another version", {ts, "file:update.tar.gz", "version:1.3.1"}, "1.3.10", Error::VersionMismatch},
      {"no version", {ts, "file:update.tar.gz"}, "1.3.1", Error::VersionMismatch},
      {"empty version", {ts, "version:"}, "1.3.1", Error::VersionMismatch},
      {"prefix case", {ts, "Version:1.3.1"}, "1.3.1", Error::VersionMismatch},
      {"two versions", {ts, "version:1.3.1", "version:1.3.1"}, "1.3.1", Error::InvalidTrustedComment},
      {"timestamp 0", {"timestamp:0", "version:1.3.1"}, "1.3.1", Error::InvalidTrustedComment},
      {"timestamp -5", {"timestamp:-5", "version:1.3.1"}, "1.3.1", Error::InvalidTrustedComment},
      {"leading space", {"timestamp: 17", "version:1.3.1"}, "1.3.1", Error::InvalidTrustedComment},
      {"trailing space", {"timestamp:17 ", "version:1.3.1"}, "1.3.1", Error::InvalidTrustedComment},
      {"empty timestamp", {"timestamp:", "version:1.3.1"}, "1.3.1", Error::InvalidTrustedComment},
      {"no timestamp", {"version:1.3.1"}, "1.3.1", Error::InvalidTrustedComment},
      {"two timestamps", {ts, ts, "version:1.3.1"}, "1.3.1", Error::InvalidTrustedComment},
      {"timestamp case", {"Timestamp:17", "version:1.3.1"}, "1.3.1", Error::InvalidTrustedComment},
      {"two signs", {"timestamp:+-17", "version:1.3.1"}, "1.3.1", Error::InvalidTrustedComment},
      {"overflow", {"timestamp:9223372036854775808", "version:1.3.1"}, "1.3.1", Error::InvalidTrustedComment},
      {"plus sign", {"timestamp:+17", "version:1.3.1"}, "1.3.1", std::nullopt, 17},
      {"largest day", {"timestamp:8210266876799", "version:1.3.1"}, "1.3.1", std::nullopt, 8'210'266'876'799},
      {"a second later", {"timestamp:8210266876800", "version:1.3.1"}, "1.3.1", Error::InvalidTrustedComment},
      // A bad timestamp is found before a missing version.
      {"both wrong", {"timestamp:0"}, "1.3.1", Error::InvalidTrustedComment},
  };
  for (const auto& c : cases) {
    // Each row's comment is signed by maker_ over the real payload, so the signature always holds
    // and only the comment fields decide.
    auto result = check(payload_, maker_->sign(payload_, comment_fields(c.fields)), c.expected_version);
    EXPECT_EQ(error_of(result), c.expected) << c.name;
    // The value is compared only when the check succeeds.
    if (result.ok()) {
      EXPECT_EQ(result.value(), c.timestamp) << c.name;
    }
  }
}

// Flips the lowest bit of every byte after the first line of the signature file, then of every
// payload byte, and expects each copy to be refused.
TEST_F(SignedPayload, EverySingleByteChangeOfTheSignedPartsIsRefused) {
  const std::string file = maker_->sign_file_text(payload_, ReleaseMaker::comment(kSignedAt, "1.3.1"));
  // Index just past the first LF, where the signed lines begin.
  const auto first_line_end = file.find('\n') + 1;
  // The untrusted comment (the first line) is not signed by the format;
  // where a signature text must not change at all, the envelope binds it.
  for (std::size_t i = first_line_end; i < file.size(); ++i) {
    std::string changed = file;
    // XOR with 0x01 changes one bit, so 'a' (0x61) becomes '`' (0x60) and LF (0x0A) becomes 0x0B,
    // which also breaks the line structure.
    changed[i] = static_cast<char>(changed[i] ^ 0x01);
    // Each changed file is base64-encoded again, so it is the inner byte that differs, not the
    // outer text.
    EXPECT_FALSE(check(payload_, ReleaseMaker::base64(changed)).ok()) << "byte " << i;
  }
  for (std::size_t i = 0; i < payload_.size(); ++i) {
    std::string changed = payload_;
    changed[i] = static_cast<char>(changed[i] ^ 0x01);
    // The untouched signature is checked against each altered payload.
    EXPECT_FALSE(check(changed, ReleaseMaker::base64(file)).ok()) << "payload byte " << i;
  }
}

// verify signs the descriptor text with maker_ under a comment carrying the given version, then
// checks it with that same version, so the signature and comment pass and only the descriptor's
// own content decides.
class Descriptor : public SignedPayload {
 protected:
  static Verified<VerifiedRelease> verify(const std::string& descriptor, const std::string& version = "1.3.1") {
    return verify_candidate_release_descriptor(descriptor,
                                               maker_->sign(descriptor, ReleaseMaker::comment(kSignedAt, version)),
                                               maker_->public_key_text(), version);
  }
};

// ReleaseMaker::descriptor with only a version yields product "zadodad" and this commit, and the
// timestamp comes from the signature's comment.
TEST_F(Descriptor, AGoodDescriptorGivesTheRelease) {
  auto result = verify(ReleaseMaker::descriptor("1.3.1"));
  ASSERT_TRUE(result.ok()) << to_string(result.error());
  EXPECT_EQ(result.value(),
            (VerifiedRelease{"zadodad", "1.3.1", "0123456789abcdef0123456789abcdef01234567", kSignedAt}));
}

// Each row breaks one rule. The product must match case-sensitively and the version must match.
// The commit must be exactly 40 lowercase hex characters. The JSON must hold only the keys
// product, version and sourceCommit in that order, with no whitespace, no final line break and no
// escapes.
TEST_F(Descriptor, RulesInOrder) {
  // Forty lowercase hex characters, the valid commit form that the rows alter.
  const std::string commit = "0123456789abcdef0123456789abcdef01234567";
  struct Case {
    const char* name;
    std::string descriptor;
    Error expected;
  };
  const std::vector<Case> cases = {
      {"product case", ReleaseMaker::descriptor("1.3.1", commit, "Zadodad"), Error::ProductMismatch},
      {"another version", ReleaseMaker::descriptor("1.3.2", commit), Error::VersionMismatch},
      {"upper-case commit", ReleaseMaker::descriptor("1.3.1", "0123456789ABCDEF0123456789abcdef01234567"),
       Error::InvalidSourceCommit},
      {"39 characters", ReleaseMaker::descriptor("1.3.1", commit.substr(1)), Error::InvalidSourceCommit},
      {"41 characters", ReleaseMaker::descriptor("1.3.1", commit + "0"), Error::InvalidSourceCommit},
      {"an extra key", R"({"product":"zadodad","version":"1.3.1","sourceCommit":")" + commit + R"(","x":1})",
       Error::InvalidDescriptor},
      {"a missing key", R"({"product":"zadodad","version":"1.3.1"})", Error::InvalidDescriptor},
      {"another order", R"({"version":"1.3.1","product":"zadodad","sourceCommit":")" + commit + R"("})",
       Error::InvalidDescriptor},
      {"a space", R"({"product": "zadodad","version":"1.3.1","sourceCommit":")" + commit + R"("})",
       Error::InvalidDescriptor},
      {"a final line break", ReleaseMaker::descriptor("1.3.1") + "\n", Error::InvalidDescriptor},
      {"an escaped letter", R"({"product":"zad\u006fdad","version":"1.3.1","sourceCommit":")" + commit + R"("})",
       Error::InvalidDescriptor},
      {"not JSON", "zadodad 1.3.1", Error::InvalidDescriptor},
      {"an array", R"(["zadodad","1.3.1"])", Error::InvalidDescriptor},
  };
  // ASSERT stops at a row that unexpectedly succeeds, since error() is read next.
  for (const auto& c : cases) {
    auto result = verify(c.descriptor);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error(), c.expected) << c.name << ": " << to_string(result.error());
  }
}

// The descriptor has a bad product and a bad commit, yet the comment's version 1.3.2 against the
// expected 1.3.1 is what gets reported, so the trusted comment is checked before the descriptor
// content.
TEST_F(Descriptor, TheSignatureIsCheckedFirst) {
  const std::string descriptor = ReleaseMaker::descriptor("1.3.1", "x", "other");
  auto result = verify_candidate_release_descriptor(descriptor,
                                                    maker_->sign(descriptor, ReleaseMaker::comment(kSignedAt, "1.3.2")),
                                                    maker_->public_key_text(), "1.3.1");
  EXPECT_EQ(result.error(), Error::VersionMismatch);
  // A signature over different bytes gives InvalidSignature even though the descriptor content is
  // also bad, so the signature is checked first of all.
  auto unsigned_one = verify_candidate_release_descriptor(
      descriptor, maker_->sign("other", ReleaseMaker::comment(kSignedAt, "1.3.1")), maker_->public_key_text(), "1.3.1");
  EXPECT_EQ(unsigned_one.error(), Error::InvalidSignature);
}

}  // namespace
}  // namespace zadodad::current_release
