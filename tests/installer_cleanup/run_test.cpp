// One clean-up run over a scripted host: the decision flow's call
// sequences and outcomes, what reaches the state file and the session, the
// preparation (`offer`) with its lock, folders and user id, and runs that
// meet on the lock.
#include <future>
#include <map>
#include <thread>

#include "installer_cleanup/run.hpp"
#include "installer_cleanup/scripted.hpp"
#include "installer_cleanup/test_support.hpp"
#include "support/json.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zadodad;
using namespace zadodad::installer_cleanup;
using namespace zadodad::installer_cleanup::testing;

// ScriptedHost::confirm compares the copy it is shown with this one, so a run that shows different
// text fails inside confirm.
InstallerCleanupCopy copy() {
  return InstallerCleanupCopy{"Move the installer to the Trash?",
                              "Eject and move?",
                              "Move to Trash",
                              "Keep",
                              "Install first",
                              "Copy the app to Applications.",
                              "OK"};
}

// Builds a candidate whose mount comes from the artifact's own source, so the candidate matches
// that artifact.
Candidate candidate_of(const Artifact& artifact) {
  return Candidate{artifact, Mount{artifact.source, "/Volumes/Zadodad", "/dev/disk4s1"}, "/Volumes/Zadodad/Zadodad.app",
                   99, 2};
}

// Gives the compact text the tests expect to find in the state file for these decisions and this
// pending artifact, so files are compared byte for byte.
std::string text_of(std::vector<Artifact> decisions, std::optional<Artifact> pending) {
  return support::write_json_compact(to_json(CleanupState{std::move(decisions), std::move(pending)})).value();
}

// Answers as set; records every call ("validate K" with the candidate,
// "validate -" without).
class ScriptedHost final : public CleanupHost {
 public:
  // The defaults describe a host with nothing to do: nothing eligible, the pending artifact not
  // current, and the dialog dismissed.
  support::Result<Discovery, std::string> discovery = Discovery(Ineligible{});
  support::Result<bool, std::string> current = false;
  Confirmation answer = Confirmation::dismiss;
  // Keys are the names recorded in `calls`, so a failure can target "validate K" apart from
  // "validate -".
  std::map<std::string, std::string> failures;  // call name -> its failure text
  std::function<void()> on_confirm;             // runs inside confirm
  // An empty name matches no recorded call, so by default nothing throws.
  std::string throw_in;                         // a call that throws
  std::vector<std::string> calls;

  support::Result<Discovery, std::string> discover() override {
    note("discover");
    if (auto failed = failure("discover")) return support::fail(*failed);
    return discovery;
  }
  // The answer comes only from `current`, which may itself be a failure; `failures` plays no part
  // here.
  support::Result<bool, std::string> pending_is_current(const Artifact&) override {
    note("pending_is_current");
    return current;
  }
  Outcome validate(const Artifact&, const Candidate* candidate) override {
    return outcome(candidate ? "validate K" : "validate -");
  }
  // on_confirm runs after the copy check and before the answer is returned, which lets a test hold
  // a run inside its dialog.
  Confirmation confirm(const InstallerCleanupCopy& shown) override {
    note("confirm");
    EXPECT_EQ(shown, copy());
    if (on_confirm) on_confirm();
    return answer;
  }
  void explain_installation(const InstallerCleanupCopy&) override { note("explain_installation"); }
  Outcome eject(const Candidate&) override { return outcome("eject"); }
  Outcome trash(const Artifact&) override { return outcome("trash"); }

 private:
  // A call is recorded before any throw, so a call that is cut short still appears in `calls`.
  void note(const std::string& call) {
    calls.push_back(call);
    if (call == throw_in) throw std::runtime_error("cut short");
  }
  std::optional<std::string> failure(const std::string& call) {
    auto it = failures.find(call);
    if (it == failures.end()) return std::nullopt;
    return it->second;
  }
  // validate, eject and trash all go through here. An entry in `failures` turns the call into a
  // failed Outcome; otherwise it succeeds.
  Outcome outcome(const std::string& call) {
    note(call);
    if (auto failed = failure(call)) return support::fail(*failed);
    return {};
  }
};

