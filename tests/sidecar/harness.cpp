#include "harness.hpp"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace zadodad::sidecar::testing {

namespace fs = std::filesystem;

std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}

fs::path node_executable() { return env_or("ZADODAD_NODE", "/usr/bin/node"); }

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "zadodad-sidecar-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

FakeResources::FakeResources(const std::string& fake) {
  fs::create_directories(runtime().parent_path());
  fs::create_directories(main_script().parent_path());
  fs::create_directories(database().parent_path());
  fs::create_symlink(node_executable(), runtime());
  fs::copy_file(fs::path(env_or("ZADODAD_SIDECAR_FAKES", "tests/sidecar/fakes")) / fake, main_script());
  std::ofstream(worker_script()) << "'use strict';\n";
}

bool RecordingSink::task_progress(const TaskProgress& progress) {
  {
    std::lock_guard lock(mutex_);
    progress_.push_back(progress);
  }
  changed_.notify_all();
  return true;
}

bool RecordingSink::task_progress_reset(const TaskProgressReset& reset) {
  {
    std::lock_guard lock(mutex_);
    resets_.push_back(reset.generation);
  }
  changed_.notify_all();
  return true;
}

std::vector<TaskProgress> RecordingSink::progress() const {
  std::lock_guard lock(mutex_);
  return progress_;
}

std::vector<std::uint64_t> RecordingSink::resets() const {
  std::lock_guard lock(mutex_);
  return resets_;
}

bool RecordingSink::wait_until(
    const std::function<bool(const std::vector<TaskProgress>&, const std::vector<std::uint64_t>&)>& ready) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return ready(progress_, resets_); });
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds guard) {
  const auto until = std::chrono::steady_clock::now() + guard;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

namespace {

// Children of this process whose state passes `wanted`.
std::vector<int> children_where(const std::function<bool(char state)>& wanted) {
  std::vector<int> found;
  const pid_t self = ::getpid();
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    if (!std::getline(stat, text)) continue;
    // pid (comm) state ppid ...; comm may hold blanks and parentheses.
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 1));
    char state = 0;
    int ppid = 0;
    rest >> state >> ppid;
    if (ppid == self && wanted(state)) found.push_back(std::stoi(name));
  }
  return found;
}

}  // namespace

std::vector<int> zombie_children() {
  return children_where([](char state) { return state == 'Z'; });
}

std::vector<int> child_processes() {
  return children_where([](char) { return true; });
}

bool process_exists(int pid) { return ::kill(pid, 0) == 0; }

std::string error_key(const SidecarReply& reply) {
  if (reply.ok()) return "(ok)";
  return std::string(reply.error().key());
}

}  // namespace zadodad::sidecar::testing
