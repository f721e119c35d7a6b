// The thread life of a loopback fake on cpp-httplib: the accept loop on its
// own thread, a lifetime guard that ends a server a test forgot, and a stop
// that joins both. The owner keeps its stop flag, lock and condition, so its
// own waits (delays, stalls) end on the same stop.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
}

namespace zadodad::test_fakes {

class ServerRun {
 public:
  // `server` is bound already. Returns once the accept loop runs: a stop that
  // came before it would find nothing to stop and leave the loop waiting.
  void start(httplib::Server& server, std::mutex& mutex, std::condition_variable& changed, const bool& stopping,
             std::chrono::seconds lifetime_guard);
  // Sets `stopping` under `mutex`, wakes every waiter, stops the server and
  // joins both threads. Safe to call twice.
  void stop(httplib::Server* server, std::mutex& mutex, std::condition_variable& changed, bool& stopping);

 private:
  std::thread listener_;
  std::thread guard_;
  std::atomic<bool> listen_ended_{false};
};

}  // namespace zadodad::test_fakes