// Each case sets the file, the session, the host's answers and its failures, then checks the exact
// call sequence, the error, the file afterwards (or that none exists) and the session. When a
// confirmed move fails at any step from the first validation on, the image stays pending. A
// pending artifact the host reports as current is resumed without asking. If the mounted candidate
// is a different image, both validations run without a candidate and nothing is ejected.
TEST(InstallerCleanupRun, CallSequencesAndOutcomes) {
  const Artifact image = sample_artifact();
  // A different source and second argument make this unequal to `image`. It serves as a pending
  // artifact that is either stale or resumed.
  const Artifact stale = sample_artifact("/Users/me/Downloads/Zadodad-1.2.0.dmg", 17);
  const Discovery with_candidate = Installed{candidate_of(image)};
  const std::string ejected_failed = "Installer helper /usr/bin/hdiutil failed";
  struct Case {
    const char* name;
    std::optional<std::string> file_before;
    SessionState session;
    support::Result<Discovery, std::string> discovery;
    support::Result<bool, std::string> current;
    Confirmation answer;
    std::map<std::string, std::string> failures;
    std::vector<std::string> calls;
    std::optional<std::string> error;
    std::optional<std::string> file_after;
    bool explained;
    std::size_t declined;
  };
  SessionState explained;
  explained.explained = true;
  SessionState declined;
  declined.declined.push_back(image);
  // The extra top-level key makes this file invalid. The cases show it stops a run only once a
  // candidate is found, and never the notice shown when running from an image.
  const std::string invalid_file = R"({"decisions":[],"extra":1})";
  const std::vector<Case> cases = {
      {"running from an image: the notice, once",
       std::nullopt,
       {},
       Discovery(RunningFromImage{}),
       false,
       Confirmation::dismiss,
       {},
       {"discover", "explain_installation"},
       std::nullopt,
       std::nullopt,
       true,
       0},
      {"running from an image again: nothing",
       std::nullopt,
       explained,
       Discovery(RunningFromImage{}),
       false,
       Confirmation::dismiss,
       {},
       {"discover"},
       std::nullopt,
       std::nullopt,
       true,
       0},
      {"running from an image with an unreadable state file: the notice all the same",
       invalid_file,
       {},
       Discovery(RunningFromImage{}),
       false,
       Confirmation::dismiss,
       {},
       {"discover", "explain_installation"},
       std::nullopt,
       invalid_file,
       true,
       0},
      {"ineligible",
       std::nullopt,
       {},
       Discovery(Ineligible{}),
       false,
       Confirmation::dismiss,
       {},
       {"discover"},
       std::nullopt,
       std::nullopt,
       false,
       0},
      {"discovery fails",
       std::nullopt,
       {},
       Discovery(Ineligible{}),
       false,
       Confirmation::dismiss,
       {{"discover", "More than one matching installer is mounted"}},
       {"discover"},
       "More than one matching installer is mounted",
       std::nullopt,
       false,
       0},
      {"installed, no image mounted: no file made",
       std::nullopt,
       {},
       Discovery(Installed{}),
       false,
       Confirmation::dismiss,
       {},
       {"discover"},
       std::nullopt,
       std::nullopt,
       false,
       0},
      {"installed with an unreadable state file",
       invalid_file,
       {},
       with_candidate,
       false,
       Confirmation::move,
       {},
       {"discover"},
       std::string(kStateInvalid),
       invalid_file,
       false,
       0},
      {"dismissed: remembered for the session only",
       std::nullopt,
       {},
       with_candidate,
       false,
       Confirmation::dismiss,
       {},
       {"discover", "confirm"},
       std::nullopt,
       std::nullopt,
       false,
       1},
      {"dismissed before in this session: not asked",
       std::nullopt,
       declined,
       with_candidate,
       false,
       Confirmation::move,
       {},
       {"discover"},
       std::nullopt,
       std::nullopt,
       false,
       1},
      {"kept: written into the decisions",
       std::nullopt,
       {},
       with_candidate,
       false,
       Confirmation::keep,
       {},
       {"discover", "confirm"},
       std::nullopt,
       text_of({image}, std::nullopt),
       false,
       0},
      {"kept before: not asked",
       text_of({image}, std::nullopt),
       {},
       with_candidate,
       false,
       Confirmation::move,
       {},
       {"discover"},
       std::nullopt,
       text_of({image}, std::nullopt),
       false,
       0},
      {"moved",
       std::nullopt,
       {},
       with_candidate,
       false,
       Confirmation::move,
       {},
       {"discover", "confirm", "validate K", "eject", "validate -", "trash"},
       std::nullopt,
       text_of({image}, std::nullopt),
       false,
       0},
      {"move confirmed, first check fails: pending stays, nothing ejected",
       std::nullopt,
       {},
       with_candidate,
       false,
       Confirmation::move,
       {{"validate K", "Installer changed since confirmation"}},
       {"discover", "confirm", "validate K"},
       "Installer changed since confirmation",
       text_of({}, image),
       false,
       0},
      {"move confirmed, eject fails: pending stays",
       std::nullopt,
       {},
       with_candidate,
       false,
       Confirmation::move,
       {{"eject", ejected_failed}},
       {"discover", "confirm", "validate K", "eject"},
       ejected_failed,
       text_of({}, image),
       false,
       0},
      {"move confirmed, still mounted after the eject",
       std::nullopt,
       {},
       with_candidate,
       false,
       Confirmation::move,
       {{"validate -", "Installer is still mounted"}},
       {"discover", "confirm", "validate K", "eject", "validate -"},
       "Installer is still mounted",
       text_of({}, image),
       false,
       0},
      {"move confirmed, trash fails: pending stays",
       std::nullopt,
       {},
       with_candidate,
       false,
       Confirmation::move,
       {{"trash", "Installer helper /usr/bin/osascript failed"}},
       {"discover", "confirm", "validate K", "eject", "validate -", "trash"},
       "Installer helper /usr/bin/osascript failed",
       text_of({}, image),
       false,
       0},
      {"a failed eject resumed without asking",
       text_of({}, image),
       {},
       with_candidate,
       true,
       Confirmation::dismiss,
       {},
       {"discover", "pending_is_current", "validate K", "eject", "validate -", "trash"},
       std::nullopt,
       text_of({image}, std::nullopt),
       false,
       0},
      {"resumed after the image was ejected: no candidate, no eject",
       text_of({}, image),
       {},
       Discovery(Installed{}),
       true,
       Confirmation::dismiss,
       {},
       {"discover", "pending_is_current", "validate -", "validate -", "trash"},
       std::nullopt,
       text_of({image}, std::nullopt),
       false,
       0},
      {"resumed while another image is the candidate: that one is not used",
       text_of({}, stale),
       {},
       with_candidate,
       true,
       Confirmation::move,
       {},
       {"discover", "pending_is_current", "validate -", "validate -", "trash"},
       std::nullopt,
       text_of({stale}, std::nullopt),
       false,
       0},
      {"a stale pending artifact dropped, then the image offered and kept",
       text_of({}, stale),
       {},
       with_candidate,
       false,
       Confirmation::keep,
       {},
       {"discover", "pending_is_current", "confirm"},
       std::nullopt,
       text_of({image}, std::nullopt),
       false,
       0},
      {"a stale pending artifact dropped, no image mounted",
       text_of({}, stale),
       {},
       Discovery(Installed{}),
       false,
       Confirmation::keep,
       {},
       {"discover", "pending_is_current"},
       std::nullopt,
       text_of({}, std::nullopt),
       false,
       0},
      {"the pending check fails: the file is unchanged",
       text_of({}, stale),
       {},
       with_candidate,
       support::fail(std::string("Could not inspect pending installer")),
       Confirmation::keep,
       {},
       {"discover", "pending_is_current"},
       "Could not inspect pending installer",
       text_of({}, stale),
       false,
       0},
  };
  for (const Case& test : cases) {
    // Each case gets a new scratch folder so no state file carries over.
    ScratchFolder folder;
    const fs::path state_path = folder.path() / "config" / "installer-cleanup.json";
    if (test.file_before) put(state_path, *test.file_before);
    ScriptedHost host;
    host.discovery = test.discovery;
    host.current = test.current;
    host.answer = test.answer;
    host.failures = test.failures;
    SessionState session = test.session;

    // The run updates `session` in place; its flag and declined list are checked afterwards.
    auto outcome = run_session(host, state_path, copy(), session);
    EXPECT_EQ(host.calls, test.calls) << test.name;
    if (test.error) {
      EXPECT_FALSE(outcome.ok()) << test.name;
      if (!outcome.ok()) {
        EXPECT_EQ(outcome.error(), *test.error) << test.name;
      }
    } else {
      EXPECT_TRUE(outcome.ok()) << test.name << ": " << (outcome.ok() ? "" : outcome.error());
    }
    if (test.file_after) {
      EXPECT_EQ(slurp(state_path), *test.file_after) << test.name;
    } else {
      // When no file is expected, the run must not create one, not even an empty state.
      EXPECT_FALSE(fs::exists(state_path)) << test.name;
    }
    EXPECT_EQ(session.explained, test.explained) << test.name;
    EXPECT_EQ(session.declined.size(), test.declined) << test.name;
  }
}

