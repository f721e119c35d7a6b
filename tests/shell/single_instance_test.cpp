// One application per user: the lock and socket, handing a second start
// over, and what the running one accepts.
#include <gtest/gtest.h>

#include <glib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "scoped_environment.hpp"
#include "shell/single_instance.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zadodad;
using zadodad::testing::ScopedEnvironment;

class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zadodad-instance.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    paths_ = {dir_ / "app.lock", dir_ / "app.sock"};
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Hands `start` over from another thread while this one turns the loop.
  std::optional<std::string> forward_while_running(const shell::SecondStart& start) {
    auto done = std::async(std::launch::async, [&] { return shell::SingleInstance::forward(paths_, start); });
    while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      g_main_context_iteration(nullptr, FALSE);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done.get();
  }

  fs::path dir_;
  shell::InstancePaths paths_;
};

TEST_F(SingleInstance, TheFirstClaimRunsALaterOneHandsItsStartOver) {
  auto first = shell::SingleInstance::claim(paths_);
  ASSERT_TRUE(first.primary) << first.error;
  std::vector<shell::SecondStart> received;
  first.primary->listen(shell::AppHandle(nullptr),
                        [&](shell::AppHandle&, shell::SecondStart start) { received.push_back(std::move(start)); });

  auto second = shell::SingleInstance::claim(paths_);
  EXPECT_FALSE(second.primary);
  EXPECT_TRUE(second.secondary);

  const std::vector<shell::SecondStart> starts = {
      {{"/usr/bin/zadodad", "zadodad://oauth/callback?state=s&code=c"}, "/home/u"},
      {{"/usr/bin/zadodad"}, "/"},
      {{"zadodad", "caf\xc3\xa9", std::string(200000, 'x')}, "/tmp"},
  };
  for (const auto& start : starts) {
    ASSERT_EQ(forward_while_running(start), std::nullopt);
  }
  ASSERT_EQ(received.size(), starts.size());
  for (std::size_t i = 0; i < starts.size(); ++i) {
    EXPECT_EQ(received[i].arguments, starts[i].arguments);
    EXPECT_EQ(received[i].working_directory, starts[i].working_directory);
  }

  // Once the running one is gone, the next start runs, over the old socket.
  first.primary.reset();
  auto third = shell::SingleInstance::claim(paths_);
  EXPECT_TRUE(third.primary) << third.error;
}

TEST_F(SingleInstance, ALeftOverSocketFileDoesNotStopTheNextRun) {
  std::ofstream(paths_.socket) << "stale";
  auto claim = shell::SingleInstance::claim(paths_);
  ASSERT_TRUE(claim.primary) << claim.error;
  EXPECT_TRUE(fs::is_socket(paths_.socket));
}

TEST_F(SingleInstance, MessagesThatAreNoStartAreDropped) {
  auto first = shell::SingleInstance::claim(paths_);
  ASSERT_TRUE(first.primary) << first.error;
  int handled = 0;
  first.primary->listen(shell::AppHandle(nullptr), [&](shell::AppHandle&, shell::SecondStart) { ++handled; });
  auto send_raw = [&](const std::string& text) {
    auto done = std::async(std::launch::async, [&] {
      int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strcpy(address.sun_path, paths_.socket.c_str());
      if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return false;
      std::size_t sent = 0;
      while (sent < text.size()) {
        ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      shutdown(fd, SHUT_WR);
      char buffer[16];
      while (read(fd, buffer, sizeof(buffer)) > 0) {
      }
      close(fd);
      return true;
    });
    while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      g_main_context_iteration(nullptr, FALSE);
    }
    return done.get();
  };
  for (const std::string& text :
       {std::string(""), std::string("not json"), std::string(R"({"arguments": [1], "workingDirectory": "/"})"),
        std::string(R"({"arguments": []})"), std::string(R"({"arguments": [], "workingDirectory": "/", "x": 1})"),
        std::string(shell::kSecondStartMaxBytes + 10, ' ')}) {
    EXPECT_TRUE(send_raw(text));
  }
  EXPECT_EQ(handled, 0);
  EXPECT_TRUE(send_raw(shell::encode_second_start({{"p"}, "/"})));
  EXPECT_EQ(handled, 1);
}

