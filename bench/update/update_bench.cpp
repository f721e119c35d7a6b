// Prints what verifying and installing an update costs, each beside its
// baseline measured in the same run:
//   - verifying a 1 MiB and a 64 MiB artefact (ours) beside `minisign -V`;
//   - verify_update_metadata over a whole feed document, p50;
//   - unpacking, flushing and swapping in a release tree (the worker, the
//     Node.js runtime and a program) beside `tar -xzf` followed by `sync`.
// Needs the minisign and tar tools; keys are made for the run.
// Targets: a 1 MiB artefact verified no slower than `minisign -V` (a process
// start and a read of the file), a 64 MiB one within 1.25x of it (both hash
// the whole file); verify_update_metadata at most 1 ms p50 (an update check
// does it once); unpack, flush and swap within 2x of `tar -xzf` and `sync`.
//
//   build-bench/bench/update/bench_update

#include "common/report.hpp"
#include "current_release/provenance.hpp"
#include "current_release/update_envelope.hpp"
#include "minisign/base64.hpp"
#include "updater/linux/install.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace zadodad;

namespace {

// Scratch directory made by mkdtemp in main. Every key, artefact, archive and install root below
// is created under it.
fs::path g_dir;
// Points at main's report, so each bench function can add its targets.
bench::Report* g_report = nullptr;

// Single-quotes s for the shell and turns each quote inside into '\'' (close, escaped quote,
// reopen): it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Discards the command's output and returns the std::system status, which is zero when the command
// succeeded.
int sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Times every run, the first one included, and returns the middle value after sorting: index 10 of
// 21 runs, index 2 of 5.
template <class F>
double median_ms(int runs, F&& f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    f();
    times.push_back(ms_since(start));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Signs file with the run's secret key and the given trusted comment, writing file.minisig.
// Returns that whole file in base64, and exits the process if minisign fails.
std::string sign(const fs::path& file, const std::string& comment) {
  const fs::path sig = file.string() + ".minisig";
  if (sh("minisign -S -s " + quote((g_dir / "k.key").string()) + " -m " + quote(file.string()) + " -x " +
         quote(sig.string()) + " -t " + quote(comment)) != 0) {
    std::fprintf(stderr, "bench_update: minisign -S failed\n");
    std::exit(1);
  }
  return minisign::encode_base64(read_file(sig));
}

// The fixed seed gives the same bytes on every run. Filling goes eight bytes at a time, and the
// MiB sizes used here leave no shorter tail.
std::string random_bytes(std::size_t n) {
  std::mt19937_64 random(42);
  std::string out(n, '\0');
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    const auto v = random();
    std::memcpy(out.data() + i, &v, 8);
  }
  return out;
}

void bench_artefacts(const std::string& key) {
  const std::string comment = "timestamp:1767225600\tfile:update.tar.gz\tversion:1.3.1";
  // mib << 20 gives 1,048,576 and 67,108,864 bytes.
  for (std::size_t mib : {1u, 64u}) {
    const fs::path file = g_dir / ("artefact-" + std::to_string(mib));
    const std::string bytes = random_bytes(mib << 20);
    write_file(file, bytes);
    const std::string signature = sign(file, comment);
    // Ours verifies bytes already in memory, while minisign -V starts a process and reads the
    // file.
    const double ours = median_ms(mib == 1 ? 21 : 5, [&] {
      // A failed verification aborts the whole program instead of being counted.
      if (!current_release::verify_signed_payload(bytes, signature, key, "1.3.1").ok()) std::abort();
    });
    const double tool = median_ms(mib == 1 ? 21 : 5, [&] {
      if (sh("minisign -V -q -p " + quote((g_dir / "k.pub").string()) + " -m " + quote(file.string())) != 0) {
        std::abort();
      }
    });
    std::printf("verify %2zu MiB artefact     ours %8.2f ms   minisign -V %8.2f ms (a process, reading the file)\n",
                mib, ours, tool);
    // Example: 30 ms against 25 ms is 1.20x, which meets the 64 MiB limit of 1.25x but would miss
    // the 1 MiB limit of 1.0x.
    const double limit = mib == 1 ? 1.0 : 1.25;
    g_report->target(bench::format("verify %zu MiB <= %.2fx minisign -V", mib, limit), ours <= limit * tool,
                     bench::format("%.2f ms against %.2f ms (%.2fx)", ours, tool, ours / tool));
  }
}

void bench_metadata(const std::string& key) {
  const std::string comment = "timestamp:1767225600\tfile:update.tar.gz\tversion:1.3.1";
  const fs::path artefact = g_dir / "artefact-small";
  write_file(artefact, "artefact");
  const std::string artefact_signature = sign(artefact, comment);
  const std::string descriptor =
      R"({"product":"zadodad","version":"1.3.1","sourceCommit":"0123456789abcdef0123456789abcdef01234567"})";
  write_file(g_dir / "descriptor", descriptor);
  const std::string descriptor_signature = sign(g_dir / "descriptor", comment);
  // The envelope holds the descriptor in base64 and the signatures of the descriptor and the
  // artefact. The feed below holds the envelope in base64 beside the envelope file's own
  // signature.
  const std::string envelope = R"({"schemaVersion":1,"releaseDescriptorBase64":")" +
                               minisign::encode_base64(descriptor) + R"(","releaseSignature":")" +
                               descriptor_signature + R"(","artifactSignature":")" + artefact_signature + R"("})";
  write_file(g_dir / "envelope", envelope);
  support::Json feed = {{"version", "1.3.1"},
                        {"url", "https://catalogue.example/a.tar.gz"},
                        {"signature", artefact_signature},
                        {"releaseEnvelope", minisign::encode_base64(envelope)},
                        {"releaseEnvelopeSignature", sign(g_dir / "envelope", comment)}};
  std::vector<double> times;
  // Samples are in microseconds (ms times 1,000). After sorting, p50 is index 1,000 and p99 is
  // index 1,980 of the 2,001 samples.
  for (int i = 0; i < 2001; ++i) {
    auto start = Clock::now();
    if (!current_release::verify_update_metadata(feed, key, "1.3.1", artefact_signature).ok()) std::abort();
    times.push_back(ms_since(start) * 1000.0);
  }
  std::sort(times.begin(), times.end());
  const double p50 = times[times.size() / 2];
  std::printf("verify_update_metadata      p50 %8.1f us   p99 %8.1f us (two signatures and the envelope)\n", p50,
              times[times.size() * 99 / 100]);
  g_report->target("verify_update_metadata p50 <= 1 ms", p50 <= 1000.0, bench::format("%.1f us", p50));
}

