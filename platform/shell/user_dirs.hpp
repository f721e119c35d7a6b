// The user's Desktop folder as the desktop's user-dirs.dirs names it, read
// the way GLib reads it. Free of GTK.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace zadodad::shell {

// The folder the last XDG_DESKTOP_DIR line names ("$HOME/…" or an absolute
// path between double quotes, one trailing "/" dropped); nothing when no
// line names one.
std::optional<std::filesystem::path> desktop_dir_from_user_dirs(std::string_view text,
                                                                const std::filesystem::path& home);

}  // namespace zadodad::shell
