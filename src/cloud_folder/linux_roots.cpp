// The synced roots of a Linux desktop, from what each sync client keeps on
// disk. Each source is read whole up to a small limit; a missing, oversized
// or malformed source adds nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <map>
#include <system_error>

#include "cloud_folder/cloud_folder.hpp"
#include "support/json.hpp"

namespace zadodad::cloud_folder {

namespace {

constexpr std::size_t kSourceLimit = 64 * 1024;
constexpr std::size_t kMountTableLimit = 1024 * 1024;

// The bytes of a regular file of at most `limit` bytes. Non-blocking open,
// so a FIFO planted at the path cannot hang the question.
std::optional<std::string> read_bounded(const fs::path& path, std::size_t limit) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::string text;
    char buffer[16384];
    bool ok = true;
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ok = false;
        break;
      }
      if (n == 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
      if (text.size() > limit) {
        ok = false;
        break;
      }
    }
    if (ok) out = std::move(text);
  }
  ::close(fd);
  return out;
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

void add_root(std::vector<SyncedRoot>& roots, const fs::path& path, CloudService service) {
  // A relative path names no place the matching could compare with; a NUL
  // would cut the name short when it is canonicalised, naming the folder
  // above it.
  if (path.is_absolute() && path.native().find('\0') == std::string::npos) roots.push_back({path, service});
}

// ~/.dropbox/info.json: {"personal": {"path": …}, "business": {"path": …}}.
void dropbox_roots(const fs::path& home, std::vector<SyncedRoot>& roots) {
  auto text = read_bounded(home / ".dropbox" / "info.json", kSourceLimit);
  if (!text) return;
  auto parsed = support::parse_json_strict(*text);
  if (!parsed.ok() || !parsed.value().is_object()) return;
  for (const auto& [name, account] : parsed.value().items()) {
    if (!account.is_object()) continue;
    auto path = account.find("path");
    if (path != account.end() && path->is_string()) add_root(roots, path->get<std::string>(), CloudService::dropbox);
  }
}

// "~" and "~/…" name the home folder, as the client reads them.
fs::path expand_home(std::string_view value, const fs::path& home) {
  if (value == "~") return home;
  if (value.starts_with("~/")) return home / std::string(value.substr(2));
  return fs::path(std::string(value));
}

// The onedrive client's configuration: lines `key = "value"`, "#" comments.
// Its sync folder is ~/OneDrive unless the file names another. The client
// needs no such file: set up as it comes, it keeps only its sign-in and its
// records in its folder, and syncs ~/OneDrive.
void onedrive_roots(const fs::path& home, const fs::path& config_home, std::vector<SyncedRoot>& roots) {
  const fs::path folder = config_home / "onedrive";
  auto text = read_bounded(folder / "config", kSourceLimit);
  if (!text) {
    std::error_code error;
    const bool no_file = fs::symlink_status(folder / "config", error).type() == fs::file_type::not_found;
    if (no_file && fs::is_directory(folder, error)) add_root(roots, home / "OneDrive", CloudService::one_drive);
    return;
  }
  std::optional<fs::path> sync_dir;
  for (std::string_view line : lines_of(*text)) {
    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos || trim(line.substr(0, equals)) != "sync_dir") continue;
    std::string_view value = trim(line.substr(equals + 1));
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    if (!value.empty()) sync_dir = expand_home(value, home);
  }
  add_root(roots, sync_dir.value_or(home / "OneDrive"), CloudService::one_drive);
}

// A value of a Qt settings file: quoted when it holds special characters,
// with "\\", "\"" and "\xHHHH" (a UTF-16 unit) escapes.
std::optional<std::string> qt_value(std::string_view value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      out += value[i];
      continue;
    }
    if (++i >= value.size()) return std::nullopt;
    const char c = value[i];
    if (c == '\\' || c == '"') {
      out += c;
    } else if (c == 'x') {
      char32_t unit = 0;
      std::size_t digits = 0;
      while (digits < 4 && i + 1 < value.size() && std::isxdigit(static_cast<unsigned char>(value[i + 1]))) {
        const char h = value[++i];
        unit = unit * 16 + static_cast<char32_t>(std::isdigit(static_cast<unsigned char>(h))
                                                     ? h - '0'
                                                     : (std::tolower(static_cast<unsigned char>(h)) - 'a' + 10));
        ++digits;
      }
      if (digits == 0 || unit == 0 || (unit >= 0xD800 && unit <= 0xDFFF)) return std::nullopt;
      if (unit < 0x80) {
        out += static_cast<char>(unit);
      } else if (unit < 0x800) {
        out += static_cast<char>(0xC0 | (unit >> 6));
        out += static_cast<char>(0x80 | (unit & 0x3F));
      } else {
        out += static_cast<char>(0xE0 | (unit >> 12));
        out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (unit & 0x3F));
      }
    } else {
      return std::nullopt;  // an escape no folder path holds
    }
  }
  return out;
}

