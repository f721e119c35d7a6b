#include "shell/user_dirs.hpp"

namespace zadodad::shell {

namespace {

void skip_blanks(std::string_view& text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
}

}  // namespace

std::optional<std::filesystem::path> desktop_dir_from_user_dirs(std::string_view text,
                                                                const std::filesystem::path& home) {
  static constexpr std::string_view kKey = "XDG_DESKTOP_DIR";
  std::optional<std::filesystem::path> desktop;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);

    skip_blanks(line);
    if (!line.starts_with(kKey)) continue;
    line.remove_prefix(kKey.size());
    skip_blanks(line);
    if (line.empty() || line.front() != '=') continue;
    line.remove_prefix(1);
    skip_blanks(line);
    if (line.empty() || line.front() != '"') continue;
    line.remove_prefix(1);
    const auto closing = line.rfind('"');
    if (closing == std::string_view::npos) continue;
    std::string_view value = line.substr(0, closing);
    // A NUL would cut the name short wherever it is used, naming another
    // folder: such a line names none.
    if (value.find('\0') != std::string_view::npos) continue;
    bool relative = false;
    if (value.starts_with("$HOME")) {
      value.remove_prefix(5);
      if (!value.empty() && value.front() != '/') continue;
      relative = true;
    } else if (value.empty() || value.front() != '/') {
      continue;
    }
    if (value.size() > 1 && value.back() == '/') value.remove_suffix(1);
    if (relative) {
      while (!value.empty() && value.front() == '/') value.remove_prefix(1);
      desktop = value.empty() ? home : home / std::string(value);
    } else {
      desktop = std::filesystem::path(std::string(value));
    }
  }
  return desktop;
}

}  // namespace zadodad::shell