// Connections that connect and then send nothing, held open until the
// value goes.
struct IdleConnections {
  explicit IdleConnections(const fs::path& socket, int count) {
    for (int i = 0; i < count; ++i) {
      int fd = socket_fd(socket);
      if (fd >= 0) fds.push_back(fd);
    }
  }
  ~IdleConnections() {
    for (int fd : fds) close(fd);
  }
  static int socket_fd(const fs::path& socket) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }
  std::vector<int> fds;
};

// Hands several starts over at once from other threads while this one turns
// the loop; one answer per start.
std::vector<std::optional<std::string>> forward_all(const shell::InstancePaths& paths,
                                                    const std::vector<shell::SecondStart>& starts,
                                                    shell::SingleInstanceTimeouts timeouts) {
  std::vector<std::future<std::optional<std::string>>> pending;
  for (const auto& start : starts) {
    pending.push_back(std::async(std::launch::async, [&paths, &start, timeouts] {
      return shell::SingleInstance::forward(paths, start, timeouts);
    }));
  }
  std::vector<std::optional<std::string>> answers;
  for (auto& done : pending) {
    while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      g_main_context_iteration(nullptr, FALSE);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    answers.push_back(done.get());
  }
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  return answers;
}

std::vector<shell::SecondStart> link_starts(int count) {
  std::vector<shell::SecondStart> starts;
  for (int i = 0; i < count; ++i) {
    starts.push_back({{"zadodad", "zadodad://oauth/callback?state=s" + std::to_string(i) + "&code=c"}, "/"});
  }
  return starts;
}

// With every place held by a connection that says nothing, a second start
// is not taken in: it must learn so rather than end as if it had been.
TEST_F(SingleInstance, AStartNotTakenInBehindIdleConnectionsIsReportedAsNotTaken) {
  auto first = shell::SingleInstance::claim(paths_, {.idle = std::chrono::hours(1)});
  ASSERT_TRUE(first.primary) << first.error;
  std::vector<std::string> received;
  first.primary->listen(shell::AppHandle(nullptr), [&](shell::AppHandle&, shell::SecondStart start) {
    received.push_back(start.arguments.at(1));
  });
  {
    IdleConnections idle(paths_.socket, 8);
    ASSERT_EQ(idle.fds.size(), 8u);
    auto starts = link_starts(3);
    auto answers = forward_all(paths_, starts, {.reply = std::chrono::milliseconds(200)});
    for (std::size_t i = 0; i < answers.size(); ++i) {
      if (!answers[i]) {
        EXPECT_NE(std::find(received.begin(), received.end(), starts[i].arguments[1]), received.end())
            << "acknowledged but lost: " << i;
      } else {
        EXPECT_EQ(*answers[i], "the running application did not confirm that it took the arguments in");
        EXPECT_EQ(std::find(received.begin(), received.end(), starts[i].arguments[1]), received.end())
            << "taken in though the start reported failure: " << i;
      }
    }
  }
  // The places free again; the starts that gave up are not handled late.
  auto later = link_starts(1);
  later[0].arguments[1] += "&later";
  auto answers = forward_all(paths_, later, {});
  ASSERT_EQ(answers[0], std::nullopt);
  EXPECT_EQ(received, std::vector<std::string>{later[0].arguments[1]});
}

