// Runs fuzz targets over their committed corpora, without the fuzzer:
//   fuzz_replay <corpus root> <family> [mutations per target] [--keep <file>]
// runs every target of the family over each file in <corpus root>/<target>,
// then over that many inputs made by mutating the corpus (default 2,000):
// the short fuzz pass of the ordinary test build, which has no clang. The
// mutations follow a fixed seed per target, so a failure repeats; with
// --keep, each input is written to <file> before it runs, so the one that
// broke a promise is left there.
// A broken promise stops the program (see fuzz_target.hpp); a missing or
// empty corpus folder is an error, so a renamed target cannot go untried.

#include "fuzz/fuzz_target.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

// xorshift64*: small, fast and the same on every machine.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed != 0 ? seed : 0x9E3779B97F4A7C15ULL) {}
  std::uint64_t next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1DULL;
  }
  std::size_t below(std::size_t bound) { return bound == 0 ? 0 : static_cast<std::size_t>(next() % bound); }

 private:
  std::uint64_t state_;
};

std::uint64_t seed_of(std::string_view name) {
  std::uint64_t hash = 1469598103934665603ULL;  // FNV-1a
  for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ULL;
  return hash;
}

using namespace std::string_view_literals;

// Bytes that delimit or escape something in the readers' formats (the
// literal suffix keeps the leading NUL).
constexpr std::string_view kInteresting = "\0\x01\x7f\xff\"\\{}[]:,/%?#@.-+0 \n\r\t\xc3\xa9\xe2\x80"sv;

// One to four edits of a corpus input: flips, interesting bytes, inserts,
// deletions, repeated ranges and splices with another input. Inputs stay
// under 4 KiB, as in the fuzz build.
std::string mutate(const std::vector<std::string>& corpus, Random& random) {
  std::string input = corpus[random.below(corpus.size())];
  const std::size_t edits = 1 + random.below(4);
  for (std::size_t edit = 0; edit < edits; ++edit) {
    const std::size_t at = random.below(input.size() + 1);
    switch (random.below(6)) {
      case 0:
        if (!input.empty()) input[random.below(input.size())] ^= static_cast<char>(1U << random.below(8));
        break;
      case 1:
        if (!input.empty()) input[random.below(input.size())] = kInteresting[random.below(kInteresting.size())];
        break;
      case 2:
        input.insert(at, 1, kInteresting[random.below(kInteresting.size())]);
        break;
      case 3:
        if (at < input.size()) input.erase(at, 1 + random.below(std::min<std::size_t>(16, input.size() - at)));
        break;
      case 4:
        if (at < input.size()) {
          const std::string piece = input.substr(at, 1 + random.below(std::min<std::size_t>(32, input.size() - at)));
          input.insert(random.below(input.size() + 1), piece);
        }
        break;
      default: {
        const std::string& other = corpus[random.below(corpus.size())];
        const std::size_t from = random.below(other.size() + 1);
        input = input.substr(0, at) + other.substr(from);
        break;
      }
    }
  }
  if (input.size() > 4096) input.resize(4096);
  return input;
}

void keep(const std::string& path, const std::string& input) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(input.data(), static_cast<std::streamsize>(input.size()));
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::vector<std::string_view> args(argv + 1, argv + argc);
  std::string keep_path;
  if (args.size() >= 2 && args[args.size() - 2] == "--keep") {
    keep_path = std::string(args.back());
    args.resize(args.size() - 2);
  }
  std::size_t mutations = 2000;
  if (args.size() == 3) {
    const auto text = args[2];
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), mutations);
    if (error != std::errc() || end != text.data() + text.size()) args.clear();
  }
  if (args.size() != 2 && args.size() != 3) {
    std::cerr << "usage: fuzz_replay <corpus root> <family> [mutations per target] [--keep <file>]\n";
    return 2;
  }
  const fs::path root(args[0]);
  const std::string family(args[1]);
  int targets_run = 0;
  for (const auto& target : zadodad::fuzz::targets()) {
    if (family != target.family) continue;
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(root / target.name, error)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    if (error || files.empty()) {
      std::cerr << "no corpus for " << target.name << " in " << (root / target.name) << "\n";
      return 1;
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> corpus;
    for (const auto& file : files) {
      std::ifstream in(file, std::ios::binary);
      corpus.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!keep_path.empty()) keep(keep_path, corpus.back());
      target.run(corpus.back());
    }
    Random random(seed_of(target.name));
    for (std::size_t i = 0; i < mutations; ++i) {
      const std::string input = mutate(corpus, random);
      if (!keep_path.empty()) keep(keep_path, input);
      target.run(input);
    }
    std::cout << target.name << ": " << files.size() << " inputs replayed, " << mutations << " mutations run\n";
    ++targets_run;
  }
  if (targets_run == 0) {
    std::cerr << "no fuzz target in family " << family << "\n";
    return 1;
  }
  return 0;
}
