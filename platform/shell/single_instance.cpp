#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "shell/internal.hpp"
#include "shell/private_folders.hpp"
#include "shell/process.hpp"

namespace zadodad::shell {

namespace {

constexpr int kMaxConnections = 8;
// A running application that holds the lock but does not listen yet is
// still starting: a second start waits this long for it.
constexpr int kConnectAttempts = 50;
constexpr auto kConnectPause = std::chrono::milliseconds(100);

std::string system_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// A socket's address. A socket address holds a path of at most 107 bytes,
// so a socket in a deeper folder is named through a descriptor on its
// folder, "/proc/self/fd/<n>/<name>", which the kernel resolves to the same
// file whatever the folder's depth: binding makes the socket in the folder
// itself, and another process connects through a descriptor of its own.
// (Changing into the folder instead would move every thread of the process.)
// The descriptor stays open while the address is in use.
class SocketAddress {
 public:
  SocketAddress() = default;
  SocketAddress(const SocketAddress&) = delete;
  SocketAddress& operator=(const SocketAddress&) = delete;
  ~SocketAddress() {
    if (folder_ >= 0) ::close(folder_);
  }

  // Whether `path` has an address at all: its name alone, behind the
  // longest descriptor form, must fit.
  static bool addressable(const std::filesystem::path& path) {
    return fits(path.native()) || fits(through_folder(std::numeric_limits<int>::max(), path));
  }

  // False with errno set when the folder cannot be opened, or with
  // ENAMETOOLONG when the path has no address.
  bool open(const std::filesystem::path& path) {
    if (fits(path.native())) {
      fill(path.native());
      return true;
    }
    if (!addressable(path)) {
      errno = ENAMETOOLONG;
      return false;
    }
    // Follows a link to the folder, as the path itself would.
    folder_ = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) return false;
    fill(through_folder(folder_, path));
    return true;
  }

  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address_); }
  socklen_t size() const { return sizeof(address_); }

 private:
  static bool fits(const std::string& text) { return text.size() < sizeof(sockaddr_un::sun_path); }
  static std::string through_folder(int fd, const std::filesystem::path& path) {
    return "/proc/self/fd/" + std::to_string(fd) + "/" + path.filename().native();
  }
  void fill(const std::string& text) {
    std::memset(&address_, 0, sizeof(address_));
    address_.sun_family = AF_UNIX;
    std::memcpy(address_.sun_path, text.c_str(), text.size() + 1);
  }

  int folder_ = -1;
  sockaddr_un address_{};
};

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

InstancePathsResult instance_paths(std::string_view identifier) {
  std::string name(identifier);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    std::filesystem::path dir(runtime);
    return {InstancePaths{dir / (name + ".lock"), dir / (name + ".sock")}, {}};
  }
  // Without a runtime folder a folder inside the user's own cache stands in
  // for it: no other user can make it first, as one could in a shared folder
  // such as /tmp. It is still used only when it is this user's, a real
  // folder and closed to others.
  std::string home_error;
  std::optional<std::filesystem::path> cache = detail::user_cache_home(&home_error);
  if (!cache) return {std::nullopt, "the single-instance folder has no place: " + home_error};
  std::filesystem::path dir = *cache / name / "instance";
  InstancePaths paths{dir / "lock", dir / "socket"};
  if (auto failed = make_folders(dir)) return {std::nullopt, "the single-instance folder cannot be made: " + *failed};
  struct stat info {};
  if (::lstat(dir.c_str(), &info) != 0)
    return {std::nullopt, system_error("the single-instance folder cannot be read")};
  if (!S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 077) != 0) {
    return {std::nullopt, "the single-instance folder " + dir.string() + " is not a private folder of this user"};
  }
  return {std::move(paths), {}};
}

// ---------------------------------------------------------------------------

struct SingleInstance::State {
  struct Connection {
    State* state = nullptr;
    int fd = -1;
    std::string buffer;
    guint source = 0;
    guint idle_timer = 0;
  };

