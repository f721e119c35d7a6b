#include "sidecar/paths.hpp"

#include <system_error>

namespace zadodad::sidecar {

std::vector<std::string> SidecarPaths::arguments() const {
  return {main_script.string(), "--database", database.string(), "--database-worker", worker_script.string()};
}

support::Result<SidecarPaths, SidecarError> resolve_sidecar_paths(
    const std::optional<std::filesystem::path>& resource_directory, std::filesystem::path database) {
  if (!resource_directory) return support::fail(SidecarError::unavailable());
  const auto resources = *resource_directory / "resources";
  SidecarPaths paths{
      resources / "runtime" / "node",
      resources / "sidecar" / "main.cjs",
      resources / "sidecar" / "database-worker.cjs",
      std::move(database),
  };
  for (const auto* file : {&paths.runtime, &paths.main_script, &paths.worker_script}) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*file, ec)) return support::fail(SidecarError::unavailable());
  }
  return paths;
}

}  // namespace zadodad::sidecar
