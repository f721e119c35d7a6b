/*
 * Keeps the one connect attempt in an AttemptSlot and moves it between empty, Starting, Waiting
 * and Redeeming under the slot's mutex. StartReservation and RedeemReservation are move-only
 * guards: reserve claims the slot, and each destructor undoes the claim only while the slot still
 * holds the same reservation id or attempt id. This means a guard never clears an attempt that
 * another operation has since put there. FinishedOAuthStates remembers recently ended states, so
 * an empty slot can tell an already finished flow from an expired one. A poisoned lock ends each
 * operation, mostly with a Provider error.
 */
#include "oauth/attempt.hpp"

#include "support/uuid.hpp"

#include <algorithm>

namespace zadodad::oauth {

using support::fail;
using support::Result;

bool is_valid_oauth_state(std::string_view state) {
  // The length is checked before the character scan; for example, "abc_-9" passes, while "a.b" or
  // a 257-byte string fails.
  if (state.empty() || state.size() > 256) return false;
  return std::all_of(state.begin(), state.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

std::optional<PendingAttempt> AttemptSlot::snapshot() {
  auto guard = mutex.lock();
  if (!guard) return std::nullopt;
  // The copy is taken while the lock is held, so the caller gets a consistent value even if the
  // slot changes straight afterwards.
  return attempt;
}

// ---- StartReservation

Result<StartReservation, OAuthError> StartReservation::reserve(std::shared_ptr<AttemptSlot> slot) {
  // A failed id returns Provider before the slot is locked or touched.
  auto id = support::try_new_uuid_v4();
  if (!id) return fail(OAuthError::provider());
  auto guard = slot->mutex.lock();
  if (!guard) return fail(OAuthError::provider());
  if (slot->attempt) {
    const auto* waiting = std::get_if<Waiting>(&*slot->attempt);
    // Only an expired Waiting flow may be overwritten; Starting, Redeeming or an unexpired Waiting
    // flow each refuse with FlowInProgress.
    if (waiting == nullptr || !slot->is_expired(waiting->flow)) return fail(OAuthError::flow_in_progress());
  }
  // The slot records this id, so promote and the destructor can later tell whether this
  // reservation still owns the slot.
  slot->attempt = Starting{*id};
  return StartReservation(std::move(slot), std::move(*id));
}

StartReservation::StartReservation(StartReservation&& other) noexcept
    : slot_(std::move(other.slot_)), id_(std::move(other.id_)), promoted_(other.promoted_) {
  // The moved-from guard holds no slot, so its destructor returns at once and only the new owner
  // releases the reservation.
  other.slot_ = nullptr;
}

Result<void, OAuthError> StartReservation::promote(PendingFlow flow) {
  auto guard = slot_->mutex.lock();
  if (!guard) return fail(OAuthError::provider());
  const auto* starting = slot_->attempt ? std::get_if<Starting>(&*slot_->attempt) : nullptr;
  // If the Starting entry with this id is gone, for example because cancel_pending emptied the
  // slot, the flow is not installed and the caller gets FlowExpired.
  if (starting == nullptr || starting->reservation_id != id_) return fail(OAuthError::flow_expired());
  slot_->attempt = Waiting{std::move(flow)};
  promoted_ = true;
  return {};
}

StartReservation::~StartReservation() {
  // After a successful promote the slot holds the Waiting flow, so there is nothing to undo.
  if (!slot_ || promoted_) return;
  auto guard = slot_->mutex.lock();
  // A poisoned lock leaves the slot unchanged.
  if (!guard) return;
  const auto* starting = slot_->attempt ? std::get_if<Starting>(&*slot_->attempt) : nullptr;
  if (starting != nullptr && starting->reservation_id == id_) slot_->attempt.reset();
}

// ---- RedeemReservation

Result<RedeemReservation, OAuthRedeemFailure> RedeemReservation::reserve(std::shared_ptr<AttemptSlot> slot,
                                                                         std::string_view state) {
  auto guard = slot->mutex.lock();
  if (!guard) return fail(OAuthRedeemFailure{OAuthError::provider(), false});
  if (!slot->attempt) return fail(OAuthRedeemFailure{OAuthError::no_pending_attempt(), false});
  auto& attempt = *slot->attempt;
  // While a begin is still Starting no state can match yet, so any callback gets InvalidResponse.
  if (std::holds_alternative<Starting>(attempt)) return fail(OAuthRedeemFailure{OAuthError::invalid_response(), false});
  if (const auto* redeeming = std::get_if<Redeeming>(&attempt)) {
    // The same state already being redeemed is a duplicate callback and gets FlowInProgress; a
    // different state gets InvalidResponse.
    if (redeeming->flow.oauth_state == state) return fail(OAuthRedeemFailure{OAuthError::flow_in_progress(), false});
    return fail(OAuthRedeemFailure{OAuthError::invalid_response(), false});
  }
  auto& waiting = std::get<Waiting>(attempt);
  if (waiting.flow.oauth_state != state) return fail(OAuthRedeemFailure{OAuthError::invalid_response(), false});
  // Expiry is checked only after the state matches, so an unrelated callback never clears the
  // flow; the true flag tells the caller that the attempt ended.
  if (slot->is_expired(waiting.flow)) {
    slot->attempt.reset();
    return fail(OAuthRedeemFailure{OAuthError::flow_expired(), true});
  }
  // The guard takes its own copy while the slot keeps another in Redeeming, so the destructor can
  // match on attempt_id and re-arm Waiting.
  PendingFlow flow = waiting.flow;
  attempt = Redeeming{waiting.flow};
  return RedeemReservation(std::move(slot), std::move(flow));
}

RedeemReservation::RedeemReservation(RedeemReservation&& other) noexcept
    : slot_(std::move(other.slot_)), flow_(std::move(other.flow_)), attempt_ended_(other.attempt_ended_) {
  other.slot_ = nullptr;
}

RedeemReservation::~RedeemReservation() {
  if (!slot_) return;
  auto guard = slot_->mutex.lock();
  if (!guard) return;
  const auto* redeeming = slot_->attempt ? std::get_if<Redeeming>(&*slot_->attempt) : nullptr;
  // Matching on attempt_id means the guard leaves alone any newer attempt that took the slot in
  // the meantime.
  if (redeeming == nullptr || redeeming->flow.attempt_id != flow_.attempt_id) return;
  // Once attempt_ended is set the flow cannot be redeemed again, so the slot empties; otherwise
  // the same flow returns to Waiting and its state can be redeemed again.
  if (attempt_ended_) {
    slot_->attempt.reset();
  } else {
    slot_->attempt = Waiting{std::move(flow_)};
  }
}

// ---- finished states

bool FinishedOAuthStates::contains(std::string_view state) const {
  return std::find(states_.begin(), states_.end(), state) != states_.end();
}

void FinishedOAuthStates::remember(std::string_view state) {
  // Erasing an existing copy first keeps entries unique; for example, remembering "b" in [a,b,c]
  // gives [a,c,b]. Entries beyond kCapacity then drop from the front, so a ninth new state evicts
  // the oldest.
  std::erase(states_, state);
  states_.emplace_back(state);
  while (states_.size() > kCapacity) states_.pop_front();
}

bool is_finished(FinishedList& list, std::string_view state) {
  auto guard = list.mutex.lock();
  // A poisoned list answers false, which cancel_for_callback_state then reports as FlowExpired.
  return guard && list.states.contains(state);
}

void remember_finished(FinishedList& list, std::string_view state) {
  auto guard = list.mutex.lock();
  if (guard) list.states.remember(state);
}

// ---- cancelling

Result<void, OAuthError> cancel_pending(AttemptSlot& slot) {
  auto guard = slot.mutex.lock();
  if (!guard) return fail(OAuthError::provider());
  // A Redeeming attempt is left for its RedeemReservation to end; Starting or Waiting is dropped,
  // and an already empty slot also succeeds.
  if (slot.attempt && std::holds_alternative<Redeeming>(*slot.attempt)) return fail(OAuthError::flow_in_progress());
  slot.attempt.reset();
  return {};
}

Result<void, OAuthError> cancel_for_callback_state(AttemptSlot& slot, FinishedList& finished, std::string_view state) {
  // The poison check runs before state validation, so a poisoned slot reports Provider even when
  // the state is malformed.
  if (slot.mutex.is_poisoned()) return fail(OAuthError::provider());
  if (!is_valid_oauth_state(state)) return fail(OAuthError::invalid_response());
  bool empty = false;
  {
    auto guard = slot.mutex.lock();
    if (!guard) return fail(OAuthError::provider());
    if (!slot.attempt) {
      // With the slot already empty, the outcome is decided from the finished list once the lock
      // is released.
      empty = true;
    } else if (const auto* waiting = std::get_if<Waiting>(&*slot.attempt);
               waiting != nullptr && waiting->flow.oauth_state == state) {
      slot.attempt.reset();
    } else if (const auto* redeeming = std::get_if<Redeeming>(&*slot.attempt);
               redeeming != nullptr && redeeming->flow.oauth_state == state) {
      return fail(OAuthError::flow_in_progress());
    } else {
      return fail(OAuthError::invalid_response());
    }
  }
  // The slot's lock is released before the list is touched.
  if (empty) return fail(is_finished(finished, state) ? OAuthError::no_pending_attempt() : OAuthError::flow_expired());
  // Only a matching Waiting flow reaches this point, so a later call with this state and an empty
  // slot gets NoPendingAttempt.
  remember_finished(finished, state);
  return {};
}

}  // namespace zadodad::oauth
