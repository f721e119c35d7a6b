// The delivery state: navigation rule, every transition with its flags and
// generation, and the poisoned lock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "frontend_delivery/delivery_state.hpp"

namespace zadodad::frontend_delivery {
// Reaches the lock so a test can leave it poisoned.
struct DeliveryStateTestAccess {
  // Takes the state's shared mutex and throws while the guard is still alive, so the guard is
  // destroyed during unwinding. The last test expects the lock to be left poisoned by this, after
  // which every operation that needs it refuses or does nothing.
  static void poison(FrontendDeliveryState& state) {
    try {
      auto guard = state.shared_->mutex.lock();
      // The exception is caught and dropped at once; the unwind through the live guard is the only
      // effect wanted.
      throw std::runtime_error("cut short");
    } catch (const std::runtime_error&) {
    }
  }
};
}  // namespace zadodad::frontend_delivery

namespace {

using namespace zadodad;
using namespace zadodad::frontend_delivery;
using support::Url;

// Two forty-character hex release identifiers that differ. kOtherId builds a start page at the
// same origin and path shape, which must still be refused once kStateId's release is selected.
const std::string kStateId = "0123456789abcdef0123456789abcdef01234567";
const std::string kOtherId = "fedcba9876543210fedcba9876543210fedcba98";
// The one address create accepts; the first test shows that a port, another scheme and host, or
// unparsable text are each refused.
const std::string kStateInternal = "zadodad-app://localhost/index.html";
// A release start page: origin, "/releases/", identifier, "/index.html". select_remote takes it
// only without a fragment and returns it with the attempt's route appended.
const std::string kEntry = "https://zadodad.dirozuvo.com/releases/" + kStateId + "/index.html";

// EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions returning
// void; a parse failure is still recorded with the offending text.
Url state_url(const std::string& text) {
  auto parsed = Url::parse(text);
  EXPECT_TRUE(parsed) << text;
  return *parsed;
}

// Same reason as state_url: a helper that returns a value cannot use ASSERT_TRUE.
FrontendDeliveryState fresh() {
  auto state = FrontendDeliveryState::create(kStateInternal);
  EXPECT_TRUE(state.ok());
  return state.value();
}

// Field order matches the brace rows of the transition table: started, active, ready, reload,
// armed, then generation.
struct Flags {
  bool started, active, ready, reload, armed;
  std::uint64_t generation;
};

// ASSERT_TRUE returns only from this helper, so the calling test goes on after a missing snapshot.
// where labels every failure with the row or step name.
void expect_flags(const FrontendDeliveryState& state, Flags want, const std::string& where) {
  auto s = state.snapshot();
  ASSERT_TRUE(s) << where;
  EXPECT_EQ(s->attempt_started, want.started) << where;
  EXPECT_EQ(s->remote_active, want.active) << where;
  // Invariant checked on every call: a remote entry is stored exactly when the remote frontend is
  // active.
  EXPECT_EQ(s->remote_entry.has_value(), want.active) << where << " (entry present exactly when active)";
  EXPECT_EQ(s->ready, want.ready) << where;
  EXPECT_EQ(s->reload_pending, want.reload) << where;
  EXPECT_EQ(s->watchdog_armed, want.armed) << where;
  EXPECT_EQ(s->generation, want.generation) << where;
}

class DeliveryState : public testing::Test {
 protected:
  // Each test starts without the remote-origin variable, whatever an earlier test in the same
  // process left set.
  void SetUp() override { unsetenv("ZADODAD_TEST_REMOTE_ORIGIN"); }
};

// Only the compiled-in address makes a state. The refused ones are the release page itself, the
// same host with a port, another scheme and host, and unparsable text.
TEST_F(DeliveryState, OnlyTheCompiledInAddressMakesAState) {
  EXPECT_TRUE(FrontendDeliveryState::create(kStateInternal).ok());
  for (const std::string& bad : {kEntry, std::string("zadodad-app://localhost:1/index.html"),
                                 std::string("http://zadodad-app.localhost/index.html"), std::string("::")}) {
    auto state = FrontendDeliveryState::create(bad);
    ASSERT_FALSE(state.ok()) << bad;
    EXPECT_EQ(state.error(), "frontend.delivery.unavailable");
  }
  auto state = fresh();
  // A new state has every flag false and generation 0.
  expect_flags(state, {false, false, false, false, false, 0}, "new");
  // Copies are handles to one shared state, so a copy handed to hooks or services sees every
  // transition made through another.
  auto copy = state;
  EXPECT_TRUE(copy.shares_with(state));
}

// Before selection only the compiled-in origin is allowed, whatever its path or fragment. After
// selection the selected start page is also allowed, but only bare or with a route fragment.
TEST_F(DeliveryState, NavigationRuleBeforeAndAfterSelection) {
  auto state = fresh();
  EXPECT_TRUE(state.allows_navigation(kStateInternal));
  EXPECT_TRUE(state.allows_navigation("zadodad-app://localhost/other#/x"));
  EXPECT_FALSE(state.allows_navigation(kEntry));
  EXPECT_FALSE(state.allows_navigation("https://example.com/"));

  // select_remote needs a started attempt, and the attempt must begin from the compiled-in page.
  ASSERT_TRUE(state.begin_remote_attempt(state_url(kStateInternal + "#/archive")).ok());
  ASSERT_TRUE(state.select_remote(state_url(kEntry)).ok());
  EXPECT_TRUE(state.allows_navigation(kEntry));
  EXPECT_TRUE(state.allows_navigation(kEntry + "#/settings"));
  // An empty fragment is refused although "#/settings" passes. A query is refused too.
  EXPECT_FALSE(state.allows_navigation(kEntry + "#"));
  EXPECT_FALSE(state.allows_navigation(kEntry + "?x"));
  EXPECT_FALSE(state.allows_navigation("https://zadodad.dirozuvo.com/releases/" + kOtherId + "/index.html"));
  // Selecting a release does not take the compiled-in page off the allowed list.
  EXPECT_TRUE(state.allows_navigation(kStateInternal));
}

// Each row runs a sequence of operations on a fresh state (after the attempt
// began and the release was selected unless `from_new`) and checks the
// flags and generation afterwards.
TEST_F(DeliveryState, TransitionTable) {
  // The address the window shows after selection: the start page plus the attempt's "#/a" route.
  const Url entry = state_url(kEntry + "#/a");
  using Op = std::function<void(FrontendDeliveryState&)>;
  // The second argument tells arming from prepare (false) apart from arming on a page load (true);
  // the rows show they affect the reload flag differently.
  Op prepare_arm = [&](auto& s) { s.arm_watchdog(entry, false); };
  Op page_load = [&](auto& s) { s.arm_watchdog(entry, true); };
  Op reload = [&](auto& s) { s.note_reload(entry); };
  Op ready = [&](auto& s) { EXPECT_TRUE(s.mark_ready(entry).ok()); };
  Op recover = [&](auto& s) { EXPECT_TRUE(s.take_recovery(entry).ok()); };
  Op nav_failed = [&](auto& s) { s.navigation_failed(); };
  Op restore = [&](auto& s) { s.restore_remote_after_failed_recovery(entry); };
  Op ready_internal = [&](auto& s) { EXPECT_TRUE(s.mark_ready(state_url(kStateInternal + "#/a")).ok()); };

  struct Row {
    const char* name;
    std::vector<Op> ops;
    Flags want;
  };
  // Worked row "ready": selection leaves generation 1 with reload pending. prepare_arm arms and
  // raises it to 2; page_load clears reload. mark_ready raises it to 3, sets ready and disarms.
  // After ready, an unannounced load ends at 5 and re-arms, while repeated arming never adds a
  // step.
  const std::vector<Row> rows = {
      {"selected", {}, {true, true, false, true, false, 1}},
      {"prepare arms", {prepare_arm}, {true, true, false, true, true, 2}},
      {"prepare arms once", {prepare_arm, prepare_arm}, {true, true, false, true, true, 2}},
      {"load after prepare armed", {prepare_arm, page_load}, {true, true, false, false, true, 2}},
      {"load before prepare arms", {page_load}, {true, true, false, false, true, 2}},
      {"prepare after the load armed", {page_load, prepare_arm}, {true, true, false, false, true, 2}},
      {"ready", {prepare_arm, page_load, ready}, {true, true, true, false, false, 3}},
      {"unannounced load after ready", {prepare_arm, page_load, ready, page_load}, {true, true, false, false, true, 5}},
      {"reload intent", {prepare_arm, page_load, ready, reload}, {true, true, false, true, true, 5}},
      {"two reload intents arm once",
       {prepare_arm, page_load, ready, reload, reload},
       {true, true, false, true, true, 5}},
      {"reload intent then its load",
       {prepare_arm, page_load, ready, reload, page_load},
       {true, true, false, false, true, 5}},
      {"recover", {prepare_arm, recover}, {true, false, false, false, false, 3}},
      {"navigation failed", {nav_failed}, {true, false, false, false, false, 2}},
      {"restore after failed recovery", {prepare_arm, recover, restore}, {true, true, false, false, false, 3}},
      {"restore while active does nothing", {restore}, {true, true, false, true, false, 1}},
      {"ready from the compiled-in page", {ready_internal}, {true, true, false, true, false, 1}},
      {"nothing arms after recovery", {recover, prepare_arm, page_load}, {true, false, false, false, false, 2}},
  };
  // Every row starts from a fresh state, so no row depends on another; only the order of ops
  // within a row matters.
  for (const auto& row : rows) {
    auto state = fresh();
    ASSERT_TRUE(state.begin_remote_attempt(state_url(kStateInternal + "#/a")).ok());
    auto selected = state.select_remote(state_url(kEntry));
    ASSERT_TRUE(selected.ok());
    EXPECT_EQ(selected->href(), kEntry + "#/a");
    for (const auto& op : row.ops) op(state);
    expect_flags(state, row.want, row.name);
  }
}

TEST_F(DeliveryState, AttemptAndSelectionPreconditions) {
  auto state = fresh();
  // Selection needs a started attempt.
  EXPECT_FALSE(state.select_remote(state_url(kEntry)).ok());
  // The attempt starts only from the compiled-in page with a valid route.
  EXPECT_FALSE(state.begin_remote_attempt(state_url(kEntry)).ok());
  // A fragment without a leading slash, and an empty fragment, are both refused; only a missing
  // fragment or one like "#/archive" starts an attempt.
  EXPECT_FALSE(state.begin_remote_attempt(state_url(kStateInternal + "#archive")).ok());
  EXPECT_FALSE(state.begin_remote_attempt(state_url(kStateInternal + "#")).ok());
  expect_flags(state, {false, false, false, false, false, 0}, "refused attempts change nothing");

  // The route keeps its query part: the returned address, and later the selected entry, carry
  // "?v=1".
  auto internal = state.begin_remote_attempt(state_url(kStateInternal + "#/archive?v=1"));
  ASSERT_TRUE(internal.ok());
  EXPECT_EQ(internal->href(), kStateInternal + "#/archive?v=1");
  // Starting an attempt sets only attempt_started; the generation stays 0 until selection.
  expect_flags(state, {true, false, false, false, false, 0}, "attempt started");
  // Once per run.
  EXPECT_FALSE(state.begin_remote_attempt(state_url(kStateInternal)).ok());

  // An entry must come without a fragment and be a release start page.
  EXPECT_FALSE(state.select_remote(state_url(kEntry + "#/x")).ok());
  // Only the release's index.html counts as a start page; another file in the same release
  // directory is refused.
  EXPECT_FALSE(state.select_remote(state_url("https://zadodad.dirozuvo.com/releases/" + kStateId + "/app.js")).ok());
  auto selected = state.select_remote(state_url(kEntry));
  ASSERT_TRUE(selected.ok());
  EXPECT_EQ(selected->href(), kEntry + "#/archive?v=1");
  EXPECT_FALSE(state.select_remote(state_url(kEntry)).ok());  // already active

  // A fallback returns to the route the attempt started from.
  state.arm_watchdog(selected.value(), false);
  // The window now shows another route, yet recovery returns to the route the attempt started
  // from, not the current one.
  auto back = state.take_recovery(state_url(kEntry + "#/elsewhere"));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->href(), kStateInternal + "#/archive?v=1");
  // Never a second attempt.
  EXPECT_FALSE(state.begin_remote_attempt(state_url(kStateInternal)).ok());
}

