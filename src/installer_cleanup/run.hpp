#pragma once

// One installer clean-up run: the command's preparation (`offer`), the
// state kept for the process run (SessionState under the lock CLEANUP),
// the host through which every platform action is taken (CleanupHost) and
// the decision flow over it (`run_session`).

#include "host_tools/tool_runner.hpp"
#include "installer_cleanup/records.hpp"
#include "support/poisonable_mutex.hpp"
#include "support/result.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zadodad::installer_cleanup {

inline constexpr std::string_view kTaskUnfinished = "Installer cleanup task could not finish";
inline constexpr std::string_view kCleanupUnavailable = "Installer cleanup is unavailable";
inline constexpr std::string_view kConfigUnavailable = "App configuration is unavailable";
inline constexpr std::string_view kHomeUnavailable = "Home directory is unavailable";
inline constexpr std::string_view kUserUnknown = "Could not identify the current user";

using Outcome = support::Result<void, std::string>;

// One mounted partition of a disk image.
struct Mount {
  std::filesystem::path image;
  std::filesystem::path mount_point;
  std::string device_entry;
};
// Image paths and mount points equal as paths, device entries byte for byte.
bool operator==(const Mount& a, const Mount& b);

// A mounted image holding an identical copy of the installed application.
struct Candidate {
  Artifact artifact;
  Mount mount;
  std::filesystem::path app_path;  // the bundle inside the mounted volume
  std::uint64_t volume_device = 0;
  std::uint64_t volume_inode = 0;
};

struct Ineligible {};
struct RunningFromImage {};
struct Installed {
  std::optional<Candidate> candidate;
};
using Discovery = std::variant<Ineligible, RunningFromImage, Installed>;

enum class Confirmation { move, keep, dismiss };

// Every platform action of a run. All calls block the calling thread.
class CleanupHost {
 public:
  virtual ~CleanupHost() = default;
  virtual support::Result<Discovery, std::string> discover() = 0;
  virtual support::Result<bool, std::string> pending_is_current(const Artifact& pending) = 0;
  // With no candidate it also requires that no mount of the image remains.
  virtual Outcome validate(const Artifact& artifact, const Candidate* candidate) = 0;
  virtual Confirmation confirm(const InstallerCleanupCopy& copy) = 0;
  virtual void explain_installation(const InstallerCleanupCopy& copy) = 0;
  virtual Outcome eject(const Candidate& candidate) = 0;
  virtual Outcome trash(const Artifact& artifact) = 0;
};

// Kept for the process run only, never saved.
struct SessionState {
  std::vector<Artifact> declined;  // dismissed in this run: not offered again until restart
  bool explained = false;          // the running-from-image notice was shown
};

// The state of a process run under its lock, CLEANUP, held for a whole
// offer. A run cut short by an exception poisons it for the rest of the
// process.
struct CleanupSession {
  support::PoisonableMutex lock;  // CLEANUP
  SessionState state;
};

// The one session of this process.
CleanupSession& process_session();

// The decision flow over `host`; the state file is at `state_path`.
Outcome run_session(CleanupHost& host, const std::filesystem::path& state_path, const InstallerCleanupCopy& copy,
                    SessionState& session);

// What a host is built from, anew for each run.
struct HostContext {
  std::filesystem::path home;
  std::uint32_t uid = 0;
  host_tools::ToolRunner& runner;
};
using HostFactory = std::function<std::unique_ptr<CleanupHost>(const HostContext& context)>;

struct OfferServices {
  std::function<std::optional<std::filesystem::path>()> config_dir;  // the path resolver's
  std::function<std::optional<std::filesystem::path>()> home_dir;
  std::shared_ptr<host_tools::ToolRunner> runner;
  HostFactory make_host;
  CleanupSession* session = nullptr;
};

// One run, on a blocking thread: the copy rules, then CLEANUP, both
// folders, the user id from "/usr/bin/id -u", then run_session over the
// host. An exception escaping the run poisons CLEANUP and propagates.
Outcome offer(const OfferServices& services, const InstallerCleanupCopy& copy);

// The host of platforms without installer images: discover finds nothing
// to do, so nothing else is ever called.
std::unique_ptr<CleanupHost> make_ineligible_host(const HostContext& context);

// --- The tool runner's one use on every platform -------------------------------

// Runs `program` with an empty standard input; its standard output, or
// "Could not run installer helper P" (not started, not waited for) or
// "Installer helper P failed" (exit status not 0, or ended by a signal).
support::Result<std::string, std::string> command(host_tools::ToolRunner& runner, const std::string& program,
                                                  const std::vector<std::string>& arguments);

}  // namespace zadodad::installer_cleanup
