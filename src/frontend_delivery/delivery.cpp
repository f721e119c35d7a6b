#include "frontend_delivery/delivery.hpp"

#include "runtime/offload.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace zadodad::frontend_delivery {

using support::fail;
using support::Result;
using support::Url;

namespace {

std::string key() { return std::string(kDeliveryUnavailable); }

std::optional<Url> parse_current(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return Url::parse(*text);
}

// A page that may call the delivery commands at all.
bool is_trusted_page(const FrontendDeliveryState& state, const Url& url) {
  return (is_internal_frontend_url(url) || is_remote_app_url(url)) && state.allows_navigation(url);
}

runtime::Awaitable<std::optional<Url>> read_window_url(std::shared_ptr<const DeliveryServices> services,
                                                       std::shared_ptr<FrontendWindow> window) {
  if (services->main_thread == nullptr) co_return std::nullopt;
  std::optional<std::string> text;
  try {
    auto job = [window] { return window->current_url(); };
    text = co_await runtime::run_on_main(*services->main_thread, std::move(job));
  } catch (const runtime::OffloadStopped&) {
    co_return std::nullopt;  // the main thread has gone: nothing can be read
  }
  co_return parse_current(text);
}

runtime::Awaitable<bool> navigate_window(std::shared_ptr<const DeliveryServices> services,
                                         std::shared_ptr<FrontendWindow> window, std::string url) {
  if (services->main_thread == nullptr) co_return false;
  try {
    auto job = [window, url] { return window->navigate(url); };
    co_return co_await runtime::run_on_main(*services->main_thread, std::move(job));
  } catch (const runtime::OffloadStopped&) {
    co_return false;
  }
}

void arm(const std::shared_ptr<const DeliveryServices>& services, const std::shared_ptr<FrontendWindow>& window,
         const Url& url, std::uint64_t generation) {
  services->spawn(spawn_readiness_watchdog(services, window, url, generation));
}

}  // namespace

runtime::Duration readiness_timeout_for_this_build() {
#ifdef ZADODAD_TEST_DOORS
  if (const char* door = std::getenv("ZADODAD_TEST_READINESS_SECONDS"); door != nullptr) {
    const std::string_view text(door);
    unsigned seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    const std::chrono::seconds asked{seconds};
    if (error == std::errc() && end == text.data() + text.size() && asked >= kReadinessTimeout &&
        asked <= std::chrono::seconds(600)) {
      return asked;
    }
  }
#endif
  return kReadinessTimeout;
}

Result<FrontendContext, std::string> get_frontend_context(const FrontendDeliveryState& state, FrontendWindow& window) {
  auto url = parse_current(window.current_url());
  if (!url || !is_trusted_page(state, *url)) return fail(key());
  return state.context();
}

Result<void, std::string> frontend_ready(FrontendDeliveryState& state, FrontendWindow& window) {
  auto url = parse_current(window.current_url());
  if (!url || !is_trusted_page(state, *url)) return fail(key());
  if (auto marked = state.mark_ready(*url); !marked.ok()) return marked;
  auto context = state.context();
  if (!context.ok()) return fail(key());
  log_delivery_diagnostic(DiagnosticStage::ready, context->mode, std::nullopt, url);
  return {};
}

Result<void, std::string> recover_frontend(FrontendDeliveryState& state, FrontendWindow& window) {
  auto url = parse_current(window.current_url());
  if (!url) return fail(key());
  auto internal = state.take_recovery(*url);
  if (!internal.ok()) return fail(key());
  log_delivery_diagnostic(DiagnosticStage::fallback, FrontendMode::bundled, DiagnosticReason::startup_failure, url);
  if (window.navigate(internal->href())) return {};
  state.restore_remote_after_failed_recovery(*url);
  log_delivery_diagnostic(DiagnosticStage::fallback, FrontendMode::remote, DiagnosticReason::navigation, url);
  return fail(key());
}