// Idle connections time out, and every start queued behind them is then
// taken in and acknowledged.
TEST_F(SingleInstance, IdleConnectionsTimeOutAndEveryAcknowledgedLinkArrives) {
  auto first = shell::SingleInstance::claim(paths_, {.idle = std::chrono::milliseconds(300)});
  ASSERT_TRUE(first.primary) << first.error;
  std::vector<std::string> received;
  first.primary->listen(shell::AppHandle(nullptr), [&](shell::AppHandle&, shell::SecondStart start) {
    received.push_back(start.arguments.at(1));
  });
  IdleConnections idle(paths_.socket, 8);
  ASSERT_EQ(idle.fds.size(), 8u);
  auto starts = link_starts(4);
  auto answers = forward_all(paths_, starts, {.reply = std::chrono::seconds(60)});
  for (std::size_t i = 0; i < answers.size(); ++i) {
    EXPECT_EQ(answers[i], std::nullopt) << i;
    EXPECT_NE(std::find(received.begin(), received.end(), starts[i].arguments[1]), received.end()) << i;
  }
  EXPECT_EQ(received.size(), starts.size());
  // The running application closed the idle ones.
  for (int fd : idle.fds) {
    char byte;
    EXPECT_EQ(read(fd, &byte, 1), 0);
  }
}

// A running application that reads a start but never answers (as an older
// one, or one that drops the connection) leaves the second start failing.
TEST_F(SingleInstance, ACloseWithoutAcknowledgementIsAFailure) {
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, paths_.socket.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  for (std::string answer : {std::string(""), std::string("taken"), std::string("taken\nmore")}) {
    auto closer = std::async(std::launch::async, [&] {
      int fd = accept(listener, nullptr, nullptr);
      char buffer[256];
      while (read(fd, buffer, sizeof(buffer)) > 0) {
      }
      if (!answer.empty()) EXPECT_GT(write(fd, answer.data(), answer.size()), 0);
      close(fd);
    });
    auto failure = shell::SingleInstance::forward(paths_, {{"zadodad"}, "/"});
    closer.get();
    ASSERT_TRUE(failure) << answer;
    EXPECT_EQ(*failure, "the running application did not confirm that it took the arguments in");
  }
  close(listener);
}

// A start made while the running application winds down (its loop ended,
// the lock not yet given up, as while the worker stops) neither hands its
// links to it nor fails: it waits and becomes the running application.
TEST_F(SingleInstance, AStartWhileTheRunningOneEndsWaitsAndRunsItself) {
  auto first = shell::SingleInstance::claim(paths_);
  ASSERT_TRUE(first.primary) << first.error;
  int handled = 0;
  first.primary->listen(shell::AppHandle(nullptr), [&](shell::AppHandle&, shell::SecondStart) { ++handled; });
  const shell::SecondStart start{{"zadodad", "zadodad://oauth/callback?state=s&code=c"}, "/"};
  auto later = std::async(std::launch::async, [&] { return shell::SingleInstance::claim_or_hand_over(paths_, start); });
  // The loop ended before it took the start in; the process goes later.
  first.primary->stop_listening();
  first.primary.reset();
  auto claim = later.get();
  EXPECT_TRUE(claim.primary) << claim.error;
  EXPECT_EQ(claim.error, "");
  EXPECT_EQ(handled, 0);
  // And it is the running application for the next start.
  if (claim.primary) {
    std::vector<std::string> received;
    claim.primary->listen(shell::AppHandle(nullptr), [&](shell::AppHandle&, shell::SecondStart taken) {
      received.push_back(taken.arguments.at(1));
    });
    auto answers = forward_all(paths_, {start}, {});
    EXPECT_EQ(answers.at(0), std::nullopt);
    EXPECT_EQ(received, std::vector<std::string>{start.arguments[1]});
  }
}

// Without anyone taking the lock over, a start whose running application
// stopped listening gives up once the wait is over, and says why.
TEST_F(SingleInstance, AStartGivesUpWhenTheRunningOneNeverEnds) {
  auto first = shell::SingleInstance::claim(paths_);
  ASSERT_TRUE(first.primary) << first.error;
  first.primary->stop_listening();
  auto claim =
      shell::SingleInstance::claim_or_hand_over(paths_, {{"zadodad"}, "/"}, {.settle = std::chrono::milliseconds(300)});
  EXPECT_FALSE(claim.primary);
  EXPECT_NE(claim.error.find("the running application does not answer"), std::string::npos) << claim.error;
}

