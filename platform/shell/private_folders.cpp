#include "shell/private_folders.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zadodad::shell {

std::optional<std::string> make_folders(const std::filesystem::path& dir) {
  std::filesystem::path made;
  for (const auto& part : dir) {
    made /= part;
    // A folder that exists answers EEXIST before any question of rights,
    // so a read-only or foreign parent on the way is no failure.
    if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
      return "the folder " + made.string() + " cannot be made: " + std::strerror(errno);
    }
  }
  return std::nullopt;
}

void restrict_to_owner(const std::filesystem::path& dir) {
  // Opened without following a link, and changed through that descriptor,
  // so what is changed is what was checked.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_uid == ::getuid() && (info.st_mode & 07077) != 0) {
    ::fchmod(fd, info.st_mode & 0700);
  }
  ::close(fd);
}

std::filesystem::path prepare_web_cache_dir(const std::filesystem::path& cache_home, std::string_view identifier) {
  const std::filesystem::path own = cache_home / std::string(identifier);
  const std::filesystem::path dir = own / "webview";
  make_folders(dir);
  restrict_to_owner(own);
  restrict_to_owner(dir);
  return dir;
}

}  // namespace zadodad::shell
