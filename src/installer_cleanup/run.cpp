/*
 * Drives one installer clean-up run. offer checks the dialog copy, takes the session lock,
 * resolves the configuration and home folders and the user id, then builds a host and hands it to
 * run_session. run_session asks the host what it found, resumes a pending move recorded in the
 * state file, or asks about a new candidate and records the answer. A new move is saved as pending
 * before any host action and is cleared by the save after trashing, or when the host says it is no
 * longer current. The session's declined list and explained flag outlive each run but not the
 * process.
 */
#include "installer_cleanup/run.hpp"

#include "support/unicode.hpp"

#include <charconv>

namespace zadodad::installer_cleanup {

namespace fs = std::filesystem;

bool operator==(const Mount& a, const Mount& b) {
  return same_path(a.image, b.image) && same_path(a.mount_point, b.mount_point) && a.device_entry == b.device_entry;
}

// A function-local static, built on the first call and shared by every later call for the life of
// the process.
CleanupSession& process_session() {
  static CleanupSession session;
  return session;
}

// The runner is given no options. A runner failure and a non-zero exit each become a fixed
// sentence naming only the program, so the runner's own error is dropped.
support::Result<std::string, std::string> command(host_tools::ToolRunner& runner, const std::string& program,
                                                  const std::vector<std::string>& arguments) {
  auto ran = runner.run(program, arguments, {});
  if (!ran.ok()) return support::fail("Could not run installer helper " + program);
  if (ran.value().exit_status != 0) return support::fail("Installer helper " + program + " failed");
  return std::move(ran.value().standard_output);
}

namespace {

// A linear scan using Artifact equality that stops at the first equal entry; an empty list gives
// false.
bool contains(const std::vector<Artifact>& list, const Artifact& artifact) {
  for (const Artifact& entry : list) {
    if (entry == artifact) return true;
  }
  return false;
}

// Eject (with a candidate), check that no mount of the image remains, move
// the file to the Trash, then record it as done. A failure leaves the
// pending artifact in the file, so the next run resumes.
Outcome move_to_trash(CleanupHost& host, const fs::path& state_path, CleanupState& state, const Artifact& artifact,
                      const Candidate* candidate) {
  // The first validate checks the artifact, and the candidate when there is one, before anything
  // on disk changes.
  if (auto valid = host.validate(artifact, candidate); !valid.ok()) return valid;
  if (candidate) {
    if (auto ejected = host.eject(*candidate); !ejected.ok()) return ejected;
  }
  // This is validated again without a candidate after ejecting, so the host must also confirm that
  // no mount of the image survived before the file is trashed.
  if (auto unmounted = host.validate(artifact, nullptr); !unmounted.ok()) return unmounted;
  if (auto trashed = host.trash(artifact); !trashed.ok()) return trashed;
  // Recording the artifact and clearing pending happen in memory and are written by one save. If
  // that save fails, the file still names the artifact as pending although it is already trashed,
  // and the next run asks pending_is_current about it.
  remember(state, artifact);
  state.pending.reset();
  return save_state(state_path, state);
}

// "/usr/bin/id -u" prints the user id and a line feed.
std::optional<std::uint32_t> parse_user_id(const std::string& output) {
  if (!support::is_valid_utf8(output)) return std::nullopt;
  // Trimming removes the trailing line feed. The digit loop then rejects signs, inner spaces and
  // letters, so "501\n" gives 501.
  const std::string_view digits = support::trim_white_space(output);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t uid = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), uid);
  // A value like 4294967296 passes the digit loop, but from_chars reports result_out_of_range for
  // a uint32, giving nullopt.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return uid;
}

// discover always reports Ineligible, so run_session returns success before calling anything else.
// The other methods fail with kCleanupUnavailable, decline, or do nothing.
class IneligibleHost final : public CleanupHost {
 public:
  support::Result<Discovery, std::string> discover() override { return Discovery(Ineligible{}); }
  support::Result<bool, std::string> pending_is_current(const Artifact&) override { return false; }
  Outcome validate(const Artifact&, const Candidate*) override {
    return support::fail(std::string(kCleanupUnavailable));
  }
  Confirmation confirm(const InstallerCleanupCopy&) override { return Confirmation::dismiss; }
  void explain_installation(const InstallerCleanupCopy&) override {}
  Outcome eject(const Candidate&) override { return support::fail(std::string(kCleanupUnavailable)); }
  Outcome trash(const Artifact&) override { return support::fail(std::string(kCleanupUnavailable)); }
};

}  // namespace