runtime::Awaitable<Result<FrontendContext, std::string>> prepare_frontend(
    std::shared_ptr<const DeliveryServices> services, FrontendDeliveryState state,
    std::shared_ptr<FrontendWindow> window) {
  auto current = co_await read_window_url(services, window);
  if (!current || !is_trusted_page(state, *current)) co_return fail(key());
  // A call from a release page, a second call and a call after any earlier
  // attempt all end here, silently.
  auto internal = state.begin_remote_attempt(*current);
  if (!internal.ok()) co_return fail(key());

  Result<Url, std::string> entry = fail(key());
  if (services->http) entry = co_await fetch_frontend_entrypoint(*services->http, services->manifest_timeout);
  if (!entry.ok()) {
    log_delivery_diagnostic(DiagnosticStage::fallback, FrontendMode::bundled, DiagnosticReason::manifest_unavailable,
                            std::nullopt);
    co_return fail(key());
  }

  // The window must still show the compiled-in interface.
  auto again = co_await read_window_url(services, window);
  if (!again || !same_origin(*again, internal.value())) {
    log_delivery_diagnostic(DiagnosticStage::fallback, FrontendMode::bundled, DiagnosticReason::startup_failure,
                            entry.value());
    co_return fail(key());
  }

  auto selected = state.select_remote(entry.value());
  if (!selected.ok()) {
    log_delivery_diagnostic(DiagnosticStage::fallback, FrontendMode::bundled, DiagnosticReason::startup_failure,
                            std::nullopt);
    co_return fail(key());
  }
  log_delivery_diagnostic(DiagnosticStage::remote_selected, FrontendMode::remote, std::nullopt, selected.value());

  const std::string target = selected->href();
  if (!co_await navigate_window(services, window, target)) {
    state.navigation_failed();
    log_delivery_diagnostic(DiagnosticStage::fallback, FrontendMode::bundled, DiagnosticReason::navigation,
                            selected.value());
    co_return fail(key());
  }
  start_remote_watchdog(services, window, target, /*from_page_load=*/false);
  co_return state.context();
}

void on_navigation_intent(const std::shared_ptr<const DeliveryServices>& services,
                          const std::shared_ptr<FrontendWindow>& window, const std::string& target) {
  auto current = parse_current(window->current_url());
  if (!current) return;
  auto state = services->registered_state ? services->registered_state() : std::nullopt;
  if (!state) return;
  // Only a reload of the page that is showing concerns the watchdog.
  auto next = Url::parse(target);
  if (!next || !is_remote_app_url(*current) || !is_remote_app_url(*next) || !same_origin(*current, *next) ||
      current->path() != next->path() || current->fragment() != next->fragment()) {
    return;
  }
  auto generation = state->note_reload(*current);
  if (!generation) return;
  arm(services, window, *next, *generation);
}

void start_remote_watchdog(const std::shared_ptr<const DeliveryServices>& services,
                           const std::shared_ptr<FrontendWindow>& window, const std::string& url, bool from_page_load) {
  auto state = services->registered_state ? services->registered_state() : std::nullopt;
  if (!state) return;
  auto parsed = Url::parse(url);
  if (!parsed) return;
  auto generation = state->arm_watchdog(*parsed, from_page_load);
  if (!generation) return;
  arm(services, window, *parsed, *generation);
}

runtime::Awaitable<void> spawn_readiness_watchdog(std::shared_ptr<const DeliveryServices> services,
                                                  std::shared_ptr<FrontendWindow> window, Url url,
                                                  std::uint64_t generation) {
  auto clock = services->clock ? services->clock : runtime::steady_clock();
  co_await clock->sleep_for(services->readiness_timeout);
  auto state = services->registered_state ? services->registered_state() : std::nullopt;
  if (!state) co_return;
  // None: the release became ready, a later arming or any other change
  // advanced the generation, or the entry no longer matches.
  auto back = state->begin_watchdog_recovery(url, generation);
  if (!back) co_return;
  log_delivery_diagnostic(DiagnosticStage::fallback, FrontendMode::bundled, DiagnosticReason::watchdog_timeout, url);
  if (!co_await navigate_window(services, window, back->href())) {
    state->restore_remote_after_failed_recovery(url);
    log_delivery_diagnostic(DiagnosticStage::fallback, FrontendMode::remote, DiagnosticReason::navigation, url);
  }
}

}  // namespace zadodad::frontend_delivery