TEST(SingleInstancePaths, LiveInTheUsersRuntimeFolder) {
  ScopedEnvironment environment({{"XDG_RUNTIME_DIR", "/run/user/1000"}});
  auto paths = shell::instance_paths("com.example.app").paths;
  ASSERT_TRUE(paths);
  EXPECT_EQ(paths->lock, "/run/user/1000/com.example.app.lock");
  EXPECT_EQ(paths->socket, "/run/user/1000/com.example.app.sock");
}

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

// A folder of the case's own, removed with all it holds when the case ends,
// also when it failed half-way.
struct RemovedAtEnd {
  fs::path path;
  ~RemovedAtEnd() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
};

fs::path made_base() {
  char pattern[] = "/tmp/zadodad-instance-base.XXXXXX";
  return mkdtemp(pattern) != nullptr ? fs::path(pattern) : fs::path();
}

// Without a runtime folder (unset or relative) the lock and the socket live
// in a folder inside the user's own cache, made 0700 with its missing
// parents; one that another could enter, another user's, a link or a file
// is refused rather than shared.
TEST(SingleInstancePaths, WithoutARuntimeFolderUseAPrivateFolderInTheUsersCache) {
  const RemovedAtEnd scratch{made_base()};
  const fs::path& base = scratch.path;
  ASSERT_FALSE(base.empty());
  const fs::path cache = base / "cache";
  const fs::path home = base / "home";
  const fs::path dir = cache / "com.example.app" / "instance";
  const bool root = geteuid() == 0;
  struct Case {
    const char* runtime;  // nullptr: unset
    bool cache_variable;  // else the home's .cache
    std::function<void()> prepare;
    std::string refusal;  // empty: usable
  };
  auto made = [&](fs::perms perms) {
    return [&dir, perms] {
      fs::create_directories(dir);
      fs::permissions(dir, perms);
    };
  };
  std::vector<Case> cases = {
      {nullptr, true, [] {}, ""},
      {"relative", true, [] {}, ""},
      {nullptr, false, [] {}, ""},
      {nullptr, true, made(fs::perms::owner_all), ""},
      {nullptr, true, made(fs::perms(0755)), "is not a private folder of this user"},
      {nullptr, true, made(fs::perms(0770)), "is not a private folder of this user"},
      {nullptr, true,
       [&] {
         fs::create_directories(dir.parent_path());
         fs::create_directory(base / "elsewhere");
         fs::permissions(base / "elsewhere", fs::perms::owner_all);
         fs::create_directory_symlink(base / "elsewhere", dir);
       },
       "is not a private folder of this user"},
      {nullptr, true,
       [&] {
         fs::create_directories(dir.parent_path());
         std::ofstream(dir) << "x";
       },
       "is not a private folder of this user"},
      {nullptr, true,
       [&] {
         fs::create_directories(cache);
         std::ofstream(cache / "com.example.app") << "x";
       },
       "the single-instance folder cannot be made"},
  };
  if (root) {
    // Made first by someone else, as root can show.
    cases.push_back({nullptr, true,
                     [&] {
                       made(fs::perms::owner_all)();
                       ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
                     },
                     "is not a private folder of this user"});
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    for (const fs::path& made_here : {cache, home, base / "elsewhere"}) fs::remove_all(made_here);
    fs::create_directory(home);
    fs::permissions(home, fs::perms(0755));
    ScopedEnvironment environment(
        {{"XDG_RUNTIME_DIR", c.runtime ? std::optional<std::string>(c.runtime) : std::nullopt},
         {"XDG_CACHE_HOME", c.cache_variable ? std::optional(cache.string()) : std::nullopt},
         {"HOME", home.string()}});
    c.prepare();
    const fs::path used_cache = c.cache_variable ? cache : home / ".cache";
    const fs::path used = used_cache / "com.example.app" / "instance";
    const bool made_here = !fs::exists(used_cache);
    auto found = shell::instance_paths("com.example.app");
    if (!c.refusal.empty()) {
      EXPECT_FALSE(found.paths) << i;
      EXPECT_NE(found.error.find(c.refusal), std::string::npos) << i << found.error;
      continue;
    }
    ASSERT_TRUE(found.paths) << i << found.error;
    EXPECT_EQ(found.paths->lock, used / "lock") << i;
    EXPECT_EQ(found.paths->socket, used / "socket") << i;
    EXPECT_TRUE(S_ISDIR(mode_of(used))) << i;
    EXPECT_EQ(mode_of(used) & 07777, 0700u) << i;
    // The folders made on the way are closed to others too; the home is not
    // the application's to change.
    if (made_here) {
      for (const fs::path& folder : {used.parent_path(), used_cache}) {
        EXPECT_EQ(mode_of(folder) & 07777, 0700u) << i << folder;
      }
    }
    EXPECT_EQ(mode_of(home) & 07777, 0755u) << i;
    // And it works as the place of a running application.
    auto claim = shell::SingleInstance::claim(*found.paths);
    EXPECT_TRUE(claim.primary) << i << claim.error;
  }
}

