#pragma once

// Where the worker's runtime, its two scripts and the archive database are.

#include "sidecar/error.hpp"
#include "support/result.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zadodad::sidecar {

struct SidecarPaths {
  std::filesystem::path runtime;  // the JavaScript runtime executable
  std::filesystem::path main_script;
  std::filesystem::path worker_script;  // the database worker's script
  std::filesystem::path database;       // the archive database file

  // The worker's command line after the program itself.
  std::vector<std::string> arguments() const;
};

// The three files under the resource directory, each of which must be an
// existing regular file (checked in that order). The database is not
// examined: the worker creates it. Fails with Unavailable when the resource
// directory is unknown or a file is missing.
support::Result<SidecarPaths, SidecarError> resolve_sidecar_paths(
    const std::optional<std::filesystem::path>& resource_directory, std::filesystem::path database);

}  // namespace zadodad::sidecar