// --- offer -----------------------------------------------------------------------

class InstallerCleanupOffer : public ::testing::Test {
 public:  // the cases' lambdas change the fixture
  // Gathers the fixture's folders, runner and session into OfferServices. The folder lambdas
  // capture `this`, so a case that resets config_dir_ or home_ before calling offer is seen.
  OfferServices services(std::function<std::unique_ptr<CleanupHost>(const HostContext&)> make_host) {
    OfferServices out;
    out.config_dir = [this] { return config_dir_; };
    out.home_dir = [this] { return home_; };
    out.runner = runner_;
    out.make_host = std::move(make_host);
    out.session = &session_;
    return out;
  }
  // A host factory handing out `host` (owned by the test) and recording
  // what it was built from.
  std::function<std::unique_ptr<CleanupHost>(const HostContext&)> lend(ScriptedHost& host) {
    // The host each factory returns forwards every call to `host`, so `host` must outlive the run.
    // The factory also records the home folder and user id it was given, showing what preparation
    // produced.
    return [this, &host](const HostContext& context) -> std::unique_ptr<CleanupHost> {
      built_home_ = context.home;
      built_uid_ = context.uid;
      // offer takes ownership of the host through unique_ptr, while the test keeps reading
      // host.calls afterwards. The wrapper lets the test keep the real host.
      struct Lent final : CleanupHost {
        explicit Lent(ScriptedHost& h) : host(h) {}
        ScriptedHost& host;
        support::Result<Discovery, std::string> discover() override { return host.discover(); }
        support::Result<bool, std::string> pending_is_current(const Artifact& a) override {
          return host.pending_is_current(a);
        }
        Outcome validate(const Artifact& a, const Candidate* k) override { return host.validate(a, k); }
        Confirmation confirm(const InstallerCleanupCopy& c) override { return host.confirm(c); }
        void explain_installation(const InstallerCleanupCopy& c) override { host.explain_installation(c); }
        Outcome eject(const Candidate& k) override { return host.eject(k); }
        Outcome trash(const Artifact& a) override { return host.trash(a); }
      };
      return std::make_unique<Lent>(host);
    };
  }