TEST_F(DeliveryState, AttemptWithoutRouteCarriesNone) {
  auto state = fresh();
  // No fragment here, so selection returns the bare start page.
  auto internal = state.begin_remote_attempt(state_url("zadodad-app://localhost/index.html"));
  ASSERT_TRUE(internal.ok());
  auto selected = state.select_remote(state_url(kEntry));
  ASSERT_TRUE(selected.ok());
  EXPECT_EQ(selected->href(), kEntry);
}

TEST_F(DeliveryState, WatchdogRecoveryNeedsTheSameGenerationArmedAndNotReady) {
  auto state = fresh();
  ASSERT_TRUE(state.begin_remote_attempt(state_url(kStateInternal)).ok());
  auto entry = state.select_remote(state_url(kEntry)).value();
  // The first arm after selection returns the new generation, 2; only that value passes as current
  // to begin_watchdog_recovery.
  auto first = state.arm_watchdog(entry, false);
  ASSERT_EQ(first, 2u);
  // A page load of the pending navigation leaves the same watchdog counting.
  EXPECT_EQ(state.arm_watchdog(entry, true), std::nullopt);
  // Generation 1 is from before arming, so this watchdog is stale and must not recover.
  EXPECT_EQ(state.begin_watchdog_recovery(entry, 1), std::nullopt);  // stale
  // Dropping the last 10 characters, "index.html", and adding "other.html" gives another page of
  // the same release; it is refused as a source of recovery.
  EXPECT_EQ(state.begin_watchdog_recovery(state_url(kEntry.substr(0, kEntry.size() - 10) + "other.html"), 2),
            std::nullopt);
  // The fragment on the current page does not matter; the reply is the compiled-in page with no
  // route, because the attempt began without one.
  auto back = state.begin_watchdog_recovery(state_url(kEntry + "#/any"), 2);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->href(), kStateInternal);
  expect_flags(state, {true, false, false, false, false, 3}, "recovered");
  // After recovery even the current generation 3 is refused: nothing is armed or active any more.
  EXPECT_EQ(state.begin_watchdog_recovery(entry, 3), std::nullopt);

  // Ready disarms every watchdog.
  auto ready_state = fresh();
  ASSERT_TRUE(ready_state.begin_remote_attempt(state_url(kStateInternal)).ok());
  auto e = ready_state.select_remote(state_url(kEntry)).value();
  auto g = ready_state.arm_watchdog(e, false);
  ASSERT_TRUE(ready_state.mark_ready(e).ok());
  EXPECT_EQ(ready_state.begin_watchdog_recovery(e, *g), std::nullopt);
  // Neither the armed generation nor the one after it recovers once ready has disarmed.
  EXPECT_EQ(ready_state.begin_watchdog_recovery(e, *g + 1), std::nullopt);  // not armed
}