Outcome run_session(CleanupHost& host, const fs::path& state_path, const InstallerCleanupCopy& copy,
                    SessionState& session) {
  auto discovered = host.discover();
  if (!discovered.ok()) return support::fail(std::move(discovered).error());
  // Ineligible ends the run successfully without reading or writing the state file.
  if (std::holds_alternative<Ineligible>(discovered.value())) return {};
  if (std::holds_alternative<RunningFromImage>(discovered.value())) {
    // The notice is shown at most once per process. The state file is not touched while running
    // from the image.
    if (!session.explained) {
      host.explain_installation(copy);
      session.explained = true;
    }
    return {};
  }
  // std::get cannot throw here, because both other alternatives have already returned.
  const std::optional<Candidate>& candidate = std::get<Installed>(discovered.value()).candidate;

  // A missing state file reads as empty. An unreadable or invalid one ends the run before any
  // dialog is shown.
  auto read = read_state(state_path);
  if (!read.ok()) return support::fail(std::move(read).error());
  CleanupState state = std::move(read).value();

  if (state.pending) {
    const Artifact pending = *state.pending;
    auto current = host.pending_is_current(pending);
    if (!current.ok()) return support::fail(std::move(current).error());
    // A move confirmed in an earlier run is resumed only while the host still reports that image
    // as current.
    if (current.value()) {
      // The confirmed move resumes without asking; the candidate is used
      // only when it is that very image.
      const Candidate* same = candidate && candidate->artifact == pending ? &*candidate : nullptr;
      return move_to_trash(host, state_path, state, pending, same);
    }
    // A stale pending entry is dropped and saved before the candidate is considered, so a failed
    // save stops the run without asking.
    state.pending.reset();
    if (auto saved = save_state(state_path, state); !saved.ok()) return saved;
  }

  if (!candidate) return {};
  // Images already kept or trashed stay silent across runs. Dismissed ones stay silent only until
  // the process restarts.
  if (contains(state.decisions, candidate->artifact) || contains(session.declined, candidate->artifact)) return {};

  // Dismiss writes nothing to disk. Keep records the image as decided, so it is never offered
  // again. Move falls through to the pending save.
  switch (host.confirm(copy)) {
    case Confirmation::dismiss:
      session.declined.push_back(candidate->artifact);
      return {};
    case Confirmation::keep:
      remember(state, candidate->artifact);
      return save_state(state_path, state);
    case Confirmation::move:
      break;
  }
  // Saved before any action, so an interrupted move is resumed next time.
  state.pending = candidate->artifact;
  if (auto saved = save_state(state_path, state); !saved.ok()) return saved;
  // The candidate was checked non-empty above, so dereferencing it is defined.
  return move_to_trash(host, state_path, state, candidate->artifact, &*candidate);
}

Outcome offer(const OfferServices& services, const InstallerCleanupCopy& copy) {
  // The copy is checked before the lock, so bad copy fails without waiting on another run.
  if (!copy_is_valid(copy)) return support::fail(std::string(kCopyInvalid));
  // The guard holds CLEANUP until offer returns, covering the whole of run_session. A guard that
  // tests false ends the call with kCleanupUnavailable.
  auto guard = services.session->lock.lock();
  if (!guard) return support::fail(std::string(kCleanupUnavailable));

  auto config_dir = services.config_dir();
  if (!config_dir) return support::fail(std::string(kConfigUnavailable));
  const fs::path state_path = *config_dir / kStateFileName;
  auto home = services.home_dir();
  if (!home) return support::fail(std::string(kHomeUnavailable));
  // The checks fail with their own messages in this order: configuration folder, home folder,
  // running id, then parsing.
  auto id = command(*services.runner, "/usr/bin/id", {"-u"});
  if (!id.ok()) return support::fail(std::move(id).error());
  auto uid = parse_user_id(id.value());
  if (!uid) return support::fail(std::string(kUserUnknown));

  // A fresh host is built for each run from the resolved home, the uid and the shared runner. The
  // session state passed on is what carries over between runs.
  std::unique_ptr<CleanupHost> host = services.make_host(HostContext{*home, *uid, *services.runner});
  return run_session(*host, state_path, copy, services.session->state);
}

// The context is ignored, and each call returns a new IneligibleHost.
std::unique_ptr<CleanupHost> make_ineligible_host(const HostContext&) { return std::make_unique<IneligibleHost>(); }

}  // namespace zadodad::installer_cleanup
