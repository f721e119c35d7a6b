// The signed release metadata: minisign texts, canonical base64, the chain
// from a feed document to a verified release, the unpacking of the artefact
// it names, and our Linux updater's feed and SemVer reading.

#include "current_release/provenance.hpp"
#include "current_release/update_envelope.hpp"
#include "fuzz/fuzz_target.hpp"
#include "minisign/base64.hpp"
#include "minisign/minisign.hpp"
#include "support/json.hpp"
#include "support/url.hpp"
#include "updater/linux/feed_updater.hpp"
#include "updater/linux/install.hpp"
#include "updater/linux/semver.hpp"
#include "updater/policy.hpp"

#include <sys/stat.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

// The public half of a key pair made once for the seed feed in
// corpus/release_metadata (its secret half was thrown away): base64 of the
// minisign public key file.
constexpr std::string_view kSeedPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQkQ0ODg4RUVEODlEQTVBMQpSV1NocFozWTdvaEl2UmRGZUJCbHR5Smkx"
    "b0Nab0F5UG5SME4xUDBlQUd6NGViMFRuREI5dmlzUAo=";
constexpr std::string_view kSeedVersion = "1.3.1";
constexpr std::int64_t kSeedSignedAt = 1767225600;

namespace fs = std::filesystem;

// A folder of the unpacker's own inside the process's scratch folder: the
// check below expects nothing in it but the install root's chain.
const fs::path& unpack_scratch_folder() {
  static const fs::path folder = [] {
    fs::path path = zadodad::fuzz::scratch_folder() / "unpack";
    std::error_code error;
    fs::create_directories(path, error);
    if (error) std::abort();
    return path;
  }();
  return folder;
}

std::string gzip_bytes(std::string_view bytes) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  std::string out(deflateBound(&stream, bytes.size()) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::set<std::string> folder_entries(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    names.insert(it->path().filename().string());
  }
  return names;
}

}  // namespace

// Limits small enough for an input to pass them.
constexpr std::uint64_t kFuzzMostEntries = 16;
constexpr std::uint64_t kFuzzMostBytes = 16 * 1024;

// The update unpacker, given the tar bytes of an artefact (gzipped here, so
// the mutations reach the tar reader): nothing is made outside the install
// root, which sits a few folders deep so that a step above it shows, a
// refused archive leaves no tree, and an installed tree has no link that the
// system follows out of it, no more entries and file bytes than the limits
// allow, and no entry that group or others may write or that has a set-id or
// sticky bit.
ZADODAD_FUZZ_TARGET(release, update_unpack) {
  namespace updater = zadodad::updater::linux_updater;
  const fs::path& base = unpack_scratch_folder();
  const std::vector<std::string> chain = {"one", "two", "three", "app"};
  std::error_code error;
  fs::remove_all(base / chain.front(), error);
  fs::path root = base;
  for (const auto& name : chain) root /= name;
  fs::create_directories(root, error);
  ZADODAD_FUZZ_CHECK(!error);

  std::string archive(input);
  archive.append(1024, '\0');  // the end of the archive, which mutations would mostly lose
  const updater::InstallLayout layout{root, root / "versions" / "0.0.0"};
  updater::InstallOptions options;
  options.most_unpacked_entries = kFuzzMostEntries;
  options.most_unpacked_bytes = kFuzzMostBytes;
  const auto prepared = updater::prepare_release(layout, "1.0.0", gzip_bytes(archive), options);

  fs::path folder = base;
  for (const auto& name : chain) {
    ZADODAD_FUZZ_CHECK(folder_entries(folder) == std::set<std::string>{name});
    folder /= name;
  }
  ZADODAD_FUZZ_CHECK(folder_entries(root) == std::set<std::string>{"versions"});
  if (!prepared.ok()) {
    ZADODAD_FUZZ_CHECK(folder_entries(root / "versions").empty());
    return;
  }
  ZADODAD_FUZZ_CHECK(folder_entries(root / "versions") == std::set<std::string>{"1.0.0"});
  const fs::path tree = fs::canonical(root / "versions" / "1.0.0", error);
  ZADODAD_FUZZ_CHECK(!error);
  std::uint64_t made = 0;
  std::uint64_t file_bytes = 0;
  for (fs::recursive_directory_iterator it(tree, error), end; !error && it != end; it.increment(error)) {
    ++made;
    struct stat info {};
    ZADODAD_FUZZ_CHECK(::lstat(it->path().c_str(), &info) == 0);
    if (S_ISREG(info.st_mode)) file_bytes += static_cast<std::uint64_t>(info.st_size);
    if (!S_ISLNK(info.st_mode)) ZADODAD_FUZZ_CHECK((info.st_mode & (S_ISUID | S_ISGID | S_ISVTX | 0022)) == 0);
    if (!it->is_symlink()) continue;
    std::error_code resolving;
    const std::string leads_to = fs::weakly_canonical(it->path(), resolving).string();
    // Too long a path for the system to follow leads nowhere.
    if (resolving == std::errc::filename_too_long) continue;
    ZADODAD_FUZZ_CHECK(!resolving);
    ZADODAD_FUZZ_CHECK(leads_to == tree.string() || leads_to.starts_with(tree.string() + "/"));
  }
  ZADODAD_FUZZ_CHECK(!error);
  ZADODAD_FUZZ_CHECK(made <= kFuzzMostEntries);
  ZADODAD_FUZZ_CHECK(file_bytes <= kFuzzMostBytes);
}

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