// Another local user can make any name in /tmp, the folder such a start once
// used; one made there first does not stop this user's start.
TEST(SingleInstancePaths, AFolderAnotherUserMadeInTmpDoesNotBlockTheStart) {
  if (geteuid() != 0) GTEST_SKIP() << "making a folder of another user needs root";
  const RemovedAtEnd scratch{made_base()};
  const fs::path& base = scratch.path;
  ASSERT_FALSE(base.empty());
  const std::string identifier = "com.example.instance" + std::to_string(getpid());
  const RemovedAtEnd taken_guard{fs::path("/tmp") / (identifier + "-" + std::to_string(getuid()))};
  const fs::path& taken = taken_guard.path;
  fs::create_directory(taken);
  fs::permissions(taken, fs::perms::owner_all);
  ASSERT_EQ(chown(taken.c_str(), 65534, 65534), 0);
  {
    ScopedEnvironment environment({{"XDG_RUNTIME_DIR", std::nullopt}, {"XDG_CACHE_HOME", (base / "cache").string()}});
    auto found = shell::instance_paths(identifier);
    ASSERT_TRUE(found.paths) << found.error;
    auto first = shell::SingleInstance::claim(*found.paths);
    EXPECT_TRUE(first.primary) << first.error;
    auto second = shell::SingleInstance::claim(*found.paths);
    EXPECT_TRUE(second.secondary) << second.error;
  }
  struct stat info {};
  ASSERT_EQ(lstat(taken.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_TRUE(fs::is_empty(taken));
}

// Runs `work` on another thread while this one turns the loop, as the
// running application's main loop would; its result.
template <class Work>
auto while_turning(Work work) {
  auto done = std::async(std::launch::async, std::move(work));
  while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done.get();
}

// A socket address holds a path of 107 bytes at most; a deeper cache or
// runtime folder serves all the same: the socket is made in the folder
// itself (over one a killed run left), later starts hand their links over
// through it, one made while the running application ends runs itself, and
// the socket goes with the application.
TEST(SingleInstancePaths, FoldersOfAnyDepthServeTheRunningApplicationAndItsLaterStarts) {
  const RemovedAtEnd scratch{made_base()};
  const fs::path& base = scratch.path;
  ASSERT_FALSE(base.empty());
  const std::string identifier = "com.example.app";
  const std::string tail = "/com.example.app/instance/socket";
  // A folder inside the base whose path is `length` bytes long, in names
  // that each fit a file name.
  auto folder_of = [&](std::size_t length, char fill) {
    std::string text = base.string();
    while (length - text.size() > 101) text += "/" + std::string(99, fill);
    return fs::path(text + "/" + std::string(length - text.size() - 1, fill));
  };
  struct Case {
    bool runtime;  // the folder is $XDG_RUNTIME_DIR, else $XDG_CACHE_HOME
    std::size_t length;
  };
  const std::vector<Case> cases = {
      {false, 107 - tail.size()},  // the deepest a socket address holds
      {false, 108 - tail.size()},  // a byte deeper
      {false, 200},
      {false, 1500},
      {true, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.runtime ? "runtime folder of " : "cache folder of ") + std::to_string(c.length) + " bytes");
    const fs::path folder = folder_of(c.length, c.runtime ? 'r' : 'c');
    ASSERT_EQ(folder.string().size(), c.length);
    if (c.runtime) {
      fs::create_directories(folder);
      fs::permissions(folder, fs::perms::owner_all);
    }
    ScopedEnvironment environment({{"XDG_RUNTIME_DIR", c.runtime ? std::optional(folder.string()) : std::nullopt},
                                   {"XDG_CACHE_HOME", c.runtime ? std::nullopt : std::optional(folder.string())}});
    auto found = shell::instance_paths(identifier);
    ASSERT_TRUE(found.paths) << found.error;
    const shell::InstancePaths& paths = *found.paths;
    const fs::path socket = c.runtime ? folder / (identifier + ".sock") : fs::path(folder.string() + tail);
    ASSERT_EQ(paths.socket, socket);
    if (!c.runtime) EXPECT_EQ(mode_of(socket.parent_path()) & 07777, 0700u);

    std::ofstream(socket) << "stale";
    auto first = shell::SingleInstance::claim(paths);
    ASSERT_TRUE(first.primary) << first.error;
    EXPECT_TRUE(fs::is_socket(socket));
    EXPECT_TRUE(shell::SingleInstance::claim(paths).secondary);
    std::vector<std::string> received;
    first.primary->listen(shell::AppHandle(nullptr), [&](shell::AppHandle&, shell::SecondStart start) {
      received.push_back(start.arguments.at(1));
    });
    const shell::SecondStart forwarded{{"zadodad", "zadodad://oauth/callback?state=s&code=forwarded"}, "/"};
    EXPECT_EQ(while_turning([&] { return shell::SingleInstance::forward(paths, forwarded); }), std::nullopt);
    const shell::SecondStart handed{{"zadodad", "zadodad://oauth/callback?state=s&code=handed"}, "/"};
    auto later = while_turning([&] { return shell::SingleInstance::claim_or_hand_over(paths, handed); });
    EXPECT_FALSE(later.primary);
    EXPECT_EQ(later.error, "");
    EXPECT_EQ(received, (std::vector<std::string>{forwarded.arguments[1], handed.arguments[1]}));

    // The running one ends while a start waits: that start runs itself.
    auto ending =
        std::async(std::launch::async, [&] { return shell::SingleInstance::claim_or_hand_over(paths, handed); });
    first.primary->stop_listening();
    first.primary.reset();
    auto next = ending.get();
    ASSERT_TRUE(next.primary) << next.error;
    EXPECT_EQ(received.size(), 2u);
    EXPECT_TRUE(fs::is_socket(socket));
    next.primary.reset();
    EXPECT_FALSE(fs::exists(socket));
  }
}

// The name of the socket itself must still fit a socket address behind the
// folder's descriptor; one that does not is refused, and nothing is left
// listening.
TEST(SingleInstancePaths, ASocketNameLongerThanAnAddressHoldsIsRefused) {
  const RemovedAtEnd scratch{made_base()};
  ASSERT_FALSE(scratch.path.empty());
  const shell::InstancePaths paths{scratch.path / "lock", scratch.path / (std::string(100, 'n') + ".sock")};
  auto claim = shell::SingleInstance::claim(paths);
  EXPECT_FALSE(claim.primary);
  EXPECT_EQ(claim.error, "the single-instance socket's path is too long");
  EXPECT_EQ(shell::SingleInstance::forward(paths, {{"zadodad"}, "/"}),
            std::optional<std::string>("the single-instance socket's path is too long"));
  EXPECT_FALSE(fs::exists(paths.socket));
  // The lock was given up with the failed claim.
  auto again = shell::SingleInstance::claim(paths);
  EXPECT_FALSE(again.secondary);
}

}  // namespace