void bench_install() {
  // A release tree like a package's: the worker, the Node.js runtime and a program.
  const fs::path tree = g_dir / "tree";
  const fs::path source = ZADODAD_SOURCE_DIR;
  fs::create_directories(tree / "bin");
  fs::create_directories(tree / "resources" / "runtime");
  if (fs::exists(source / "resources" / "sidecar")) {
    fs::copy(source / "resources" / "sidecar", tree / "resources" / "sidecar", fs::copy_options::recursive);
  }
  // canonical resolves the link, so copy_file copies the binary itself. Without a bundled runtime,
  // /usr/bin/node is used.
  const fs::path node = fs::exists(source / "resources/runtime/node") ? fs::canonical(source / "resources/runtime/node")
                                                                      : fs::path("/usr/bin/node");
  fs::copy_file(node, tree / "resources" / "runtime" / "node");
  // The running program's binary becomes bin/zadodad, which gives the tree a program of real size.
  fs::copy_file("/proc/self/exe", tree / "bin" / "zadodad");
  const fs::path archive = g_dir / "release.tar.gz";
  // The archive packs the tree's contents under . and is read into memory once, then used for
  // every install.
  if (sh("tar -C " + quote(tree.string()) + " -czf " + quote(archive.string()) + " .") != 0) std::abort();
  const std::string bytes = read_file(archive);

  const int runs = 5;
  std::vector<double> ours, swap, tool;
  for (int i = 0; i < runs; ++i) {
    // Each run starts from a fresh root where current is a relative link to versions/1.3.0.
    const fs::path root = g_dir / ("root-" + std::to_string(i));
    fs::create_directories(root / "versions" / "1.3.0" / "bin");
    fs::create_directory_symlink("versions/1.3.0", root / "current");
    const updater::linux_updater::InstallLayout layout{root, root / "versions" / "1.3.0"};
    // prepare_release and swap_current are timed separately; the swap gets its own printed line.
    auto start = Clock::now();
    auto prepared = updater::linux_updater::prepare_release(layout, "1.3.1", bytes);
    if (!prepared.ok()) {
      std::fprintf(stderr, "bench_update: %s\n", prepared.error().c_str());
      std::exit(1);
    }
    ours.push_back(ms_since(start));
    start = Clock::now();
    if (!updater::linux_updater::swap_current(layout, prepared.value()).ok()) std::abort();
    swap.push_back(ms_since(start));

    const fs::path plain = g_dir / ("plain-" + std::to_string(i));
    fs::create_directories(plain);
    start = Clock::now();
    // The baseline unpacks the same archive into an empty directory and then runs sync. Both roots
    // are removed before the next run.
    if (sh("tar -xzf " + quote(archive.string()) + " -C " + quote(plain.string()) + " && sync") != 0) std::abort();
    tool.push_back(ms_since(start));
    fs::remove_all(root);
    fs::remove_all(plain);
  }
  // Each list is sorted separately, so the three medians may come from different runs.
  std::sort(ours.begin(), ours.end());
  std::sort(swap.begin(), swap.end());
  std::sort(tool.begin(), tool.end());
  std::printf("unpack+flush+name %5.1f MiB ours %8.1f ms   tar -xzf && sync %8.1f ms (median of %d)\n",
              static_cast<double>(bytes.size()) / (1 << 20), ours[runs / 2], tool[runs / 2], runs);
  std::printf("swap `current`              ours %8.3f ms (new link, rename, flush of the root)\n", swap[runs / 2]);
  // Example: 120 ms to prepare plus 0.5 ms to swap is 120.5 ms; against tar and sync at 80 ms the
  // limit is 160 ms, so the target is met.
  const double whole = ours[runs / 2] + swap[runs / 2];
  g_report->target("unpack+flush+name+swap <= 2x tar -xzf && sync", whole <= 2 * tool[runs / 2],
                   bench::format("%.1f ms against %.1f ms (%.2fx)", whole, tool[runs / 2], whole / tool[runs / 2]));
}

}  // namespace

int main() {
  bench::Report report("bench_update",
                       "medians of 21 runs (1 MiB), 5 runs (64 MiB), 5 installs; p50 of 2,001 metadata checks",
                       "`minisign -V` for verifying, `tar -xzf` and `sync` for installing, in the same run");
  g_report = &report;
  std::string pattern = (fs::temp_directory_path() / "zadodad-bench-update-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, which is why the string's own buffer is passed.
  if (!mkdtemp(pattern.data())) return 1;
  g_dir = pattern;
  // -W makes a key without a password, so signing needs no input later. If this fails, no target
  // is reported and the program exits 1.
  if (sh("minisign -G -W -p " + quote((g_dir / "k.pub").string()) + " -s " + quote((g_dir / "k.key").string())) != 0) {
    std::fprintf(stderr, "bench_update: the minisign tool is needed (Debian package minisign)\n");
    fs::remove_all(g_dir);
    return 1;
  }
  // The verifiers get the public key as the whole .pub file in base64.
  const std::string key = minisign::encode_base64(read_file(g_dir / "k.pub"));
  // The three steps share g_dir, which is removed before finish gives the exit status.
  bench_artefacts(key);
  bench_metadata(key);
  bench_install();
  fs::remove_all(g_dir);
  return report.finish();
}
