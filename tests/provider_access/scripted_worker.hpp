#pragma once

// The bridge to the scripted fake worker, for the provider access tests:
// canned replies per operation and the frames the worker read.

#include "sidecar/harness.hpp"
#include "support/json.hpp"
#include "support/uuid.hpp"

#include <string>
#include <vector>

namespace zadodad::provider_access_testing {

using support::Json;

inline Json ok(Json result) { return Json{{"ok", true}, {"result", std::move(result)}}; }
inline Json failure(const char* key) { return Json{{"ok", false}, {"error", {{"key", key}}}}; }

class ScriptedWorker {
 public:
  explicit ScriptedWorker(runtime::Runtime& runtime) : runtime_(runtime) {
    auto made = sidecar::SidecarManager::create(runtime, resources_.root(), resources_.database(), sink_);
    if (!made.ok()) throw std::runtime_error("bridge not created");
    bridge_.emplace(std::move(made).value());
  }

  const sidecar::SidecarManager& bridge() const { return *bridge_; }

  // How the worker answers later requests of each operation; forgets what
  // it read so far.
  void script(const Json& replies) {
    auto reply = sidecar::testing::run(
        runtime_, bridge_->send_request("script-" + std::to_string(++counter_), "test.script", replies));
    if (!reply.ok()) throw std::runtime_error("script refused");
    mark_ = raw_lines().size();
  }

  // The lines the worker read since the last script, as written, without
  // the tests' own bookkeeping requests.
  std::vector<std::string> raw_sent() {
    auto all = raw_lines();
    std::vector<std::string> frames;
    for (std::size_t i = mark_; i < all.size(); ++i) {
      const Json frame = Json::parse(all[i]);
      const std::string op = frame.value("operation", "");
      if (op != "test.received" && op != "test.script") frames.push_back(all[i]);
    }
    return frames;
  }

  std::vector<Json> sent() {
    std::vector<Json> frames;
    for (const auto& line : raw_sent()) frames.push_back(Json::parse(line));
    return frames;
  }

  std::vector<std::string> operations_sent() {
    std::vector<std::string> ops;
    for (const auto& frame : sent()) ops.push_back(frame.value("operation", frame.value("type", "")));
    return ops;
  }

 private:
  std::vector<std::string> raw_lines() {
    auto reply = sidecar::testing::run(
        runtime_, bridge_->send_request("received-" + std::to_string(++counter_), "test.received", nullptr));
    if (!reply.ok()) return {};
    std::vector<std::string> lines;
    for (const auto& line : reply.value()) lines.push_back(line.get<std::string>());
    lines.pop_back();  // this request's own line
    return lines;
  }

  runtime::Runtime& runtime_;
  sidecar::testing::FakeResources resources_;
  std::shared_ptr<sidecar::testing::RecordingSink> sink_ = std::make_shared<sidecar::testing::RecordingSink>();
  std::optional<sidecar::SidecarManager> bridge_;
  int counter_ = 0;
  std::size_t mark_ = 0;
};

}  // namespace zadodad::provider_access_testing
