#include "support/settings_file.hpp"

#include "support/unicode.hpp"
#include "support/uuid.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

namespace zadodad::support {

namespace fs = std::filesystem;

Result<fs::path, std::string> settings_file_path(const ConfigDirProvider& config_dir, std::string_view file_name,
                                                 std::string_view unavailable_key) {
  std::optional<fs::path> dir = config_dir ? config_dir() : std::nullopt;
  if (!dir || dir->empty()) return fail(std::string(unavailable_key));
  return *dir / fs::path(std::string(file_name));
}

namespace {

int close_fd(int fd) {
  // On Linux the descriptor is gone even when close() reports EINTR; do not
  // close it twice.
  return ::close(fd);
}

}  // namespace

FileText read_file_text(const fs::path& path, std::optional<std::size_t> max_bytes) {
  FileText out;
  int fd;
  do {
    // Non-blocking so a FIFO at the path cannot hang the reader; it is
    // refused below as not a regular file.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    out.status = (errno == ENOENT) ? FileTextStatus::missing : FileTextStatus::unavailable;
    return out;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    close_fd(fd);
    out.status = FileTextStatus::unavailable;
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    // A directory opens read-only without complaint; it is not a file.
    close_fd(fd);
    out.status = FileTextStatus::not_regular;
    return out;
  }
  std::string text;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      close_fd(fd);
      out.status = FileTextStatus::unavailable;
      return out;
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    if (max_bytes && text.size() > *max_bytes) {
      close_fd(fd);
      out.status = FileTextStatus::too_large;
      return out;
    }
  }
  close_fd(fd);
  if (!is_valid_utf8(text)) {
    out.status = FileTextStatus::not_utf8;
    return out;
  }
  out.status = FileTextStatus::read;
  out.text = std::move(text);
  return out;
}

void remove_temporary_file(const fs::path& path) noexcept { ::unlink(path.c_str()); }

Result<void, std::string> replace_settings_file(const fs::path& target, std::string_view file_name,
                                                const OrderedJson& record, std::string_view unavailable_key,
                                                const AtomicWriteSteps& steps) {
  // 3. Serialise before anything is created.
  auto text = write_json_pretty(record);
  if (!text.ok()) return fail(std::string(unavailable_key));
  return replace_settings_file_text(target, file_name, text.value(), unavailable_key, steps);
}

Result<void, std::string> replace_settings_file_text(const fs::path& target, std::string_view file_name,
                                                     std::string_view text, std::string_view unavailable_key,
                                                     const AtomicWriteSteps& steps) {
  const auto unavailable = [&] { return fail(std::string(unavailable_key)); };

  // 1. The folder.
  const fs::path dir = target.parent_path();
  if (dir.empty()) return unavailable();

  // 2. Create it and every missing folder above it; mkdir uses 0777 under the umask.
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return unavailable();

  // 4. A temporary name no earlier write has used.
  const auto uuid = try_new_uuid_v4();
  if (!uuid) return unavailable();
  const fs::path temp = dir / (std::string(file_name) + "." + *uuid + ".tmp");

  // 5. Exclusive creation: never write through something already there.
  int fd;
  do {
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return unavailable();

  // 6. Write and flush.
  const bool written = steps.write_and_sync ? steps.write_and_sync(fd, text) : write_and_sync(fd, text);
  if (!written) {
    close_fd(fd);
    remove_temporary_file(temp);
    return unavailable();
  }

  // 7. Close, then move over the target in one step.
  if (close_fd(fd) != 0 && errno != EINTR) {
    remove_temporary_file(temp);
    return unavailable();
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    remove_temporary_file(temp);
    return unavailable();
  }

  // 8. Make the rename itself durable. The new content is already in place
  // if this fails; the caller still hears about it.
  const bool dir_synced = steps.sync_parent_directory ? steps.sync_parent_directory(dir) : sync_parent_directory(dir);
  if (!dir_synced) return unavailable();
  return {};
}

PoisonableMutex& settings_file_lock(std::string_view file_name) {
  // Leaked on purpose: a lock must outlive every thread that might take it
  // during shutdown.
  static std::mutex* registry_mutex = new std::mutex;
  static auto* registry = new std::map<std::string, std::unique_ptr<PoisonableMutex>, std::less<>>;
  std::lock_guard lock(*registry_mutex);
  auto it = registry->find(file_name);
  if (it == registry->end()) it = registry->emplace(std::string(file_name), std::make_unique<PoisonableMutex>()).first;
  return *it->second;
}

}  // namespace zadodad::support
