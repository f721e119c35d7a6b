#pragma once

// Shared by the installer clean-up tests: a scratch folder, file helpers
// and sample records.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "installer_cleanup/records.hpp"

namespace zadodad::installer_cleanup::testing {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "zadodad-installer-cleanup-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    // Canonical, so paths under it are their own canonical form.
    root_ = fs::canonical(pattern);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  const fs::path& path() const { return root_; }

 private:
  fs::path root_;
};

inline void put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline AppIdentity sample_app(std::string code_hash = "4f8a3c2d1e0b9a8776655443322110ffeeddccbb") {
  return AppIdentity{"com.dirozuvo.zadodad.app", "1.3.0", "130", "AB12CD34EF", std::move(code_hash)};
}

inline Artifact sample_artifact(std::string source = "/Users/me/Downloads/Zadodad-1.3.0.dmg",
                                std::uint64_t inode = 4242) {
  return Artifact{fs::path(std::move(source)),
                  FileIdentity{16777220, inode, 73400320, 1765600000, 123456789, 1765600001, 987654321, 501},
                  sample_app()};
}

}  // namespace zadodad::installer_cleanup::testing