TEST_F(DeliveryState, ReadyAndRecoveryFromOtherPagesFail) {
  auto state = fresh();
  // Before any attempt, ready is accepted only from the compiled-in page, and recovery is refused
  // even there.
  EXPECT_FALSE(state.mark_ready(state_url(kEntry)).ok());
  EXPECT_FALSE(state.take_recovery(state_url(kStateInternal)).ok());
  EXPECT_TRUE(state.mark_ready(state_url(kStateInternal)).ok());
  ASSERT_TRUE(state.begin_remote_attempt(state_url(kStateInternal)).ok());
  ASSERT_TRUE(state.select_remote(state_url(kEntry)).ok());
  const Url other = state_url("https://zadodad.dirozuvo.com/releases/" + kOtherId + "/index.html");
  EXPECT_FALSE(state.mark_ready(other).ok());
  EXPECT_FALSE(state.take_recovery(other).ok());
  // With a release selected, the compiled-in page cannot ask for recovery, and the failed calls
  // leave generation 1 and every flag as selection set them.
  EXPECT_FALSE(state.take_recovery(state_url(kStateInternal)).ok());
  expect_flags(state, {true, true, false, true, false, 1}, "unchanged");
}

// The context reports remote only while a selection is active; navigation_failed drops back to
// bundled.
TEST_F(DeliveryState, ContextModeFollowsTheSelection) {
  auto state = fresh();
  EXPECT_EQ(state.context()->mode, FrontendMode::bundled);
  ASSERT_TRUE(state.begin_remote_attempt(state_url(kStateInternal)).ok());
  EXPECT_EQ(state.context()->mode, FrontendMode::bundled);
  ASSERT_TRUE(state.select_remote(state_url(kEntry)).ok());
  EXPECT_EQ(state.context()->mode, FrontendMode::remote);
  state.navigation_failed();
  EXPECT_EQ(state.context()->mode, FrontendMode::bundled);
  // Bridge version 1 matches the bridgeVersion in the channel manifest served by the GUI tests.
  EXPECT_EQ(state.context()->bridge_version, 1u);
}