  int lock_fd = -1;
  int listen_fd = -1;
  guint listen_source = 0;
  bool listening = false;
  SingleInstanceTimeouts timeouts;
  std::filesystem::path socket_path;
  std::optional<AppHandle> app;
  SecondStartHandler handler;
  std::map<int, std::unique_ptr<Connection>> connections;

  ~State() {
    for (auto& [fd, connection] : connections) {
      if (connection->source != 0) g_source_remove(connection->source);
      if (connection->idle_timer != 0) g_source_remove(connection->idle_timer);
      ::close(fd);
    }
    if (listen_source != 0) g_source_remove(listen_source);
    if (listen_fd >= 0) {
      ::close(listen_fd);
      ::unlink(socket_path.c_str());
    }
    if (lock_fd >= 0) ::close(lock_fd);
  }

  void watch_listener() {
    if (listening && listen_source == 0) {
      listen_source = g_unix_fd_add(listen_fd, G_IO_IN, &State::on_connection, this);
    }
  }

  void restart_idle_timer(Connection& connection) {
    if (connection.idle_timer != 0) g_source_remove(connection.idle_timer);
    auto ms = static_cast<guint>(std::max<std::chrono::milliseconds::rep>(timeouts.idle.count(), 0));
    connection.idle_timer = g_timeout_add(ms, &State::on_idle, &connection);
  }

  // Removes the connection's watches itself; the caller's own source must
  // have been zeroed first when it is about to return G_SOURCE_REMOVE.
  void close_connection(int fd) {
    auto it = connections.find(fd);
    if (it == connections.end()) return;
    if (it->second->source != 0) g_source_remove(it->second->source);
    if (it->second->idle_timer != 0) g_source_remove(it->second->idle_timer);
    connections.erase(it);
    ::close(fd);
    // A free place again: connections waiting in the backlog are taken.
    watch_listener();
  }

  static gboolean on_idle(gpointer data) {
    auto* connection = static_cast<Connection*>(data);
    connection->idle_timer = 0;
    connection->state->close_connection(connection->fd);
    return G_SOURCE_REMOVE;
  }

  static gboolean on_readable(gint fd, GIOCondition, gpointer data) {
    auto* self = static_cast<State*>(data);
    auto it = self->connections.find(fd);
    if (it == self->connections.end()) return G_SOURCE_REMOVE;
    Connection& connection = *it->second;
    char chunk[16384];
    for (;;) {
      ssize_t got = ::read(fd, chunk, sizeof(chunk));
      if (got > 0) {
        connection.buffer.append(chunk, static_cast<std::size_t>(got));
        if (connection.buffer.size() > kSecondStartMaxBytes) break;  // dropped below
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        self->restart_idle_timer(connection);
        return G_SOURCE_CONTINUE;
      }
      if (got == 0) {
        std::optional<SecondStart> start = decode_second_start(connection.buffer);
        connection.source = 0;
        if (start && self->app && self->handler) {
          // The second start reports success only on these bytes, so the
          // start is taken in exactly when they reached it: one that gave up
          // waiting and closed its end fails the write and is not handled.
          // They fit the empty send buffer, so the write does not block.
          const std::string_view ack = kSecondStartAcknowledgement;
          if (::send(fd, ack.data(), ack.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(ack.size())) {
            self->handler(*self->app, std::move(*start));
          }
        }
        self->close_connection(fd);
        return G_SOURCE_REMOVE;
      }
      break;
    }
    connection.source = 0;
    self->close_connection(fd);
    return G_SOURCE_REMOVE;
  }

  static gboolean on_connection(gint listen_fd, GIOCondition, gpointer data) {
    auto* self = static_cast<State*>(data);
    for (;;) {
      // All places taken: later starts wait in the backlog until one frees
      // (a start read to its end, or an idle connection timed out) rather
      // than being closed unread.
      if (self->connections.size() >= kMaxConnections) {
        self->listen_source = 0;
        return G_SOURCE_REMOVE;
      }
      int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        if (errno == EINTR) continue;
        return G_SOURCE_CONTINUE;
      }
      if (!same_user(fd)) {
        ::close(fd);
        continue;
      }
      auto connection = std::make_unique<Connection>();
      connection->state = self;
      connection->fd = fd;
      Connection& held = *connection;
      self->connections[fd] = std::move(connection);
      held.source = g_unix_fd_add(fd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), &State::on_readable, self);
      self->restart_idle_timer(held);
    }
  }
};