  ScratchFolder folder_;
  // Both are optional so that a case can reset one and make that folder unavailable.
  std::optional<fs::path> config_dir_ = folder_.path() / "config";
  std::optional<fs::path> home_ = folder_.path() / "home";
  std::string id_output_ = "501\n";
  int id_status_ = 0;
  // The only tool offer may run is "/usr/bin/id -u" with no input. Its status and output are read
  // from id_status_ and id_output_ when it is called, so each case can set them.
  std::shared_ptr<ScriptedRunner> runner_ = std::make_shared<ScriptedRunner>([this](const ToolCall& call) {
    EXPECT_EQ(call.program, "/usr/bin/id");
    EXPECT_EQ(call.arguments, std::vector<std::string>{"-u"});
    EXPECT_EQ(call.input, "");
    return support::Result<host_tools::ToolOutput, host_tools::ToolFailure>(exited(id_status_, id_output_, "id: x"));
  });
  // Shared by every offer built through services(), including the lock that concurrent runs meet
  // on.
  CleanupSession session_;
  std::optional<fs::path> built_home_;
  // Set only when the host factory runs, so has_value() tells whether preparation got that far.
  std::optional<std::uint32_t> built_uid_;
};

// The copy and both folders are checked before id runs, and id runs before the host is built. Each
// case breaks one step and expects its error with no later step. A nonzero exit fails even when
// the output is valid. Output is trimmed of surrounding white space and must be an unsigned number
// that fits in 32 bits, e.g. "4294967296" is one past the largest and is refused.
TEST_F(InstallerCleanupOffer, PreparesInOrderAndStopsAtTheFirstFailure) {
  struct Case {
    const char* name;
    std::function<void(InstallerCleanupOffer&, InstallerCleanupCopy&)> change;
    std::optional<std::string> error;
    bool runs_id;
    bool builds_host;
  };
  const std::vector<Case> cases = {
      {"all well", [](auto&, auto&) {}, std::nullopt, true, true},
      {"id with spaces around the number", [](auto& t, auto&) { t.id_output_ = " \t501 \n"; }, std::nullopt, true,
       true},
      {"an invalid copy: nothing else happens", [](auto&, auto& c) { c.keep = c.move_to_trash; },
       std::string(kCopyInvalid), false, false},
      {"no configuration folder", [](auto& t, auto&) { t.config_dir_.reset(); }, std::string(kConfigUnavailable), false,
       false},
      {"no home folder", [](auto& t, auto&) { t.home_.reset(); }, std::string(kHomeUnavailable), false, false},
      {"id fails, even with output", [](auto& t, auto&) { t.id_status_ = 1; }, "Installer helper /usr/bin/id failed",
       true, false},
      {"id prints no number", [](auto& t, auto&) { t.id_output_ = "root\n"; }, std::string(kUserUnknown), true, false},
      {"id prints a signed number", [](auto& t, auto&) { t.id_output_ = "-1\n"; }, std::string(kUserUnknown), true,
       false},
      {"id prints a number beyond 32 bits", [](auto& t, auto&) { t.id_output_ = "4294967296\n"; },
       std::string(kUserUnknown), true, false},
      {"id prints nothing", [](auto& t, auto&) { t.id_output_ = "\n"; }, std::string(kUserUnknown), true, false},
      {"id prints bytes that are not UTF-8", [](auto& t, auto&) { t.id_output_ = "501\xFF"; },
       std::string(kUserUnknown), true, false},
  };
  // The fixture fields are reset here because each case's change persists in the fixture.
  for (const Case& test : cases) {
    config_dir_ = folder_.path() / "config";
    home_ = folder_.path() / "home";
    id_output_ = "501\n";
    id_status_ = 0;
    built_uid_.reset();
    // The runner keeps its calls across cases, so the count is measured from before this case.
    const std::size_t calls_before = runner_->calls().size();
    InstallerCleanupCopy given = copy();
    test.change(*this, given);
    ScriptedHost host;
    auto outcome = offer(services(lend(host)), given);
    if (test.error) {
      ASSERT_FALSE(outcome.ok()) << test.name;
      EXPECT_EQ(outcome.error(), *test.error) << test.name;
    } else {
      EXPECT_TRUE(outcome.ok()) << test.name;
    }
    EXPECT_EQ(runner_->calls().size() - calls_before, test.runs_id ? 1u : 0u) << test.name;
    EXPECT_EQ(built_uid_.has_value(), test.builds_host) << test.name;
    if (test.builds_host) {
      EXPECT_EQ(*built_uid_, 501u) << test.name;
      EXPECT_EQ(*built_home_, folder_.path() / "home") << test.name;
      // A built host is run: with the default Ineligible discovery it makes a single discover
      // call.
      EXPECT_EQ(host.calls, std::vector<std::string>{"discover"}) << test.name;
    }
  }
  // The stand-in host of platforms without images: nothing to do, no file.
  id_output_ = "501\n";
  EXPECT_TRUE(offer(services(&make_ineligible_host), copy()).ok());
  // The configuration folder is not created either, so preparation alone never makes it.
  EXPECT_FALSE(fs::exists(folder_.path() / "config"));
}

