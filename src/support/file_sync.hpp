#pragma once

// Writing a descriptor to the end and flushing files and folders to stable
// storage, shared by the settings files, the identity migration and the
// updater's install tree. Each answers false at the first failure and leaves
// errno as the failed call set it, so a caller may name the system's reason.

#include <filesystem>
#include <string_view>

namespace zadodad::support {

// Writes every byte to `fd`, repeating interrupted and short writes.
bool write_all(int fd, std::string_view bytes);
// Flushes `fd` to stable storage (fsync, repeated while interrupted).
bool sync_descriptor(int fd);
// write_all, then sync_descriptor.
bool write_and_sync(int fd, std::string_view bytes);
// Opens the folder read-only, flushes it to stable storage, closes it. A
// close that reports EINTR counts as done: on Linux the descriptor is gone.
bool sync_parent_directory(const std::filesystem::path& dir);

}  // namespace zadodad::support