// Sections of an INI file: name -> its `key = value` lines in order.
using IniFile = std::map<std::string, std::vector<std::pair<std::string, std::string>>, std::less<>>;

IniFile read_ini(std::string_view text) {
  IniFile ini;
  std::string section;
  for (std::string_view line : lines_of(text)) {
    line = trim(line);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      if (line.back() == ']') section = std::string(trim(line.substr(1, line.size() - 2)));
      continue;
    }
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    ini[section].emplace_back(std::string(trim(line.substr(0, equals))), std::string(trim(line.substr(equals + 1))));
  }
  return ini;
}

// Nextcloud and ownCloud: every "…\localPath" of the [Accounts] section.
void qt_client_roots(const fs::path& file, std::vector<SyncedRoot>& roots) {
  auto text = read_bounded(file, kSourceLimit);
  if (!text) return;
  IniFile ini = read_ini(*text);
  auto accounts = ini.find("Accounts");
  if (accounts == ini.end()) return;
  for (const auto& [key, value] : accounts->second) {
    if (key != "localPath" && !std::string_view(key).ends_with("\\localPath") &&
        !std::string_view(key).ends_with("/localPath")) {
      continue;
    }
    if (auto path = qt_value(value)) add_root(roots, fs::path(*path), CloudService::other);
  }
}

// A mount table field with its octal escapes ("\040" for a space) decoded.
std::string unescape_mount_field(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

struct Mount {
  fs::path mount_point;
  std::string type;
  std::string source;
};

// /proc/self/mountinfo: "id parent dev root mount-point options [tags…] - type source super-options".
std::vector<Mount> read_mounts(std::string_view text) {
  std::vector<Mount> mounts;
  for (std::string_view line : lines_of(text)) {
    std::vector<std::string_view> fields;
    while (!line.empty()) {
      const auto space = line.find(' ');
      if (space != 0) fields.push_back(line.substr(0, space));
      if (space == std::string_view::npos) break;
      line.remove_prefix(space + 1);
    }
    if (fields.size() < 9) continue;
    std::size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-") ++separator;
    if (separator + 2 >= fields.size()) continue;
    mounts.push_back({fs::path(unescape_mount_field(fields[4])), unescape_mount_field(fields[separator + 1]),
                      unescape_mount_field(fields[separator + 2])});
  }
  return mounts;
}

CloudService rclone_service(std::string_view type) {
  if (type == "drive") return CloudService::google_drive;
  if (type == "onedrive") return CloudService::one_drive;
  if (type == "dropbox") return CloudService::dropbox;
  return CloudService::other;
}

// An rclone mount's source is "remote:path" (or "remote,option=…:path");
// the remote's section in rclone.conf says its type.
CloudService rclone_mount_service(std::string_view source, const std::optional<IniFile>& config) {
  const auto colon = source.find(':');
  if (colon == std::string_view::npos || !config) return CloudService::other;
  std::string_view remote = source.substr(0, colon);
  remote = remote.substr(0, remote.find(','));
  auto section = config->find(remote);
  if (remote.empty() || section == config->end()) return CloudService::other;
  for (const auto& [key, value] : section->second) {
    if (key == "type") return rclone_service(value);
  }
  return CloudService::other;
}

void mount_roots(const RootSources& sources, std::vector<SyncedRoot>& roots) {
  auto text = read_bounded(sources.mountinfo, kMountTableLimit);
  if (!text) return;
  std::optional<IniFile> rclone;
  bool rclone_read = false;
  for (const Mount& mount : read_mounts(*text)) {
    if (mount.type == "fuse.rclone") {
      if (!rclone_read) {
        rclone_read = true;
        if (sources.config_home) {
          if (auto config = read_bounded(*sources.config_home / "rclone" / "rclone.conf", kSourceLimit)) {
            rclone = read_ini(*config);
          }
        }
      }
      add_root(roots, mount.mount_point, rclone_mount_service(mount.source, rclone));
    } else if (mount.type == "fuse.gvfsd-fuse") {
      // One folder per online account: "google-drive:host=…,user=…".
      std::error_code error;
      for (fs::directory_iterator it(mount.mount_point, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().native().starts_with("google-drive:")) {
          add_root(roots, it->path(), CloudService::google_drive);
        }
      }
    }
  }
}

}  // namespace

std::vector<SyncedRoot> linux_synced_roots(const RootSources& sources) {
  std::vector<SyncedRoot> roots;
  if (!sources.home) return roots;
  dropbox_roots(*sources.home, roots);
  if (sources.config_home) {
    onedrive_roots(*sources.home, *sources.config_home, roots);
    qt_client_roots(*sources.config_home / "Nextcloud" / "nextcloud.cfg", roots);
    qt_client_roots(*sources.config_home / "ownCloud" / "owncloud.cfg", roots);
  }
  mount_roots(sources, roots);
  return roots;
}

}  // namespace zadodad::cloud_folder
