// One application per user: the lock and socket, handing a second start
// over, and what the running one accepts.
#include <gtest/gtest.h>

#include <glib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "shell/single_instance.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zadodad;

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

TEST(SingleInstancePaths, LiveInTheUsersRuntimeFolder) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  std::string keep = saved != nullptr ? saved : "";
  setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  auto paths = shell::instance_paths("com.example.app");
  ASSERT_TRUE(paths);
  EXPECT_EQ(paths->lock, "/run/user/1000/com.example.app.lock");
  EXPECT_EQ(paths->socket, "/run/user/1000/com.example.app.sock");
  setenv("XDG_RUNTIME_DIR", "relative", 1);
  EXPECT_FALSE(shell::instance_paths("com.example.app"));
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_FALSE(shell::instance_paths("com.example.app"));
  if (saved != nullptr) setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
}

}  // namespace
