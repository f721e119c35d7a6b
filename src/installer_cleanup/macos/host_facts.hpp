#pragma once

// Facts about the running application, the mounted disk images and the
// image files, read on macOS from the system's command-line tools (through
// a ToolRunner) and from the file system. The roots "/Applications" and
// "/Volumes" and the running executable's path are passed in, so the same
// code runs over temporary trees and recorded tool outputs anywhere.

#include "host_tools/tool_runner.hpp"
#include "installer_cleanup/records.hpp"
#include "installer_cleanup/run.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zadodad::installer_cleanup::macos {

inline constexpr std::string_view kHdiutil = "/usr/bin/hdiutil";
inline constexpr std::string_view kPlutil = "/usr/bin/plutil";
inline constexpr std::string_view kCodesign = "/usr/bin/codesign";
inline constexpr std::string_view kOsascript = "/usr/bin/osascript";

// Where the running executable is, as the system reports it (nothing when
// it cannot).
using ExecutablePath = std::function<std::optional<std::filesystem::path>()>;

// A property list's bytes as JSON, converted by plutil on standard input.
support::Result<support::Json, std::string> plist_json(host_tools::ToolRunner& runner, std::string_view bytes);

// Every mounted partition of a disk image whose mount point lies under
// `volumes` (component by component), in the tool's order.
support::Result<std::vector<Mount>, std::string> mounted_images(host_tools::ToolRunner& runner,
                                                                const std::filesystem::path& volumes);

// The innermost folder with the extension "app" around the canonical
// executable path, or none.
support::Result<std::optional<std::filesystem::path>, std::string> running_bundle(const ExecutablePath& executable);

// Directly in `applications` or in home/Applications, and reached without
// a symbolic link.
bool installed_bundle(const std::filesystem::path& bundle, const std::filesystem::path& home,
                      const std::filesystem::path& applications);

// The bundle's verified signing identity and its information list.
support::Result<AppIdentity, std::string> app_identity(host_tools::ToolRunner& runner,
                                                       const std::filesystem::path& bundle);

}  // namespace zadodad::installer_cleanup::macos
