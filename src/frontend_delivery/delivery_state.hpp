#pragma once

// The delivery state of one run: which remote release (if any) the window
// may show, whether it has reported ready, and a generation counter that
// advances on every change that must invalidate readiness watchdogs already
// counting. One mutex guards it, held only while fields are read or changed:
// never across a navigation, a diagnostic, a task start or another locking
// operation. A lock left poisoned makes the commands fail, allows_navigation
// false and the hooks do nothing, for the rest of the process.

#include "frontend_delivery/contract.hpp"
#include "support/poisonable_mutex.hpp"
#include "support/result.hpp"
#include "support/url.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zadodad::frontend_delivery {

// The fields, as a copy (tests and diagnostics).
struct DeliveryStateSnapshot {
  explicit DeliveryStateSnapshot(support::Url internal) : internal_url(std::move(internal)) {}
  support::Url internal_url;
  std::optional<support::Url> remote_entry;
  std::uint64_t generation = 0;
  bool attempt_started = false;
  bool remote_active = false;
  bool ready = false;
  bool reload_pending = false;
  bool watchdog_armed = false;
};

// A cloneable handle: copies share one state.
class FrontendDeliveryState {
 public:
  // `new`: fails with the key when the address is not the compiled-in interface.
  static support::Result<FrontendDeliveryState, std::string> create(const support::Url& internal_address);
  static support::Result<FrontendDeliveryState, std::string> create(std::string_view internal_address);

  // The compiled-in interface, or the selected release's start page with
  // any fragment. Locks only for a URL that is not internal.
  bool allows_navigation(const support::Url& url) const;
  bool allows_navigation(std::string_view url) const;

  // Starts the run's one remote attempt from the compiled-in page; the
  // internal URL takes the caller's fragment. Returns that internal URL.
  support::Result<support::Url, std::string> begin_remote_attempt(const support::Url& caller);
  // Selects the release start page (no fragment) with the carried fragment;
  // generation + 1. Returns the selected entry.
  support::Result<support::Url, std::string> select_remote(const support::Url& entry);
  // Forgets the selection; generation + 1. No precondition.
  void navigation_failed();
  // The watchdog's check: still the same generation, armed, not ready and
  // the entry matches. Then forgets the selection (generation + 1) and
  // returns the internal URL to go back to.
  std::optional<support::Url> begin_watchdog_recovery(const support::Url& url, std::uint64_t generation);
  // Puts back the release that was showing when the way back failed.
  void restore_remote_after_failed_recovery(const support::Url& remote);
  // The interface context for the current mode.
  support::Result<FrontendContext, std::string> context() const;

  // start_remote_watchdog's decision: the generation a new watchdog must
  // guard, or nullopt when nothing is armed.
  std::optional<std::uint64_t> arm_watchdog(const support::Url& url, bool from_page_load);
  // on_navigation_intent's decision for a reload of the showing release
  // page (`current`): the generation to guard, or nullopt.
  std::optional<std::uint64_t> note_reload(const support::Url& current);
  // frontend_ready's step: nothing for the compiled-in page, ready for the
  // selected release; the key for any other page.
  support::Result<void, std::string> mark_ready(const support::Url& caller);
  // recover_frontend's step: forgets the selection when the caller is the
  // selected release (generation + 1) and returns the internal URL.
  support::Result<support::Url, std::string> take_recovery(const support::Url& caller);

  // A copy of the fields; nullopt when the lock is poisoned.
  std::optional<DeliveryStateSnapshot> snapshot() const;

  // True when both handles share one state.
  bool shares_with(const FrontendDeliveryState& other) const { return shared_ == other.shared_; }

 private:
  struct Shared {
    explicit Shared(support::Url internal) : fields(std::move(internal)) {}
    mutable support::PoisonableMutex mutex;
    DeliveryStateSnapshot fields;
  };
  explicit FrontendDeliveryState(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  std::shared_ptr<Shared> shared_;

  friend struct DeliveryStateTestAccess;
};

// The entry matches `url`: both remote app URLs, same origin, same path
// (fragments not compared).
bool entry_matches(const std::optional<support::Url>& entry, const support::Url& url);

}  // namespace zadodad::frontend_delivery
