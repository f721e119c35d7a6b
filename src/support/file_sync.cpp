#include "support/file_sync.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zadodad::support {

bool write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool sync_descriptor(int fd) {
  for (;;) {
    if (::fsync(fd) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool write_and_sync(int fd, std::string_view bytes) { return write_all(fd, bytes) && sync_descriptor(fd); }

bool sync_parent_directory(const std::filesystem::path& dir) {
  int fd;
  do {
    fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  if (!sync_descriptor(fd)) {
    // The flush's reason is the answer, whatever the close does to errno.
    const int error = errno;
    ::close(fd);
    errno = error;
    return false;
  }
  return ::close(fd) == 0 || errno == EINTR;
}

}  // namespace zadodad::support