SingleInstance::Claim SingleInstance::claim(const InstancePaths& paths, SingleInstanceTimeouts timeouts) {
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
  state->timeouts = timeouts;
  if (!SocketAddress::addressable(paths.socket)) {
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
  SocketAddress address;
  if (!address.open(paths.socket) || ::bind(fd, address.get(), address.size()) != 0 || ::listen(fd, 16) != 0) {
    claim.error = system_error("the single-instance socket cannot listen");
    return claim;
  }
  claim.primary.reset(new SingleInstance());
  claim.primary->state_ = std::move(state);
  return claim;
}

namespace {

enum class HandOver { taken, not_listening, unanswered, failed };

struct HandOverResult {
  HandOver outcome;
  std::string reason;
};

const char* const kNotConfirmed = "the running application did not confirm that it took the arguments in";

// One attempt to hand the start over.
HandOverResult hand_over_once(const std::filesystem::path& socket, const std::string& message,
                              SingleInstanceTimeouts timeouts) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {HandOver::failed, system_error("the single-instance socket cannot be made")};
  // A folder not made yet answers ENOENT, as a connect to a path in it does.
  SocketAddress address;
  if (!address.open(socket) || ::connect(fd, address.get(), address.size()) != 0) {
    int error = errno;
    ::close(fd);
    errno = error;
    bool waiting = error == ENOENT || error == ECONNREFUSED || error == EAGAIN;
    return {waiting ? HandOver::not_listening : HandOver::failed,
            system_error("the running application does not answer")};
  }
  if (!same_user(fd)) {
    ::close(fd);
    return {HandOver::failed, "the single-instance socket belongs to another user"};
  }
  auto reply_us = std::chrono::duration_cast<std::chrono::microseconds>(timeouts.reply).count();
  timeval limit{static_cast<time_t>(reply_us / 1000000), static_cast<suseconds_t>(reply_us % 1000000)};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
  std::size_t sent = 0;
  while (sent < message.size()) {
    ssize_t n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Closed before it read the whole start: it took nothing in.
      bool closed = n < 0 && (errno == EPIPE || errno == ECONNRESET);
      std::string reason = system_error("the arguments could not be handed over");
      ::close(fd);
      return {closed ? HandOver::unanswered : HandOver::failed, reason};
    }
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  // A close alone is no answer: the running application may have dropped
  // the connection unread. Its handler runs only once these bytes reached
  // this side, so a close without them means the start was not taken in.
  std::string reply;
  char chunk[64];
  bool timed_out = false;
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    // A reset (the connection closed unread) is no answer either; only a
    // time-out leaves it open whether the start was taken in.
    if (n < 0) timed_out = errno == EAGAIN || errno == EWOULDBLOCK;
    if (n <= 0) break;
    reply.append(chunk, static_cast<std::size_t>(n));
    if (reply.size() > kSecondStartAcknowledgement.size()) break;
  }
  ::close(fd);
  if (reply == kSecondStartAcknowledgement) return {HandOver::taken, {}};
  return {reply.empty() && !timed_out ? HandOver::unanswered : HandOver::failed, kNotConfirmed};
}

}  // namespace

