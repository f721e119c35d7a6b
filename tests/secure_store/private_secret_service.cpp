#include "secure_store/private_secret_service.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zadodad::secure_store::testing {
namespace {

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void close_write() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

// Starts argv[0] (searched on PATH) with exactly `env`; -1 for a standard
// stream means /dev/null, -2 means inherit.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int in, int out, int err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const int fds[3] = {in, out, err};
  for (int target = 0; target < 3; ++target) {
    if (fds[target] == -1)
      posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
    else if (fds[target] >= 0)
      posix_spawn_file_actions_adddup2(&actions, fds[target], target);
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("could not start " + argv[0]);
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void end(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  wait_for(pid);
  pid = -1;
}

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return text;
    }
  }
}

std::string read_line(int fd) {
  std::string line;
  char c = 0;
  for (;;) {
    const ssize_t n = ::read(fd, &c, 1);
    if (n == 1) {
      if (c == '\n') return line;
      line.push_back(c);
    } else if (n == 0 || errno != EINTR) {
      return line;
    }
  }
}

std::string random_hex(std::size_t bytes) {
  std::random_device device;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < bytes; ++i) {
    const unsigned v = device() & 0xffu;
    text.push_back(kDigits[v >> 4]);
    text.push_back(kDigits[v & 0xfu]);
  }
  return text;
}

}  // namespace

PrivateSecretService::PrivateSecretService(bool with_keyring) {
  char pattern[] = "/tmp/zadodad-private-keyring.XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  for (const char* sub : {"/data", "/config", "/cache"}) std::filesystem::create_directories(dir_ + sub);
  std::filesystem::create_directories(dir_ + "/run");
  chmod((dir_ + "/run").c_str(), 0700);

  // No <servicedir>: nothing is started on demand, so a stopped keyring stays
  // stopped instead of being replaced by a fresh, locked one.
  {
    std::ofstream config(dir_ + "/bus.conf");
    config << "<busconfig>\n"
              "  <type>session</type>\n"
              "  <listen>unix:dir="
           << dir_
           << "</listen>\n"
              "  <auth>EXTERNAL</auth>\n"
              "  <policy context=\"default\">\n"
              "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
              "    <allow eavesdrop=\"true\"/>\n"
              "    <allow own=\"*\"/>\n"
              "  </policy>\n"
              "</busconfig>\n";
  }
  {
    Pipe out;
    bus_pid_ = spawn({"dbus-daemon", "--config-file=" + dir_ + "/bus.conf", "--print-address=1", "--nofork"},
                     environment(), -1, out.write, -1);
    out.close_write();
    bus_address_ = read_line(out.read);
  }
  if (bus_address_.empty()) {
    end(bus_pid_);
    std::filesystem::remove_all(dir_);
    throw std::runtime_error("dbus-daemon did not start");
  }
  if (!with_keyring) return;

  // A throw-away password: with an empty one no default collection is made.
  password_ = random_hex(16);
  try {
    start_keyring();
  } catch (...) {
    end(bus_pid_);
    std::filesystem::remove_all(dir_);
    throw;
  }
}

void PrivateSecretService::start_keyring() {
  {
    Pipe in;
    keyring_pid_ = spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, environment(),
                         in.read, -1, -1);
    in.close_read();
    const ssize_t written = ::write(in.write, password_.data(), password_.size());
    (void)written;
  }
  const ProbeRun ready = probe({"ready"});
  if (ready.output != "ready") {
    end(keyring_pid_);
    throw std::runtime_error("gnome-keyring did not come up with an unlocked default collection");
  }
}

PrivateSecretService::~PrivateSecretService() {
  end(keyring_pid_);
  end(bus_pid_);
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void PrivateSecretService::stop_keyring() { end(keyring_pid_); }

std::vector<std::string> PrivateSecretService::environment() const {
  std::vector<std::string> env = {
      "HOME=" + dir_,
      "XDG_DATA_HOME=" + dir_ + "/data",
      "XDG_CONFIG_HOME=" + dir_ + "/config",
      "XDG_CACHE_HOME=" + dir_ + "/cache",
      "XDG_RUNTIME_DIR=" + dir_ + "/run",
  };
  if (!bus_address_.empty()) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_address_);
  for (const char* name : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  return env;
}

ProbeSession::ProbeSession(const PrivateSecretService& service) {
  Pipe in;
  Pipe out;
  errors_path_ = service.dir_ + "/session-stderr";
  const int error_fd = ::open(errors_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (error_fd < 0) throw std::runtime_error("cannot create the probe session's error file");
  pid_ = spawn({ZADODAD_KEYRING_PROBE, "session"}, service.environment(), in.read, out.write, error_fd);
  ::close(error_fd);
  in.close_read();
  out.close_write();
  to_ = in.write;
  from_ = out.read;
  in.write = -1;
  out.read = -1;
}

ProbeSession::~ProbeSession() {
  if (to_ >= 0) ::close(to_);
  wait_for(pid_);
  if (from_ >= 0) ::close(from_);
}

std::string ProbeSession::ask(const std::vector<std::string>& args) {
  std::string line;
  for (const auto& word : args) line += (line.empty() ? "" : "\t") + word;
  line += "\n";
  if (::write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    throw std::runtime_error("the probe session stopped reading");
  return read_line(from_);
}

std::string ProbeSession::errors() const {
  std::ifstream errors(errors_path_, std::ios::binary);
  return {std::istreambuf_iterator<char>(errors), std::istreambuf_iterator<char>()};
}

ProbeRun PrivateSecretService::probe(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {ZADODAD_KEYRING_PROBE};
  argv.insert(argv.end(), args.begin(), args.end());
  Pipe out;
  const std::string error_path = dir_ + "/probe-stderr";
  const int error_fd = ::open(error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (error_fd < 0) throw std::runtime_error("cannot create the probe's error file");
  const pid_t pid = spawn(argv, environment(), -1, out.write, error_fd);
  ::close(error_fd);
  out.close_write();
  ProbeRun run;
  run.output = read_all(out.read);
  run.exit_code = wait_for(pid);
  {
    std::ifstream errors(error_path, std::ios::binary);
    run.errors.assign(std::istreambuf_iterator<char>(errors), std::istreambuf_iterator<char>());
  }
  if (!run.output.empty() && run.output.back() == '\n') run.output.pop_back();
  return run;
}

}  // namespace zadodad::secure_store::testing
