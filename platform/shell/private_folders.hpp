// Folders of the application's own that hold what only this user may see:
// the single-instance socket's stand-in for a runtime folder, and the web
// view's cache, which keeps copies of the archive's media. Free of GTK.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zadodad::shell {

// Makes `dir` and whichever of its parents are missing, each with mode 0700
// (a missing base such as ~/.cache too, as the XDG base directory rules ask
// of one). Folders that exist are left as they are. The reason when one
// cannot be made.
std::optional<std::string> make_folders(const std::filesystem::path& dir);

// Takes every access but the owner's (and the set-id and sticky bits) from
// `dir` when it is a real folder of this user. A link, a folder of another
// user or anything else is left as it is: it is not the application's.
void restrict_to_owner(const std::filesystem::path& dir);

// The web view's cache folder, <cache home>/<identifier>/webview, made as
// above; it and <cache home>/<identifier> are closed to other users, also
// when an earlier version left them open (WebKit makes its folders 0755).
// When it cannot be made, WebKit keeps no cache there and the path is still
// the one to give it.
std::filesystem::path prepare_web_cache_dir(const std::filesystem::path& cache_home, std::string_view identifier);

}  // namespace zadodad::shell
