#include "shell/process.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace zadodad::shell {

std::vector<std::string> process_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  if (!in) return {};
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    arguments.emplace_back(all, start, end - start);
    start = end + 1;
  }
  return arguments;
}

std::optional<std::filesystem::path> working_directory() {
  std::error_code error;
  std::filesystem::path cwd = std::filesystem::current_path(error);
  if (error) return std::nullopt;
  return cwd;
}

std::filesystem::path restart_program(const std::vector<std::string>& arguments,
                                      const std::optional<std::filesystem::path>& start_directory) {
  if (!arguments.empty() && arguments[0].find('/') != std::string::npos) {
    std::filesystem::path program(arguments[0]);
    if (program.is_absolute()) return program;
    if (start_directory) return *start_directory / program;
  }
  // Started through PATH or with an unknown name: the running executable.
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path("/proc/self/exe") : self;
}

std::string reexec(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);
  // Descriptors the shell opens are close-on-exec, so the new image starts
  // without the old one's sockets, locks and pipes.
  ::execv(program.c_str(), argv.data());
  return "the application could not be started again: " + std::string(std::strerror(errno));
}

}  // namespace zadodad::shell
