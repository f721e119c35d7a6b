#pragma once

// Shared pieces of the bridge tests: a resource tree whose "worker" is one of
// the node scripts in fakes/, a recording event sink, and helpers to run
// requests on the runtime from the test thread.

#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "sidecar/manager.hpp"
#include "sidecar/task_progress.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zadodad::sidecar::testing {

std::string env_or(const char* name, const char* fallback);

// The node executable the fakes run on.
std::filesystem::path node_executable();

// A temporary directory, removed with its content.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// resources/runtime/node (a link to node), resources/sidecar/main.cjs (a copy
// of the named fake) and resources/sidecar/database-worker.cjs (empty).
class FakeResources {
 public:
  explicit FakeResources(const std::string& fake = "scripted_worker.cjs");
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path runtime() const { return root() / "resources" / "runtime" / "node"; }
  std::filesystem::path main_script() const { return root() / "resources" / "sidecar" / "main.cjs"; }
  std::filesystem::path worker_script() const { return root() / "resources" / "sidecar" / "database-worker.cjs"; }
  std::filesystem::path database() const { return root() / "data" / "vaultnest.sqlite3"; }

 private:
  TempDir dir_;
};

class RecordingSink final : public SidecarEventSink {
 public:
  bool task_progress(const TaskProgress& progress) override;
  bool task_progress_reset(const TaskProgressReset& reset) override;

  std::vector<TaskProgress> progress() const;
  std::vector<std::uint64_t> resets() const;
  // Blocks until the predicate holds over (progress, resets) or a generous
  // guard runs out.
  bool wait_until(
      const std::function<bool(const std::vector<TaskProgress>&, const std::vector<std::uint64_t>&)>& ready) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<TaskProgress> progress_;
  std::vector<std::uint64_t> resets_;
};

// Polls a condition that another process or task makes true, with a guard
// against a hung test only.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds guard = std::chrono::seconds(20));

// Runs an operation as its own task and hands back its result (any result
// type, unlike block_on, which needs a default-constructible one).
template <class T>
std::future<T> start(runtime::Runtime& rt, runtime::Awaitable<T> operation) {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  rt.spawn([](runtime::Awaitable<T> op, std::shared_ptr<std::promise<T>> p) -> runtime::Awaitable<void> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(op);
        p->set_value();
      } else {
        p->set_value(co_await std::move(op));
      }
    } catch (...) {
      p->set_exception(std::current_exception());
    }
  }(std::move(operation), promise));
  return future;
}

// Runs an operation and waits for it on the test thread.
template <class T>
T run(runtime::Runtime& rt, runtime::Awaitable<T> operation) {
  auto future = start(rt, std::move(operation));
  if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    throw std::runtime_error("operation did not end");
  }
  return future.get();
}

// Children of this process that are zombies (exited, not reaped).
std::vector<int> zombie_children();
// Every child of this process, zombies included.
std::vector<int> child_processes();
bool process_exists(int pid);

std::string error_key(const SidecarReply& reply);

}  // namespace zadodad::sidecar::testing
