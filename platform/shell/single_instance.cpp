#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "shell/process.hpp"

namespace zadodad::shell {

namespace {

constexpr int kMaxConnections = 8;
// A running application that holds the lock but does not listen yet is
// still starting: a second start waits this long for it.
constexpr int kConnectAttempts = 50;
constexpr auto kConnectPause = std::chrono::milliseconds(100);
constexpr int kReplySeconds = 5;

std::string system_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool fill_address(const std::filesystem::path& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof(address->sun_path)) return false;
  std::memcpy(address->sun_path, text.c_str(), text.size() + 1);
  return true;
}

// Only a process of the same user may hand over a start, and only to a
// process of the same user.
bool same_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

}  // namespace

std::string encode_second_start(const SecondStart& start) {
  nlohmann::ordered_json message = {{"arguments", start.arguments}, {"workingDirectory", start.working_directory}};
  return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<SecondStart> decode_second_start(std::string_view text) {
  nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object() || message.size() != 2) return std::nullopt;
  auto arguments = message.find("arguments");
  auto directory = message.find("workingDirectory");
  if (arguments == message.end() || !arguments->is_array() || directory == message.end() || !directory->is_string()) {
    return std::nullopt;
  }
  SecondStart start;
  for (const auto& argument : *arguments) {
    if (!argument.is_string()) return std::nullopt;
    start.arguments.push_back(argument.get<std::string>());
  }
  start.working_directory = directory->get<std::string>();
  return start;
}

std::optional<InstancePaths> instance_paths(std::string_view identifier) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return std::nullopt;
  std::filesystem::path dir(runtime);
  std::string name(identifier);
  return InstancePaths{dir / (name + ".lock"), dir / (name + ".sock")};
}

// ---------------------------------------------------------------------------

struct SingleInstance::State {
  struct Connection {
    std::string buffer;
    guint source = 0;
  };

  int lock_fd = -1;
  int listen_fd = -1;
  guint listen_source = 0;
  std::filesystem::path socket_path;
  std::optional<AppHandle> app;
  SecondStartHandler handler;
  std::map<int, Connection> connections;

  ~State() {
    for (auto& [fd, connection] : connections) {
      if (connection.source != 0) g_source_remove(connection.source);
      ::close(fd);
    }
    if (listen_source != 0) g_source_remove(listen_source);
    if (listen_fd >= 0) {
      ::close(listen_fd);
      ::unlink(socket_path.c_str());
    }
    if (lock_fd >= 0) ::close(lock_fd);
  }

  void close_connection(int fd) {
    connections.erase(fd);
    ::close(fd);
  }

  static gboolean on_readable(gint fd, GIOCondition, gpointer data) {
    auto* self = static_cast<State*>(data);
    auto it = self->connections.find(fd);
    if (it == self->connections.end()) return G_SOURCE_REMOVE;
    char chunk[16384];
    for (;;) {
      ssize_t got = ::read(fd, chunk, sizeof(chunk));
      if (got > 0) {
        it->second.buffer.append(chunk, static_cast<std::size_t>(got));
        if (it->second.buffer.size() > kSecondStartMaxBytes) break;  // dropped below
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
      if (got == 0) {
        std::optional<SecondStart> start = decode_second_start(it->second.buffer);
        it->second.source = 0;
        // Handled before the connection closes, so the second start ends
        // only once its links were taken in.
        if (start && self->app && self->handler) self->handler(*self->app, std::move(*start));
        self->close_connection(fd);
        return G_SOURCE_REMOVE;
      }
      break;
    }
    it->second.source = 0;
    self->close_connection(fd);
    return G_SOURCE_REMOVE;
  }

  static gboolean on_connection(gint listen_fd, GIOCondition, gpointer data) {
    auto* self = static_cast<State*>(data);
    for (;;) {
      int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        if (errno == EINTR) continue;
        return G_SOURCE_CONTINUE;
      }
      if (!same_user(fd) || self->connections.size() >= kMaxConnections) {
        ::close(fd);
        continue;
      }
      Connection& connection = self->connections[fd];
      connection.source = g_unix_fd_add(fd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), &State::on_readable, self);
    }
  }
};

