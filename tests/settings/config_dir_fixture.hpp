#pragma once

// A throw-away configuration directory per test, and small file helpers.

#include "support/settings_file.hpp"
#include "support/time.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zadodad::settings_testing {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void put(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// 2026-03-04T05:06:07.000Z plus `millis`.
inline support::UtcTime at_millis(std::int64_t millis) { return support::UtcTime::from_millis(1772600767000 + millis); }

class ConfigDirTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "zadodad-settings-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = templ;
    // Two levels that do not exist yet: the first write must create both.
    config_ = root_ / "config" / "app.zadodad";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  support::ConfigDirProvider config_dir() const {
    return [dir = config_]() -> std::optional<fs::path> { return dir; };
  }
  static support::ConfigDirProvider no_config_dir() {
    return []() -> std::optional<fs::path> { return std::nullopt; };
  }
  fs::path file(std::string_view name) const { return config_ / std::string(name); }

  fs::path root_;
  fs::path config_;
};

}  // namespace zadodad::settings_testing
