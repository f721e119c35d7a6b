#include "fakes/server_run.hpp"

#include <httplib.h>

namespace zadodad::test_fakes {

void ServerRun::start(httplib::Server& server, std::mutex& mutex, std::condition_variable& changed,
                      const bool& stopping, std::chrono::seconds lifetime_guard) {
  listener_ = std::thread([this, &server] {
    server.listen_after_bind();
    listen_ended_ = true;
  });
  while (!server.is_running() && !listen_ended_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  guard_ = std::thread([&server, &mutex, &changed, &stopping, lifetime_guard] {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, lifetime_guard, [&stopping] { return stopping; })) {
      lock.unlock();
      server.stop();  // a forgotten server ends by itself
    }
  });
}

void ServerRun::stop(httplib::Server* server, std::mutex& mutex, std::condition_variable& changed, bool& stopping) {
  {
    std::lock_guard lock(mutex);
    stopping = true;
  }
  changed.notify_all();
  if (server != nullptr) server->stop();
  if (listener_.joinable()) listener_.join();
  if (guard_.joinable()) guard_.join();
}

}  // namespace zadodad::test_fakes
