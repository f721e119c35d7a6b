// Prints round-trip latency (p50, p99) and small-request throughput through
// the worker bridge, and the same figures for a raw node-to-node pipe (the
// baseline). Targets: throughput at least half the raw pipe's, p99 within 2x
// of the raw pipe's, and no request failed.
//
//   build/bench/bridge/bench_bridge [sequential requests] [tasks] [requests per task]

#include "common/report.hpp"
#include "runtime/runtime.hpp"
#include "sidecar/manager.hpp"

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace rt = zadodad::runtime;
using namespace zadodad::sidecar;
using zadodad::support::Json;
using Clock = std::chrono::steady_clock;

namespace {

// Holds one side's results: percentiles in microseconds, requests per second from the concurrent
// phase, and failed requests. bench_raw's positional brace list fills the first three fields in
// this order.
struct Figures {
  double p50_us = 0;
  double p99_us = 0;
  double per_second = 0;
  int failures = 0;
};

// Sorts its own copy, then picks the element at p% of the size, clamped to the last index. With
// 5,000 samples, p50 reads index 2,500 and p99 reads index 4,950.
double percentile(std::vector<double> sorted, double p) {
  std::sort(sorted.begin(), sorted.end());
  const auto at = std::min(sorted.size() - 1, static_cast<std::size_t>(p / 100.0 * static_cast<double>(sorted.size())));
  return sorted[at];
}

// Each request is awaited before the next one starts, so each sample is one full round trip. A
// null micros skips the timing, as in the warm-up.
rt::Awaitable<void> sequential(SidecarManager bridge, int count, std::vector<double>* micros, int* failures) {
  const Json payload = {{"n", 1}, {"text", "small"}};
  for (int i = 0; i < count; ++i) {
    const auto t0 = Clock::now();
    auto reply = co_await bridge.request("bench-seq-" + std::to_string(i), "archive.search", payload);
    if (micros) micros->push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    if (!reply.ok()) ++*failures;
  }
}

// The id joins the task and the index, so every request in the run gets a distinct id, such as
// bench-3-17. Failures go to an atomic because spawned tasks may run on different worker threads
// at once.
rt::Awaitable<void> worker_task(SidecarManager bridge, int task, int count, std::atomic<int>* failures) {
  const Json payload = {{"n", 1}, {"text", "small"}};
  for (int i = 0; i < count; ++i) {
    auto reply =
        co_await bridge.request("bench-" + std::to_string(task) + "-" + std::to_string(i), "archive.search", payload);
    if (!reply.ok()) failures->fetch_add(1);
  }
}

Figures bench_bridge(int count, int tasks, int per_task) {
  // Each process gets its own tree, named after its pid.
  const fs::path root = fs::temp_directory_path() / ("zadodad-bench-bridge-" + std::to_string(::getpid()));
  fs::create_directories(root / "resources" / "runtime");
  fs::create_directories(root / "resources" / "sidecar");
  fs::create_symlink(ZADODAD_BENCH_NODE, root / "resources" / "runtime" / "node");
  fs::copy_file(fs::path(ZADODAD_BENCH_DIR) / "echo_worker.cjs", root / "resources" / "sidecar" / "main.cjs");
  // Writes a file holding only a newline, so that path exists in the tree.
  std::ofstream(root / "resources" / "sidecar" / "database-worker.cjs") << "\n";

  Figures figures;
  {
    rt::Runtime runtime(rt::RuntimeOptions().with_worker_threads(2));
    auto made = SidecarManager::create(runtime, root, root / "db", nullptr);
    if (!made.ok()) {
      std::fprintf(stderr, "bridge: %s\n", std::string(made.error().key()).c_str());
      std::exit(1);
    }
    SidecarManager bridge = std::move(made).value();
    int failures = 0;
    // The first 200 requests are not timed, so start-up stays out of the percentiles, but their
    // failures still count.
    runtime.block_on(sequential(bridge, 200, nullptr, &failures));  // start-up and warm-up
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(count));
    runtime.block_on(sequential(bridge, count, &micros, &failures));
    figures.p50_us = percentile(micros, 50);
    figures.p99_us = percentile(micros, 99);

    std::atomic<int> concurrent_failures{0};
    std::vector<rt::JoinHandle> handles;
    // The clock starts before the first spawn, so spawning counts toward the concurrent phase.
    const auto t0 = Clock::now();
    for (int t = 0; t < tasks; ++t)
      handles.push_back(runtime.spawn(worker_task(bridge, t, per_task, &concurrent_failures)));
    // All tasks are already running, so the loop ends once the slowest task has finished.
    for (auto& h : handles) {
      auto job = h;
      // The handle goes in as the coroutine's parameter, not a capture: the lambda is a temporary,
      // while parameters are copied into the coroutine frame.
      runtime.block_on([](rt::JoinHandle handle) -> rt::Awaitable<void> { co_await handle.join(); }(job));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    // Example: 64 tasks of 200 requests is 12,800 requests; finishing in 1.6 s gives 8,000
    // requests per second.
    figures.per_second = tasks * per_task / seconds;
    figures.failures = failures + concurrent_failures.load();
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return figures;
}

Figures bench_raw(int count, int tasks, int per_task) {
  // Each path is single-quoted for the shell. The script gets the echo worker's path and the same
  // three counts.
  const std::string command = std::string("'") + ZADODAD_BENCH_NODE + "' '" + ZADODAD_BENCH_DIR + "/raw_pipe.cjs' '" +
                              ZADODAD_BENCH_DIR + "/echo_worker.cjs' " + std::to_string(count) + " " +
                              std::to_string(tasks) + " " + std::to_string(per_task);
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  std::array<char, 512> buffer;
  while (std::fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
  ::pclose(pipe);
  Figures figures;
  try {
    const auto j = Json::parse(out);
    figures = {j.at("p50").get<double>(), j.at("p99").get<double>(), j.at("throughput").get<double>()};
  } catch (const std::exception&) {
    std::fprintf(stderr, "raw pipe: unreadable output\n");
    figures.failures = 1;
  }
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 5000;
  const int tasks = argc > 2 ? std::atoi(argv[2]) : 64;
  const int per_task = argc > 3 ? std::atoi(argv[3]) : 200;

  zadodad::bench::Report report("bench_bridge",
                                std::to_string(count) +
                                    " sequential small requests after 200 uncounted ones; throughput with " +
                                    std::to_string(tasks) + " tasks x " + std::to_string(per_task) + " requests",
                                "a raw node-to-node pipe to the same trivial worker, in the same run");
  const Figures bridge = bench_bridge(count, tasks, per_task);
  const Figures raw = bench_raw(count, tasks, per_task);

  std::printf("%-22s %10s %10s %16s\n", "", "p50 (us)", "p99 (us)", "requests/s");
  std::printf("%-22s %10.1f %10.1f %16.0f\n", "core bridge", bridge.p50_us, bridge.p99_us, bridge.per_second);
  std::printf("%-22s %10.1f %10.1f %16.0f\n", "raw node-to-node pipe", raw.p50_us, raw.p99_us, raw.per_second);
  using zadodad::bench::format;
  // The ratio is bridge over raw: 4,000 against 10,000 requests/s prints 0.40x and misses the
  // target.
  report.target("throughput >= 0.5x the raw pipe's", bridge.per_second >= 0.5 * raw.per_second,
                format("%.0f against %.0f requests/s (%.2fx)", bridge.per_second, raw.per_second,
                       bridge.per_second / raw.per_second));
  // Lower is better here: 300 against 200 us is 1.50x, which meets the 2x limit.
  report.target("p99 <= 2x the raw pipe's", bridge.p99_us <= 2 * raw.p99_us,
                format("%.1f against %.1f us (%.2fx)", bridge.p99_us, raw.p99_us, bridge.p99_us / raw.p99_us));
  report.target("no request failed", bridge.failures + raw.failures == 0,
                std::to_string(bridge.failures + raw.failures) + " failed");
  return report.finish();
}