namespace {

using zadodad::updater::linux_updater::SemVer;

std::string semver_text(const SemVer& version) {
  std::string text =
      std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.patch);
  for (std::size_t i = 0; i < version.prerelease.size(); ++i) text += (i == 0 ? "-" : ".") + version.prerelease[i];
  return text;
}

bool semver_fields_equal(const SemVer& a, const SemVer& b) {
  return a.major == b.major && a.minor == b.minor && a.patch == b.patch && a.prerelease == b.prerelease;
}

// Precedence as SemVer 2.0.0 section 11 words it, on the printed texts'
// parts: numbers compared as numbers (by length first, they have no leading
// zero), other identifiers in ASCII order, numeric below alphanumeric, a
// release above its pre-releases, a longer list above its own prefix.
int reference_precedence(const SemVer& a, const SemVer& b) {
  const auto number = [](unsigned long long x, unsigned long long y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = number(a.major, b.major)) return c;
  if (int c = number(a.minor, b.minor)) return c;
  if (int c = number(a.patch, b.patch)) return c;
  if (a.prerelease.empty() != b.prerelease.empty()) return a.prerelease.empty() ? 1 : -1;
  const auto numeric = [](const std::string& id) { return id.find_first_not_of("0123456789") == std::string::npos; };
  for (std::size_t i = 0;; ++i) {
    if (i == a.prerelease.size() || i == b.prerelease.size()) {
      return number(a.prerelease.size(), b.prerelease.size());
    }
    const std::string& x = a.prerelease[i];
    const std::string& y = b.prerelease[i];
    if (numeric(x) && numeric(y)) {
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    } else if (numeric(x) != numeric(y)) {
      return numeric(x) ? -1 : 1;
    }
    if (const int c = x.compare(y)) return c < 0 ? -1 : 1;
  }
}

int sign(int value) { return (value > 0) - (value < 0); }

}  // namespace

// Up to three versions split at \x01. Each one read prints to a text that
// reads as the same version; precedence agrees with the standard's rule, is
// antisymmetric and transitive, and ignores build metadata.
ZADODAD_FUZZ_TARGET(release, semver) {
  using namespace zadodad::updater::linux_updater;
  std::vector<SemVer> read;
  for (const auto part : zadodad::fuzz::split_input(input, '\x01', 3)) {
    const auto version = parse_semver(part);
    if (!version) continue;
    const std::string printed = semver_text(*version);
    ZADODAD_FUZZ_CHECK(part.starts_with(printed));
    ZADODAD_FUZZ_CHECK(part.size() == printed.size() || part[printed.size()] == '+');
    const auto again = parse_semver(printed);
    ZADODAD_FUZZ_CHECK(again && semver_fields_equal(*again, *version));
    ZADODAD_FUZZ_CHECK(compare_precedence(*again, *version) == 0);
    read.push_back(*version);
  }
  for (const auto& a : read) {
    for (const auto& b : read) {
      const int ab = sign(compare_precedence(a, b));
      ZADODAD_FUZZ_CHECK(ab == reference_precedence(a, b));
      ZADODAD_FUZZ_CHECK(ab == -sign(compare_precedence(b, a)));
      ZADODAD_FUZZ_CHECK((ab == 0) == semver_fields_equal(a, b));
      for (const auto& c : read) {
        if (ab <= 0 && compare_precedence(b, c) <= 0) ZADODAD_FUZZ_CHECK(compare_precedence(a, c) <= 0);
      }
    }
  }
}

// "<feed text>\x01<running version>" (1.2.3 without \x01). An update is
// offered only for a version newer by SemVer, with an https artefact
// address and a signature taken from this platform's entry when the feed
// has one, else from its top level.
ZADODAD_FUZZ_TARGET(release, update_feed) {
  using namespace zadodad::updater::linux_updater;
  const auto parts = zadodad::fuzz::split_input(input, '\x01', 2);
  const bool has_version = input.find('\x01') != std::string_view::npos;
  const auto feed = zadodad::support::parse_json_strict_sorted(parts[0]);
  if (!feed.ok()) return;
  UpdaterSettings settings;
  settings.current_version = has_version ? std::string(parts[1]) : "1.2.3";
  settings.target = "linux";
  settings.arch = "x86_64";
  const auto read = FeedUpdater::read_feed(feed.value(), settings);
  if (!read.ok()) return;
  const auto& document = feed.value();
  const auto offered = parse_semver(document.at("version").get<std::string>());
  const auto current = parse_semver(settings.current_version);
  ZADODAD_FUZZ_CHECK(offered && current);
  if (!read.value()) {
    ZADODAD_FUZZ_CHECK(compare_precedence(*offered, *current) <= 0);
    return;
  }
  const Update& update = *read.value();
  ZADODAD_FUZZ_CHECK(compare_precedence(*offered, *current) > 0);
  ZADODAD_FUZZ_CHECK(update.version == document.at("version"));
  ZADODAD_FUZZ_CHECK(update.feed == document);
  const auto url = zadodad::support::Url::parse(update.url);
  ZADODAD_FUZZ_CHECK(url && url->scheme() == "https" && !url->hostname().empty());
  ZADODAD_FUZZ_CHECK(url->username().empty() && url->password().empty());
  const zadodad::support::Json* source = &document;
  const auto platforms = document.find("platforms");
  if (platforms != document.end() && platforms->is_object() && platforms->contains("linux-x86_64")) {
    source = &platforms->at("linux-x86_64");
  }
  ZADODAD_FUZZ_CHECK(source->at("url") == update.url && source->at("signature") == update.signature);
}
