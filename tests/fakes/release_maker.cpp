/*
 * Makes signed releases for update tests by running the minisign tool with a key pair it generates
 * into its own temporary folder. run_program spawns a program with standard input and error tied
 * to /dev/null and captures standard output only when asked. sign writes the bytes to a numbered
 * payload file, signs it, reads back the signature file and removes both files. release signs the
 * artefact, a JSON descriptor and an envelope that carries the descriptor in base64 and both
 * signatures, all under one trusted comment. The folder is removed when the maker is destroyed.
 */
#include "fakes/release_maker.hpp"

#include <openssl/evp.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace zadodad::test_fakes {

namespace {

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_all(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("release maker: could not write " + path.string());
}

}  // namespace

// Returns the exit status, 128 plus the signal number when the child was killed (signal 9 gives
// 137), or -1 when the pipe, spawn or wait fails.
int run_program(const std::vector<std::string>& arguments, std::string* output) {
  std::vector<char*> argv;
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int pipe_fds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (output) {
    if (pipe(pipe_fds) != 0) return -1;
    // In the child, the pipe's write end becomes standard output and both original descriptors are
    // closed, so only descriptor 1 holds the write end.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // posix_spawnp searches PATH for the program named first in arguments.
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (output) {
    // The parent closes its write end before reading, so read sees end-of-file once the child
    // exits. The output is drained before waitpid so that a child writing a lot cannot block on a
    // full pipe.
    close(pipe_fds[1]);
    if (rc == 0) {
      char buffer[4096];
      ssize_t n = 0;
      while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) output->append(buffer, static_cast<std::size_t>(n));
    }
    close(pipe_fds[0]);
  }
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::unique_ptr<ReleaseMaker> ReleaseMaker::create() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zadodad-release-maker-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place with a unique name and creates the folder.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("release maker: no temporary folder");
  std::unique_ptr<ReleaseMaker> maker(new ReleaseMaker(pattern));
  // -G makes a key pair and -W leaves the secret key without a password, so signing needs no
  // input.
  if (run_program({"minisign", "-G", "-W", "-p", maker->public_key_path().string(), "-s",
                   maker->secret_key_path().string()}) != 0) {
    throw std::runtime_error("release maker: `minisign -G -W` failed (is Debian's minisign installed?)");
  }
  return maker;
}

ReleaseMaker::~ReleaseMaker() {
  // The error_code overload keeps the destructor from throwing.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string ReleaseMaker::public_key_file() const { return read_all(public_key_path()); }

std::string ReleaseMaker::public_key_text() const { return base64(public_key_file()); }

std::string ReleaseMaker::sign_file_text(std::string_view bytes, const std::string& trusted_comment,
                                         bool legacy) const {
  // A counter shared by every maker and thread gives each signing its own file names, such as
  // payload-0 and payload-0.minisig.
  static std::atomic<unsigned> counter{0};
  const auto n = std::to_string(counter++);
  const auto payload = folder_ / ("payload-" + n);
  const auto signature = folder_ / ("payload-" + n + ".minisig");
  write_all(payload, bytes);
  std::vector<std::string> args{
      "minisign",         "-S", "-s",           secret_key_path().string(), "-m", payload.string(), "-x",
      signature.string(), "-t", trusted_comment};
  // "-l" goes in right after "-S", giving "minisign -S -l -s ...".
  if (legacy) args.insert(args.begin() + 2, "-l");
  if (run_program(args) != 0) throw std::runtime_error("release maker: `minisign -S` failed");
  // The signature is read before both temporary files are removed.
  std::string text = read_all(signature);
  std::filesystem::remove(payload);
  std::filesystem::remove(signature);
  return text;
}

std::string ReleaseMaker::sign(std::string_view bytes, const std::string& trusted_comment, bool legacy) const {
  return base64(sign_file_text(bytes, trusted_comment, legacy));
}

// For example, comment(100, "1.3.1") gives "timestamp:100\tfile:update.tar.gz\tversion:1.3.1".
std::string ReleaseMaker::comment(std::int64_t signed_at, const std::string& version) {
  return "timestamp:" + std::to_string(signed_at) + "\tfile:update.tar.gz\tversion:" + version;
}

std::string ReleaseMaker::descriptor(const std::string& version, const std::string& commit,
                                     const std::string& product) {
  // Values are spliced into the JSON text as given, so they must not contain quotes or
  // backslashes.
  return R"({"product":")" + product + R"(","version":")" + version + R"(","sourceCommit":")" + commit + R"("})";
}

std::string ReleaseMaker::envelope(const std::string& descriptor_base64, const std::string& release_signature,
                                   const std::string& artifact_signature) {
  return R"({"schemaVersion":1,"releaseDescriptorBase64":")" + descriptor_base64 + R"(","releaseSignature":")" +
         release_signature + R"(","artifactSignature":")" + artifact_signature + R"("})";
}

std::string ReleaseMaker::base64(std::string_view bytes) {
  // EVP_EncodeBlock writes 4 characters per 3 input bytes, with padding, plus a terminating NUL. A
  // 5-byte input needs 8 characters plus 1, and the resize to the returned count drops the NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

SignedRelease ReleaseMaker::release(const std::string& version, std::string artifact, std::int64_t signed_at) const {
  SignedRelease r;
  r.version = version;
  r.artifact = std::move(artifact);
  const std::string tc = comment(signed_at, version);
  // The envelope embeds the artefact and descriptor signatures, so those two are made first and
  // the envelope is signed last.
  r.artifact_signature = sign(r.artifact, tc);
  r.descriptor = descriptor(version);
  r.descriptor_signature = sign(r.descriptor, tc);
  r.envelope = envelope(base64(r.descriptor), r.descriptor_signature, r.artifact_signature);
  r.envelope_signature = sign(r.envelope, tc);
  return r;
}

// Both signature fields hold base64 of a whole minisign signature file, and the envelope itself is
// base64-encoded as well.
nlohmann::json SignedRelease::feed(const std::string& url, const std::string& notes) const {
  nlohmann::json feed = nlohmann::json::object();
  feed["version"] = version;
  feed["notes"] = notes;
  feed["pub_date"] = "2026-01-01T00:00:00Z";
  feed["url"] = url;
  feed["signature"] = artifact_signature;
  feed["releaseEnvelope"] = ReleaseMaker::base64(envelope);
  feed["releaseEnvelopeSignature"] = envelope_signature;
  return feed;
}

}  // namespace zadodad::test_fakes
