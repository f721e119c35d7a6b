#pragma once

// The single pending connect attempt of the whole application and the short
// list of recently finished OAuth states.
//
// The slot moves between empty, Starting (a begin talks to the broker),
// Waiting (the browser has the authorization page) and Redeeming (a callback
// with the flow's state is being redeemed) only through the two guards below
// and the two cancel operations. The slot and the list each sit behind their
// own poisonable mutex, held for the few steps of one operation and never
// across an await; no operation holds both.

#include "accounts/records.hpp"
#include "oauth/oauth_error.hpp"
#include "support/poisonable_mutex.hpp"
#include "support/result.hpp"
#include "support/time.hpp"

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zadodad::oauth {

// 1 to 256 bytes of A-Z, a-z, 0-9, "-" and "_".
bool is_valid_oauth_state(std::string_view state);

// What the core keeps of a started flow; in memory only, never written.
struct PendingFlow {
  std::string attempt_id;  // the id of the StartReservation that started it
  std::string oauth_state;
  accounts::Platform platform = accounts::Platform::Threads;
  std::string verifier;  // the PKCE code verifier
  std::optional<std::string> expected_provider_account_id;
  support::UtcTime expires_at;

  bool operator==(const PendingFlow&) const = default;
};

struct Starting {
  std::string reservation_id;
  bool operator==(const Starting&) const = default;
};
struct Waiting {
  PendingFlow flow;
  bool operator==(const Waiting&) const = default;
};
struct Redeeming {
  PendingFlow flow;
  bool operator==(const Redeeming&) const = default;
};
using PendingAttempt = std::variant<Starting, Waiting, Redeeming>;

// The slot. A flow is expired when the clock's now is at or after its
// expiresAt.
struct AttemptSlot {
  explicit AttemptSlot(std::shared_ptr<const support::Clock> slot_clock) : clock(std::move(slot_clock)) {}

  support::PoisonableMutex mutex;
  std::optional<PendingAttempt> attempt;  // guarded by mutex
  std::shared_ptr<const support::Clock> clock;

  bool is_expired(const PendingFlow& flow) const { return clock->now() >= flow.expires_at; }
  // A copy of the content; nothing when empty or when the lock is poisoned.
  std::optional<PendingAttempt> snapshot();
};

// Held by a begin from reserving the slot until the browser has the page.
// Going out of use without a successful promote empties the slot again if
// it still holds this reservation.
class StartReservation {
 public:
  // FlowInProgress when another attempt is starting, being redeemed or
  // waiting unexpired; Provider when the lock is poisoned or no id could be
  // made. An expired waiting flow is discarded.
  static support::Result<StartReservation, OAuthError> reserve(std::shared_ptr<AttemptSlot> slot);

  StartReservation(StartReservation&& other) noexcept;
  StartReservation& operator=(StartReservation&&) = delete;
  StartReservation(const StartReservation&) = delete;
  StartReservation& operator=(const StartReservation&) = delete;
  ~StartReservation();

  const std::string& id() const { return id_; }
  bool promoted() const { return promoted_; }

  // Starting with this id becomes Waiting with `flow`; in every other case
  // (cancelled or taken over meanwhile) FlowExpired, and the flow is dropped.
  support::Result<void, OAuthError> promote(PendingFlow flow);

 private:
  StartReservation(std::shared_ptr<AttemptSlot> slot, std::string id) : slot_(std::move(slot)), id_(std::move(id)) {}
  std::shared_ptr<AttemptSlot> slot_;
  std::string id_;
  bool promoted_ = false;
};

struct OAuthRedeemFailure {
  OAuthError error;
  bool attempt_ended = false;
  bool operator==(const OAuthRedeemFailure&) const = default;
};

// Held by a callback task for the whole redemption of a waiting flow. When
// it goes out of use and the slot still holds this attempt as Redeeming, the
// slot becomes empty if the attempt ended and Waiting again (re-armed) if
// not.
class RedeemReservation {
 public:
  static support::Result<RedeemReservation, OAuthRedeemFailure> reserve(std::shared_ptr<AttemptSlot> slot,
                                                                        std::string_view state);

  RedeemReservation(RedeemReservation&& other) noexcept;
  RedeemReservation& operator=(RedeemReservation&&) = delete;
  RedeemReservation(const RedeemReservation&) = delete;
  RedeemReservation& operator=(const RedeemReservation&) = delete;
  ~RedeemReservation();

  const PendingFlow& flow() const { return flow_; }
  // Set as soon as the broker answers the redemption with a success status.
  void mark_attempt_ended() { attempt_ended_ = true; }
  bool attempt_ended() const { return attempt_ended_; }

 private:
  RedeemReservation(std::shared_ptr<AttemptSlot> slot, PendingFlow flow)
      : slot_(std::move(slot)), flow_(std::move(flow)) {}
  std::shared_ptr<AttemptSlot> slot_;
  PendingFlow flow_;
  bool attempt_ended_ = false;
};

// The last finished OAuth states, oldest first, at most 8, no two equal.
class FinishedOAuthStates {
 public:
  static constexpr std::size_t kCapacity = 8;

  bool contains(std::string_view state) const;
  // A state already listed moves to the end; the oldest go beyond 8.
  void remember(std::string_view state);
  const std::deque<std::string>& states() const { return states_; }

 private:
  std::deque<std::string> states_;
};

struct FinishedList {
  support::PoisonableMutex mutex;
  FinishedOAuthStates states;  // guarded by mutex
};

// A poisoned list answers false and remembers nothing.
bool is_finished(FinishedList& list, std::string_view state);
void remember_finished(FinishedList& list, std::string_view state);

// Empties the slot unless a callback is being redeemed (FlowInProgress);
// Provider when the lock is poisoned.
support::Result<void, OAuthError> cancel_pending(AttemptSlot& slot);
// Ends the waiting flow with this state and remembers the state as
// finished. The provider reported an error, or the browser could not open.
support::Result<void, OAuthError> cancel_for_callback_state(AttemptSlot& slot, FinishedList& finished,
                                                            std::string_view state);

}  // namespace zadodad::oauth
