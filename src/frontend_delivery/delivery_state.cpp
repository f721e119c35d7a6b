#include "frontend_delivery/delivery_state.hpp"

namespace zadodad::frontend_delivery {

using support::fail;
using support::Result;
using support::Url;

namespace {

Result<Url, std::string> unavailable() { return fail(std::string(kDeliveryUnavailable)); }

// The same URL with another fragment (none when absent). A parsed
// fragment is already percent-encoded, so parsing it again keeps it as is.
std::optional<Url> with_fragment(const Url& url, const std::optional<std::string>& fragment) {
  std::string text = url.href(/*exclude_fragment=*/true);
  if (fragment) text += "#" + *fragment;
  return Url::parse(text);
}

void forget_selection(DeliveryStateSnapshot& s) {
  s.remote_active = false;
  s.remote_entry.reset();
  s.ready = false;
  s.reload_pending = false;
  s.watchdog_armed = false;
  ++s.generation;
}

}  // namespace

bool entry_matches(const std::optional<Url>& entry, const Url& url) {
  return entry && is_remote_app_url(url) && is_remote_app_url(*entry) && same_origin(url, *entry) &&
         url.path() == entry->path();
}

Result<FrontendDeliveryState, std::string> FrontendDeliveryState::create(const Url& internal_address) {
  if (!is_internal_frontend_url(internal_address)) return fail(std::string(kDeliveryUnavailable));
  return FrontendDeliveryState(std::make_shared<Shared>(internal_address));
}

Result<FrontendDeliveryState, std::string> FrontendDeliveryState::create(std::string_view internal_address) {
  auto url = Url::parse(internal_address);
  if (!url) return fail(std::string(kDeliveryUnavailable));
  return create(*url);
}

bool FrontendDeliveryState::allows_navigation(const Url& url) const {
  if (is_internal_frontend_url(url)) return true;
  std::optional<Url> entry;
  {
    auto guard = shared_->mutex.lock();
    if (!guard) return false;
    if (!shared_->fields.remote_active) return false;
    entry = shared_->fields.remote_entry;
  }
  return entry_matches(entry, url);
}

bool FrontendDeliveryState::allows_navigation(std::string_view url) const {
  auto parsed = Url::parse(url);
  return parsed && allows_navigation(*parsed);
}

Result<Url, std::string> FrontendDeliveryState::begin_remote_attempt(const Url& caller) {
  if (!is_internal_frontend_url(caller) || !fragment_rule_holds(caller.fragment())) return unavailable();
  auto guard = shared_->mutex.lock();
  if (!guard) return unavailable();
  auto& s = shared_->fields;
  if (s.attempt_started || s.remote_active || !same_origin(caller, s.internal_url)) return unavailable();
  auto carried = with_fragment(s.internal_url, caller.fragment());
  if (!carried) return unavailable();
  s.internal_url = *carried;
  s.attempt_started = true;
  return *carried;
}

Result<Url, std::string> FrontendDeliveryState::select_remote(const Url& entry) {
  if (entry.fragment() || !has_valid_remote_resource(entry)) return unavailable();
  auto guard = shared_->mutex.lock();
  if (!guard) return unavailable();
  auto& s = shared_->fields;
  if (!s.attempt_started || s.remote_active) return unavailable();
  auto candidate = with_fragment(entry, s.internal_url.fragment());
  if (!candidate || !is_remote_app_url(*candidate)) return unavailable();
  s.remote_active = true;
  s.remote_entry = *candidate;
  s.ready = false;
  s.reload_pending = true;
  s.watchdog_armed = false;
  ++s.generation;
  return *candidate;
}

void FrontendDeliveryState::navigation_failed() {
  auto guard = shared_->mutex.lock();
  if (!guard) return;
  forget_selection(shared_->fields);
}

std::optional<Url> FrontendDeliveryState::begin_watchdog_recovery(const Url& url, std::uint64_t generation) {
  auto guard = shared_->mutex.lock();
  if (!guard) return std::nullopt;
  auto& s = shared_->fields;
  if (!s.remote_active || !entry_matches(s.remote_entry, url) || s.ready || !s.watchdog_armed ||
      s.generation != generation) {
    return std::nullopt;
  }
  forget_selection(s);
  return s.internal_url;
}

void FrontendDeliveryState::restore_remote_after_failed_recovery(const Url& remote) {
  auto guard = shared_->mutex.lock();
  if (!guard) return;
  auto& s = shared_->fields;
  if (!s.attempt_started || s.remote_active) return;
  s.remote_active = true;
  s.remote_entry = remote;
  s.reload_pending = false;
}

Result<FrontendContext, std::string> FrontendDeliveryState::context() const {
  FrontendMode mode = FrontendMode::bundled;
  {
    auto guard = shared_->mutex.lock();
    if (!guard) return fail(std::string(kDeliveryUnavailable));
    if (shared_->fields.remote_active) mode = FrontendMode::remote;
  }
  return make_frontend_context(mode);
}

std::optional<std::uint64_t> FrontendDeliveryState::arm_watchdog(const Url& url, bool from_page_load) {
  auto guard = shared_->mutex.lock();
  if (!guard) return std::nullopt;
  auto& s = shared_->fields;
  // The compiled-in interface's own page loads never arm anything.
  if (!s.remote_active || !entry_matches(s.remote_entry, url)) return std::nullopt;
  if (!from_page_load) {
    if (s.ready || s.watchdog_armed) return std::nullopt;
    s.watchdog_armed = true;
    return ++s.generation;
  }
  if (s.reload_pending) {
    // The load the core asked for (or saw requested).
    s.reload_pending = false;
    if (s.watchdog_armed || s.ready) return std::nullopt;
    s.watchdog_armed = true;
    return ++s.generation;
  }
  // A load nobody announced: whatever was ready or watched is stale.
  s.ready = false;
  s.watchdog_armed = false;
  ++s.generation;
  s.watchdog_armed = true;
  return ++s.generation;
}

std::optional<std::uint64_t> FrontendDeliveryState::note_reload(const Url& current) {
  auto guard = shared_->mutex.lock();
  if (!guard) return std::nullopt;
  auto& s = shared_->fields;
  if (!s.remote_active || !entry_matches(s.remote_entry, current)) return std::nullopt;
  if (s.watchdog_armed && s.reload_pending) return std::nullopt;  // already being watched
  s.ready = false;
  s.reload_pending = true;
  s.watchdog_armed = true;
  s.generation += 2;
  return s.generation;
}

Result<void, std::string> FrontendDeliveryState::mark_ready(const Url& caller) {
  auto guard = shared_->mutex.lock();
  if (!guard) return fail(std::string(kDeliveryUnavailable));
  auto& s = shared_->fields;
  if (is_internal_frontend_url(caller) && same_origin(caller, s.internal_url)) return {};
  if (!s.remote_active || !entry_matches(s.remote_entry, caller)) return fail(std::string(kDeliveryUnavailable));
  s.ready = true;
  s.reload_pending = false;
  s.watchdog_armed = false;
  ++s.generation;
  return {};
}

Result<Url, std::string> FrontendDeliveryState::take_recovery(const Url& caller) {
  auto guard = shared_->mutex.lock();
  if (!guard) return unavailable();
  auto& s = shared_->fields;
  if (!s.remote_active || !entry_matches(s.remote_entry, caller)) return unavailable();
  forget_selection(s);
  return s.internal_url;
}

std::optional<DeliveryStateSnapshot> FrontendDeliveryState::snapshot() const {
  auto guard = shared_->mutex.lock();
  if (!guard) return std::nullopt;
  return shared_->fields;
}

}  // namespace zadodad::frontend_delivery
