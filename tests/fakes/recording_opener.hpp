#pragma once

// A desktop opener that records the addresses it is asked to open and
// answers with `failure` (none: the desktop took it).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/opener.hpp"

namespace zadodad::testing {

struct RecordingOpener final : shell::Opener {
  std::optional<std::string> failure;
  std::vector<std::string> urls;
  std::optional<std::string> open_url(const std::string& url) override {
    urls.push_back(url);
    return failure;
  }
  std::optional<std::string> open_folder(const std::filesystem::path&) override { return failure; }
};

}  // namespace zadodad::testing