// The first run waits inside its dialog while holding the lock. Meanwhile an invalid copy is
// refused at once, and a valid second offer cannot build its host. After the release, the second
// run finds the image the first run kept and only calls discover.
TEST_F(InstallerCleanupOffer, ASecondCallWaitsAndSeesTheFirstRunsChoice) {
  ScriptedHost first;
  first.discovery = Discovery(Installed{candidate_of(sample_artifact())});
  first.answer = Confirmation::keep;
  std::promise<void> asking;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // `asking` reports that the first run has reached confirm, and waiting on `released` keeps it
  // there. The future is shared so the lambda can be copied, as std::function requires and as
  // copying `first` does.
  first.on_confirm = [&asking, released] {
    asking.set_value();
    released.wait();
  };
  ScriptedHost second = first;
  // The copy keeps the same discovery and keep answer. Clearing on_confirm stops the second run
  // from setting `asking`, a promise that can be set only once.
  second.on_confirm = nullptr;

  // launch::async starts the run on its own thread, and the future's destructor waits for it to
  // finish.
  auto first_run = std::async(std::launch::async, [&] { return offer(services(lend(first)), copy()); });
  asking.get_future().wait();  // the first run holds CLEANUP inside its dialog

  // An invalid copy is refused before the lock: not delayed by the first run.
  InstallerCleanupCopy invalid = copy();
  invalid.title = "";
  auto refused = offer(services(lend(second)), invalid);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), kCopyInvalid);

  std::promise<void> second_started;
  auto second_run = std::async(std::launch::async, [&] {
    second_started.set_value();
    return offer(services(lend(second)), copy());
  });
  second_started.get_future().wait();
  // Not a timing claim: the second run cannot get past the lock while the
  // first is inside its dialog, so its host has not been built.
  EXPECT_EQ(second_run.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  // No recorded calls means the second run's host factory never ran.
  EXPECT_TRUE(second.calls.empty());

  release.set_value();
  EXPECT_TRUE(first_run.get().ok());
  EXPECT_TRUE(second_run.get().ok());
  // The second run read the kept image and did not ask.
  EXPECT_EQ(second.calls, std::vector<std::string>{"discover"});
  // The file holds only the one decision, so the second run neither added nor changed anything.
  EXPECT_EQ(slurp(*config_dir_ / "installer-cleanup.json"), text_of({sample_artifact()}, std::nullopt));
}

// An exception thrown inside the dialog leaves the lock poisoned for the process. Later offers get
// kCleanupUnavailable without building a host, but the copy is still checked before the lock.
TEST_F(InstallerCleanupOffer, ARunCutShortPoisonsTheLockForTheProcess) {
  ScriptedHost broken;
  broken.discovery = Discovery(Installed{candidate_of(sample_artifact())});
  broken.throw_in = "confirm";
  EXPECT_THROW((void)offer(services(lend(broken)), copy()), std::runtime_error);
  EXPECT_TRUE(session_.lock.is_poisoned());

  ScriptedHost later;
  auto refused = offer(services(lend(later)), copy());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), kCleanupUnavailable);
  EXPECT_TRUE(later.calls.empty());
  // The copy is still checked first.
  InstallerCleanupCopy invalid = copy();
  invalid.message = " ";
  EXPECT_EQ(offer(services(lend(later)), invalid).error(), kCopyInvalid);
}

}  // namespace