std::optional<std::string> SingleInstance::forward(const InstancePaths& paths, const SecondStart& start,
                                                   SingleInstanceTimeouts timeouts) {
  std::string message = encode_second_start(start);
  if (message.size() > kSecondStartMaxBytes) return std::string("the arguments are too long to hand over");
  if (!SocketAddress::addressable(paths.socket)) return std::string("the single-instance socket's path is too long");
  for (int attempt = 0;; ++attempt) {
    HandOverResult result = hand_over_once(paths.socket, message, timeouts);
    if (result.outcome == HandOver::taken) return std::nullopt;
    if (result.outcome != HandOver::not_listening || attempt + 1 >= kConnectAttempts) {
      return result.outcome == HandOver::unanswered ? std::string(kNotConfirmed) : result.reason;
    }
    std::this_thread::sleep_for(kConnectPause);
  }
}

SingleInstance::Claim SingleInstance::claim_or_hand_over(const InstancePaths& paths, const SecondStart& start,
                                                         SingleInstanceTimeouts timeouts) {
  std::string message = encode_second_start(start);
  const bool addressable = SocketAddress::addressable(paths.socket);
  const auto deadline = std::chrono::steady_clock::now() + timeouts.settle;
  for (;;) {
    Claim claim = SingleInstance::claim(paths, timeouts);
    if (!claim.secondary) return claim;
    Claim handed;
    if (message.size() > kSecondStartMaxBytes) {
      handed.error = "the arguments are too long to hand over";
      return handed;
    }
    if (!addressable) {
      handed.error = "the single-instance socket's path is too long";
      return handed;
    }
    HandOverResult result = hand_over_once(paths.socket, message, timeouts);
    if (result.outcome == HandOver::taken) return handed;
    // Starting or ending: try the lock and the socket again a little later.
    bool settling = result.outcome == HandOver::not_listening || result.outcome == HandOver::unanswered;
    if (!settling || std::chrono::steady_clock::now() >= deadline) {
      handed.error = result.reason;
      return handed;
    }
    std::this_thread::sleep_for(kConnectPause);
  }
}

SingleInstance::~SingleInstance() = default;

void SingleInstance::stop_listening() {
  State& state = *state_;
  state.listening = false;
  for (auto& [fd, connection] : state.connections) {
    if (connection->source != 0) g_source_remove(connection->source);
    if (connection->idle_timer != 0) g_source_remove(connection->idle_timer);
    ::close(fd);
  }
  state.connections.clear();
  if (state.listen_source != 0) g_source_remove(state.listen_source);
  state.listen_source = 0;
  if (state.listen_fd >= 0) {
    ::close(state.listen_fd);
    ::unlink(state.socket_path.c_str());
    state.listen_fd = -1;
  }
}

void SingleInstance::listen(AppHandle app, SecondStartHandler handler) {
  state_->app = std::move(app);
  state_->handler = std::move(handler);
  state_->listening = true;
  state_->watch_listener();
}

// ---------------------------------------------------------------------------

SingleInstancePlugin::SingleInstancePlugin(SecondStartHandler handler) : handler_(std::move(handler)) {}
SingleInstancePlugin::~SingleInstancePlugin() = default;

Status SingleInstancePlugin::initialize(AppHandle& app) {
  InstancePathsResult found = instance_paths(app.config().identifier);
  if (!found.paths) return found.error;
  const InstancePaths* paths = &*found.paths;
  SecondStart start{app.arguments(), working_directory().value_or(std::filesystem::path()).string()};
  SingleInstance::Claim claim = SingleInstance::claim_or_hand_over(*paths, start);
  if (claim.primary) {
    instance_ = std::move(claim.primary);
    instance_->listen(app, handler_);
    return std::nullopt;
  }
  if (!claim.error.empty()) return claim.error;
  std::fflush(nullptr);
  std::_Exit(0);
}

void SingleInstancePlugin::loop_ended(AppHandle&) {
  if (instance_) instance_->stop_listening();
}

}  // namespace zadodad::shell
