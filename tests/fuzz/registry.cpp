/*
 * Keeps what the fuzz targets share: their list, a splitter of one input into parts, and a
 * per-process scratch folder, removed at exit.
 */
#include "fuzz/fuzz_target.hpp"

#include <stdlib.h>

#include <fstream>

namespace zadodad::fuzz {

// Built on first call, so it exists even when first reached during another file's static
// initialisation.
std::vector<Target>& targets() {
  static std::vector<Target> all;
  return all;
}

// The last part keeps any later separators, and absent parts are empty: "a,b,c" split at ',' with
// count 2 gives "a" and "b,c"; with count 4 it adds an empty fourth part.
std::vector<std::string_view> split_input(std::string_view input, char separator, std::size_t count) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < count) {
    const auto at = input.find(separator);
    if (at == std::string_view::npos) break;
    parts.push_back(input.substr(0, at));
    input.remove_prefix(at + 1);
  }
  parts.push_back(input);
  while (parts.size() < count) parts.emplace_back();
  return parts;
}

const std::filesystem::path& scratch_folder() {
  namespace fs = std::filesystem;
  static const fs::path folder = [] {
    std::error_code error;
    const fs::path base = fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "zadodad-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    // Static so the exit handler, which captures nothing, can still reach the folder's name.
    static const std::string made = pattern;
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(made, ignored);
    });
    return fs::path(pattern);
  }();
  return folder;
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed write stops the run, so no target reads a partly written file.
  if (!out.flush()) std::abort();
}

}  // namespace zadodad::fuzz
