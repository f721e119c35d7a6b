// Runs fuzz targets over their committed corpora, without the fuzzer:
//   fuzz_replay <corpus root> <family>
// runs every target of the family over each file in <corpus root>/<target>.
// A broken promise stops the program (see fuzz_target.hpp); a missing or
// empty corpus folder is an error, so a renamed target cannot go untried.

#include "fuzz/fuzz_target.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc != 3) {
    std::cerr << "usage: fuzz_replay <corpus root> <family>\n";
    return 2;
  }
  const fs::path root = argv[1];
  const std::string family = argv[2];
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
    for (const auto& file : files) {
      std::ifstream in(file, std::ios::binary);
      const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      target.run(input);
    }
    std::cout << target.name << ": " << files.size() << " inputs replayed\n";
    ++targets_run;
  }
  if (targets_run == 0) {
    std::cerr << "no fuzz target in family " << family << "\n";
    return 1;
  }
  return 0;
}
