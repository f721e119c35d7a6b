#pragma once

// Semantic Versioning 2.0.0: reading a version and comparing precedence.
// Build metadata ("+...") is read and ignored for precedence.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zadodad::updater::linux_updater {

struct SemVer {
  unsigned long long major = 0;
  unsigned long long minor = 0;
  unsigned long long patch = 0;
  std::vector<std::string> prerelease;  // identifiers; empty: a release
};

std::optional<SemVer> parse_semver(std::string_view text);
// <0, 0, >0 by precedence.
int compare_precedence(const SemVer& a, const SemVer& b);

}  // namespace zadodad::updater::linux_updater
