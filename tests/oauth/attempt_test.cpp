// The single connect attempt: the slot's transitions through the two
// reservations and the two cancels, and the list of finished states.
#include "oauth/attempt.hpp"
#include "support/uuid.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace zadodad::oauth {
namespace {

using support::UtcTime;

constexpr std::int64_t kNow = 1'800'000'000;

class SlotTest : public ::testing::Test {
 protected:
  std::shared_ptr<support::ManualClock> clock_ = std::make_shared<support::ManualClock>(UtcTime::from_seconds(kNow));
  std::shared_ptr<AttemptSlot> slot_ = std::make_shared<AttemptSlot>(clock_);
  FinishedList finished_;

  static PendingFlow flow(std::string state, std::int64_t expires_in, std::string attempt = "attempt-1") {
    PendingFlow f;
    f.attempt_id = std::move(attempt);
    f.oauth_state = std::move(state);
    f.verifier = std::string(43, 'v');
    f.expires_at = UtcTime::from_seconds(kNow + expires_in);
    return f;
  }

  void put(std::optional<PendingAttempt> content) {
    auto guard = slot_->mutex.lock();
    slot_->attempt = std::move(content);
  }

  void poison() {
    try {
      auto guard = slot_->mutex.lock();
      throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
  }

  // "empty", "Starting", "Waiting <state>", "Redeeming <state>".
  std::string slot() {
    if (slot_->mutex.is_poisoned()) return "poisoned";
    auto content = slot_->snapshot();
    if (!content) return "empty";
    if (std::holds_alternative<Starting>(*content)) return "Starting";
    if (const auto* w = std::get_if<Waiting>(&*content)) return "Waiting " + w->flow.oauth_state;
    return "Redeeming " + std::get<Redeeming>(*content).flow.oauth_state;
  }
};

std::string key(const support::Result<void, OAuthError>& result) {
  return result.ok() ? "ok" : map_oauth_error(result.error());
}

// ---- StartReservation::reserve on each content of the slot.

TEST_F(SlotTest, ReserveTable) {
  struct Case {
    const char* name;
    std::optional<PendingAttempt> before;
    const char* result;
    const char* after;
  };
  const Case cases[] = {
      {"empty", std::nullopt, "ok", "Starting"},
      {"waiting, expired an hour ago", Waiting{flow("old", -3600)}, "ok", "Starting"},
      {"waiting, expiring right now", Waiting{flow("old", 0)}, "ok", "Starting"},
      {"waiting, one second left", Waiting{flow("live", 1)}, "account.error.connectionInProgress", "Waiting live"},
      {"starting", Starting{"other"}, "account.error.connectionInProgress", "Starting"},
      {"redeeming, even expired", Redeeming{flow("busy", -10)}, "account.error.connectionInProgress", "Redeeming busy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put(c.before);
    {
      auto reserved = StartReservation::reserve(slot_);
      EXPECT_EQ(reserved.ok() ? "ok" : map_oauth_error(reserved.error()), c.result);
      EXPECT_EQ(slot(), c.after);
      if (reserved.ok()) {
        EXPECT_TRUE(support::is_uuid_v4(reserved->id()));
      }
    }
  }
}

TEST_F(SlotTest, PromoteThenReleaseKeepsTheFlowAndAFailedBeginEmptiesTheSlot) {
  {
    auto reserved = StartReservation::reserve(slot_);
    ASSERT_TRUE(reserved.ok());
    StartReservation reservation = std::move(reserved).value();
    ASSERT_TRUE(reservation.promote(flow("s1", 600, reservation.id())).ok());
    EXPECT_TRUE(reservation.promoted());
  }
  EXPECT_EQ(slot(), "Waiting s1");

  put(std::nullopt);
  { auto reserved = StartReservation::reserve(slot_); }
  EXPECT_EQ(slot(), "empty");  // released unpromoted
}

TEST_F(SlotTest, CancelWhileStartingThenPromoteIsExpiredAndTheLateReleaseChangesNothing) {
  auto reserved = StartReservation::reserve(slot_);
  ASSERT_TRUE(reserved.ok());
  auto reservation = std::make_unique<StartReservation>(std::move(reserved).value());
  EXPECT_EQ(key(cancel_pending(*slot_)), "ok");
  EXPECT_EQ(slot(), "empty");
  // A second begin takes the slot meanwhile.
  auto second = StartReservation::reserve(slot_);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(key(reservation->promote(flow("late", 600, reservation->id()))), "account.error.expired");
  reservation.reset();
  EXPECT_EQ(slot(), "Starting");
  EXPECT_EQ(key(second->promote(flow("second", 600, second->id()))), "ok");
  EXPECT_EQ(slot(), "Waiting second");
}

// ---- RedeemReservation::reserve and its attempt-ended flag.

TEST_F(SlotTest, RedeemReserveTable) {
  struct Case {
    const char* name;
    std::optional<PendingAttempt> before;
    const char* state;
    const char* result;  // "guard" or the failure's key
    bool attempt_ended;
    const char* after;
  };
  const Case cases[] = {
      {"empty", std::nullopt, "s1", "account.error.expired", false, "empty"},
      {"starting", Starting{"r"}, "s1", "account.error.invalidResponse", false, "Starting"},
      {"waiting, other state", Waiting{flow("s1", 600)}, "s2", "account.error.invalidResponse", false, "Waiting s1"},
      {"waiting, same state", Waiting{flow("s1", 600)}, "s1", "guard", false, "Redeeming s1"},
      {"waiting, same state, expired", Waiting{flow("s1", 0)}, "s1", "account.error.expired", true, "empty"},
      {"redeeming, same state", Redeeming{flow("s1", 600)}, "s1", "account.error.connectionInProgress", false,
       "Redeeming s1"},
      {"redeeming, other state", Redeeming{flow("s1", 600)}, "s2", "account.error.invalidResponse", false,
       "Redeeming s1"},
      {"state differs only in case", Waiting{flow("abc", 600)}, "ABC", "account.error.invalidResponse", false,
       "Waiting abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put(c.before);
    auto reserved = RedeemReservation::reserve(slot_, c.state);
    if (reserved.ok()) {
      EXPECT_EQ(std::string("guard"), c.result);
      EXPECT_FALSE(reserved->attempt_ended());
      EXPECT_EQ(reserved->flow().oauth_state, c.state);
    } else {
      EXPECT_EQ(map_oauth_error(reserved.error().error), c.result);
      EXPECT_EQ(reserved.error().attempt_ended, c.attempt_ended);
    }
    EXPECT_EQ(slot(), c.after);
  }
  // The empty slot's failure is NoPendingAttempt (the callback turns it
  // into FlowExpired unless the state was finished).
  put(std::nullopt);
  auto empty = RedeemReservation::reserve(slot_, "s1");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().error.kind(), OAuthError::Kind::NoPendingAttempt);
}

TEST_F(SlotTest, RedeemReleaseReArmsUnlessTheAttemptEnded) {
  put(Waiting{flow("s1", 600)});
  {
    auto guard = RedeemReservation::reserve(slot_, "s1");
    ASSERT_TRUE(guard.ok());
    EXPECT_EQ(slot(), "Redeeming s1");
  }
  EXPECT_EQ(slot(), "Waiting s1");  // re-armed: the same link can be redeemed again
  {
    auto guard = RedeemReservation::reserve(slot_, "s1");
    ASSERT_TRUE(guard.ok());
    guard->mark_attempt_ended();
  }
  EXPECT_EQ(slot(), "empty");

  // A release finding another attempt in the slot leaves it alone.
  put(Waiting{flow("s1", 600, "attempt-1")});
  {
    auto guard = RedeemReservation::reserve(slot_, "s1");
    ASSERT_TRUE(guard.ok());
    put(Redeeming{flow("s9", 600, "attempt-9")});
  }
  EXPECT_EQ(slot(), "Redeeming s9");
}

TEST_F(SlotTest, CancelPendingWhileRedeemingIsRefusedOtherwiseEmpties) {
  put(Redeeming{flow("s1", 600)});
  EXPECT_EQ(key(cancel_pending(*slot_)), "account.error.connectionInProgress");
  EXPECT_EQ(slot(), "Redeeming s1");
  for (std::optional<PendingAttempt> content :
       {std::optional<PendingAttempt>(), std::optional<PendingAttempt>(Starting{"r"}),
        std::optional<PendingAttempt>(Waiting{flow("s1", 600)})}) {
    put(content);
    EXPECT_EQ(key(cancel_pending(*slot_)), "ok");
    EXPECT_EQ(slot(), "empty");
  }
  // A cancelled waiting flow's state is not remembered as finished.
  EXPECT_FALSE(is_finished(finished_, "s1"));
}

// ---- cancel_for_callback_state

TEST_F(SlotTest, CancelForCallbackStateTable) {
  remember_finished(finished_, "done");
  struct Case {
    const char* name;
    std::optional<PendingAttempt> before;
    std::string state;
    const char* result;
    const char* after;
    bool remembered;
  };
  const Case cases[] = {
      {"waiting with this state", Waiting{flow("s1", 600)}, "s1", "ok", "empty", true},
      {"waiting with this state, expired", Waiting{flow("s2", -5)}, "s2", "ok", "empty", true},
      {"redeeming with this state", Redeeming{flow("s3", 600)}, "s3", "account.error.connectionInProgress",
       "Redeeming s3", false},
      {"waiting with another state", Waiting{flow("s1", 600)}, "s4", "account.error.invalidResponse", "Waiting s1",
       false},
      {"starting", Starting{"r"}, "s5", "account.error.invalidResponse", "Starting", false},
      {"empty, remembered state", std::nullopt, "done", "account.error.expired", "empty", true},
      {"empty, unknown state", std::nullopt, "never", "account.error.expired", "empty", false},
      {"empty state", Waiting{flow("s1", 600)}, "", "account.error.invalidResponse", "Waiting s1", false},
      {"257 bytes", Waiting{flow("s1", 600)}, std::string(257, 'a'), "account.error.invalidResponse", "Waiting s1",
       false},
      {"a dot", Waiting{flow("s1", 600)}, ".", "account.error.invalidResponse", "Waiting s1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put(c.before);
    EXPECT_EQ(key(cancel_for_callback_state(*slot_, finished_, c.state)), c.result);
    EXPECT_EQ(slot(), c.after);
    EXPECT_EQ(is_finished(finished_, c.state), c.remembered);
  }
  // The two empty-slot outcomes differ in kind, not in key.
  put(std::nullopt);
  auto known = cancel_for_callback_state(*slot_, finished_, "done");
  auto unknown = cancel_for_callback_state(*slot_, finished_, "never");
  EXPECT_EQ(known.error().kind(), OAuthError::Kind::NoPendingAttempt);
  EXPECT_EQ(unknown.error().kind(), OAuthError::Kind::FlowExpired);
  // 256 bytes of every allowed character class is a valid state.
  std::string longest = "Az09-_" + std::string(250, 'x');
  put(Waiting{flow(longest, 600)});
  EXPECT_EQ(key(cancel_for_callback_state(*slot_, finished_, longest)), "ok");
}

TEST_F(SlotTest, APoisonedSlotGivesProviderAndItsReleasesDoNothing) {
  auto reserved = StartReservation::reserve(slot_);
  ASSERT_TRUE(reserved.ok());
  poison();
  EXPECT_EQ(key(reserved->promote(flow("s1", 600, reserved->id()))), "account.error.provider");
  auto again = StartReservation::reserve(slot_);
  EXPECT_EQ(map_oauth_error(again.error()), "account.error.provider");
  auto redeem = RedeemReservation::reserve(slot_, "s1");
  EXPECT_EQ(map_oauth_error(redeem.error().error), "account.error.provider");
  EXPECT_FALSE(redeem.error().attempt_ended);
  EXPECT_EQ(key(cancel_pending(*slot_)), "account.error.provider");
  // The lock test comes first: even an invalid state gives Provider.
  EXPECT_EQ(key(cancel_for_callback_state(*slot_, finished_, ".")), "account.error.provider");
  // A poisoned finished list answers false and remembers nothing.
  try {
    auto guard = finished_.mutex.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  remember_finished(finished_, "s1");
  EXPECT_FALSE(is_finished(finished_, "s1"));
}

TEST(FinishedOAuthStates, KeepsTheEightMostRecentAndARepeatMovesToTheEnd) {
  FinishedOAuthStates list;
  for (int i = 1; i <= 8; ++i) list.remember("s" + std::to_string(i));
  list.remember("s1");  // moves to the end, no duplicate
  EXPECT_EQ(list.states(), (std::deque<std::string>{"s2", "s3", "s4", "s5", "s6", "s7", "s8", "s1"}));
  list.remember("s9");  // a ninth drops the oldest
  EXPECT_EQ(list.states(), (std::deque<std::string>{"s3", "s4", "s5", "s6", "s7", "s8", "s1", "s9"}));
  EXPECT_FALSE(list.contains("s2"));
  EXPECT_TRUE(list.contains("s1"));
  EXPECT_FALSE(list.contains("S1"));  // byte for byte
}

TEST(OAuthErrors, KeysAndTexts) {
  struct Case {
    OAuthError error;
    const char* key;
  };
  const Case cases[] = {
      {OAuthError::flow_in_progress(), "account.error.connectionInProgress"},
      {OAuthError::flow_expired(), "account.error.expired"},
      {OAuthError::no_pending_attempt(), "account.error.expired"},
      {OAuthError::invalid_response(), "account.error.invalidResponse"},
      {OAuthError::account_mismatch(accounts::Platform::Threads), "account.error.providerMismatch"},
      {OAuthError::account_mismatch(accounts::Platform::Instagram), "account.error.instagramProviderMismatch"},
      {OAuthError::network(), "account.error.network"},
      {OAuthError::provider(), "account.error.provider"},
      {OAuthError::secret_store(secure_store::SecretStoreError::Unavailable), "account.error.secureStore"},
      {OAuthError::sidecar(sidecar::SidecarError::timeout()), "account.error.localDatabase"},
  };
  for (const auto& c : cases) EXPECT_EQ(map_oauth_error(c.error), c.key);
  EXPECT_EQ(OAuthError::network().text(),
            "The account connection could not reach Dirozuvo. Check the internet connection and try again.");
  EXPECT_EQ(OAuthError::secret_store(secure_store::SecretStoreError::Unavailable).text(),
            secure_store::kUnavailableText);
  EXPECT_EQ(OAuthError::sidecar(sidecar::SidecarError::timeout()).text(), sidecar::kTimeoutKey);
}

TEST(OAuthErrors, RefusalBodiesAreReadButEveryRefusalIsProvider) {
  struct Case {
    const char* body;
    bool readable;
  };
  const Case cases[] = {
      {R"({"code":"invalid_grant","details":{"reason":"pkce_mismatch"}})", true},
      {R"({"code":null,"details":null,"extra":[1]})", true},
      {R"({"details":{"reason":"x","more":1}})", true},
      {"{}", true},
      {R"({"code":"a","code":"b"})", false},
      {R"({"code":5})", false},
      {R"({"details":{"reason":false}})", false},
      {"<html>bad gateway</html>", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(read_quendal_error_body(c.body).ok(), c.readable);
    EXPECT_EQ(read_oauth_refusal(c.body).kind(), OAuthError::Kind::Provider);
  }
  auto body = read_quendal_error_body(R"({"code":"invalid_grant","details":{"reason":"pkce_mismatch"}})");
  ASSERT_TRUE(body.ok());
  EXPECT_EQ(body->code, "invalid_grant");
  ASSERT_TRUE(body->details);
  EXPECT_EQ(body->details->reason, "pkce_mismatch");
}

}  // namespace
}  // namespace zadodad::oauth