SingleInstance::Claim SingleInstance::claim(const InstancePaths& paths) {
  Claim claim;
  int lock_fd = ::open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) {
    claim.error = system_error("the single-instance lock cannot be opened");
    return claim;
  }
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    ::close(lock_fd);
    if (error == EWOULDBLOCK) {
      claim.secondary = true;
    } else {
      errno = error;
      claim.error = system_error("the single-instance lock cannot be taken");
    }
    return claim;
  }
  auto state = std::make_shared<State>();
  state->lock_fd = lock_fd;
  sockaddr_un address{};
  if (!fill_address(paths.socket, &address)) {
    claim.error = "the single-instance socket's path is too long";
    return claim;
  }
  // Left behind by a run that ended without cleaning up: the lock says no
  // process uses it.
  ::unlink(paths.socket.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    claim.error = system_error("the single-instance socket cannot be made");
    return claim;
  }
  state->listen_fd = fd;
  state->socket_path = paths.socket;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 16) != 0) {
    claim.error = system_error("the single-instance socket cannot listen");
    return claim;
  }
  claim.primary.reset(new SingleInstance());
  claim.primary->state_ = std::move(state);
  return claim;
}

std::optional<std::string> SingleInstance::forward(const InstancePaths& paths, const SecondStart& start) {
  std::string message = encode_second_start(start);
  if (message.size() > kSecondStartMaxBytes) return std::string("the arguments are too long to hand over");
  sockaddr_un address{};
  if (!fill_address(paths.socket, &address)) return std::string("the single-instance socket's path is too long");
  int fd = -1;
  for (int attempt = 0;; ++attempt) {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return system_error("the single-instance socket cannot be made");
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) break;
    int error = errno;
    ::close(fd);
    if ((error != ENOENT && error != ECONNREFUSED && error != EAGAIN) || attempt + 1 >= kConnectAttempts) {
      errno = error;
      return system_error("the running application does not answer");
    }
    std::this_thread::sleep_for(kConnectPause);
  }
  if (!same_user(fd)) {
    ::close(fd);
    return std::string("the single-instance socket belongs to another user");
  }
  timeval limit{kReplySeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
  std::size_t sent = 0;
  while (sent < message.size()) {
    ssize_t n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::string reason = system_error("the arguments could not be handed over");
      ::close(fd);
      return reason;
    }
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  // The running application closes the connection once it took the start in.
  char ignored[64];
  for (;;) {
    ssize_t n = ::read(fd, ignored, sizeof(ignored));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
  }
  ::close(fd);
  return std::nullopt;
}

SingleInstance::~SingleInstance() = default;

void SingleInstance::listen(AppHandle app, SecondStartHandler handler) {
  state_->app = std::move(app);
  state_->handler = std::move(handler);
  if (state_->listen_source == 0) {
    state_->listen_source = g_unix_fd_add(state_->listen_fd, G_IO_IN, &State::on_connection, state_.get());
  }
}

// ---------------------------------------------------------------------------

SingleInstancePlugin::SingleInstancePlugin(SecondStartHandler handler) : handler_(std::move(handler)) {}
SingleInstancePlugin::~SingleInstancePlugin() = default;

Status SingleInstancePlugin::initialize(AppHandle& app) {
  std::optional<InstancePaths> paths = instance_paths(app.config().identifier);
  if (!paths) {
    std::fprintf(stderr, "zadodad: XDG_RUNTIME_DIR is not set, so a second start cannot find this one\n");
    return std::nullopt;
  }
  SingleInstance::Claim claim = SingleInstance::claim(*paths);
  if (claim.primary) {
    instance_ = std::move(claim.primary);
    instance_->listen(app, handler_);
    return std::nullopt;
  }
  if (!claim.secondary) return claim.error;
  SecondStart start{app.arguments(), working_directory().value_or(std::filesystem::path()).string()};
  if (std::optional<std::string> failure = SingleInstance::forward(*paths, start)) return failure;
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace zadodad::shell
