#pragma once

// Signed releases made at test time with Debian's minisign command-line tool:
// a key pair made in a private temporary folder (`minisign -G -W`, no
// password, never committed), signatures over any bytes with any trusted
// comment (pre-hashed by default, legacy with `-l`), and the descriptor,
// envelope and feed document a release carries. The envelope and
// descriptor texts are written here by hand, not by the core's writer, so a
// fault in that writer shows.
//
//   auto maker = ReleaseMaker::create();
//   auto release = maker.release("1.3.1", artefact_bytes, 1767225600);
//   auto feed = release.feed("https://127.0.0.1:4443/quendal/artifacts/1.3.1.tar.gz");

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace zadodad::test_fakes {

struct SignedRelease {
  std::string version;
  std::string artifact;
  std::string artifact_signature;  // base64 of the signature file
  std::string descriptor;          // canonical JSON bytes
  std::string descriptor_signature;
  std::string envelope;  // canonical JSON bytes
  std::string envelope_signature;

  // {"version", "notes", "pub_date", "url", "signature", "releaseEnvelope",
  //  "releaseEnvelopeSignature"}.
  nlohmann::json feed(const std::string& url, const std::string& notes = "Fixes and speed-ups.") const;
};

class ReleaseMaker {
 public:
  // A fresh key pair. Throws when the tool is missing or fails.
  static std::unique_ptr<ReleaseMaker> create();
  ~ReleaseMaker();
  ReleaseMaker(const ReleaseMaker&) = delete;
  ReleaseMaker& operator=(const ReleaseMaker&) = delete;

  // Base64 of the public key file, as the application is given it.
  std::string public_key_text() const;
  // The public key file's own text and its key line (for `minisign -P`).
  std::string public_key_file() const;
  std::filesystem::path public_key_path() const { return folder_ / "update.pub"; }
  std::filesystem::path secret_key_path() const { return folder_ / "update.key"; }

  // Base64 of the signature file over `bytes`.
  std::string sign(std::string_view bytes, const std::string& trusted_comment, bool legacy = false) const;
  // The signature file's text itself.
  std::string sign_file_text(std::string_view bytes, const std::string& trusted_comment, bool legacy = false) const;

  // A whole release: artefact, descriptor and envelope all signed for `version`
  // with "timestamp:<signed_at>\tfile:update.tar.gz\tversion:<version>".
  SignedRelease release(const std::string& version, std::string artifact, std::int64_t signed_at) const;

  static std::string comment(std::int64_t signed_at, const std::string& version);
  static std::string descriptor(const std::string& version,
                                const std::string& commit = "0123456789abcdef0123456789abcdef01234567",
                                const std::string& product = "zadodad");
  static std::string envelope(const std::string& descriptor_base64, const std::string& release_signature,
                              const std::string& artifact_signature);
  static std::string base64(std::string_view bytes);

 private:
  explicit ReleaseMaker(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::filesystem::path folder_;
};

// Runs a program with arguments (no shell) and returns its exit status; its
// output goes to /dev/null unless `output` is given.
int run_program(const std::vector<std::string>& arguments, std::string* output = nullptr);

}  // namespace zadodad::test_fakes