TEST_F(DeliveryState, PoisonedLockLeavesOnlyTheCompiledInInterface) {
  auto state = fresh();
  ASSERT_TRUE(state.begin_remote_attempt(state_url(kStateInternal)).ok());
  auto entry = state.select_remote(state_url(kEntry)).value();
  DeliveryStateTestAccess::poison(state);
  // With the lock poisoned, the navigation rule falls back to the compiled-in page alone.
  EXPECT_TRUE(state.allows_navigation(kStateInternal));
  EXPECT_FALSE(state.allows_navigation(kEntry));
  EXPECT_FALSE(state.context().ok());
  EXPECT_FALSE(state.mark_ready(entry).ok());
  EXPECT_FALSE(state.take_recovery(entry).ok());
  EXPECT_EQ(state.arm_watchdog(entry, false), std::nullopt);
  EXPECT_EQ(state.note_reload(entry), std::nullopt);
  EXPECT_EQ(state.begin_watchdog_recovery(entry, 1), std::nullopt);
  // Both mutators return nothing, so the test can only show that they return normally on a
  // poisoned lock.
  state.navigation_failed();  // does nothing, does not throw
  state.restore_remote_after_failed_recovery(entry);
  // snapshot reports the poisoned lock as nullopt rather than stale values.
  EXPECT_EQ(state.snapshot(), std::nullopt);
}

}  // namespace
