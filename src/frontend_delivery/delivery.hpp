#pragma once

// Moving the window, once per run, to the release of the interface that the
// remote origin publishes on its stable channel, and back to the compiled-in
// interface when that release does not report ready within 8 seconds or
// gives up by itself.
//
// The command bodies and the two window hooks take their ports and state as
// arguments, so the command router and the main window can call them:
//
//   prepare_frontend      a task of the runtime (window reads and the
//                         navigation hop to the main thread)
//   frontend_ready, recover_frontend, get_frontend_context
//                         synchronous, on the main thread
//   on_navigation_intent  the navigation filter (main thread), for allowed
//                         targets that are not the compiled-in interface
//   start_remote_watchdog the page-load hook (main thread) for a page that
//                         started loading, and prepare_frontend
//
// Every failure reaches the interface as "frontend.delivery.unavailable".

#include "frontend_delivery/contract.hpp"
#include "frontend_delivery/delivery_state.hpp"
#include "frontend_delivery/diagnostic.hpp"
#include "frontend_delivery/manifest.hpp"
#include "http/client.hpp"
#include "runtime/asio.hpp"
#include "runtime/clock.hpp"
#include "runtime/main_thread.hpp"
#include "support/result.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zadodad::frontend_delivery {

inline constexpr std::chrono::milliseconds kReadinessTimeout{8000};

// The readiness time of this build: kReadinessTimeout, except that a build
// with the test doors takes ZADODAD_TEST_READINESS_SECONDS when it is a whole
// number of seconds from that time up to 600, so that end-to-end runs on a
// busy machine are not sent back to the compiled-in page while a release
// still starts. It only ever lengthens the time; a release build never reads it.
runtime::Duration readiness_timeout_for_this_build();

// The window a command acts on. Main thread only.
class FrontendWindow {
 public:
  virtual ~FrontendWindow() = default;
  // The current page address; nullopt when it cannot be read.
  virtual std::optional<std::string> current_url() = 0;
  // Hands a load of `url` to the window and returns at once; false when the
  // request cannot be delivered.
  virtual bool navigate(const std::string& url) = 0;
};

// What the task side needs: where tasks start, the clock they sleep on, the
// hop to the main thread, the HTTP client, and the registered delivery
// state (looked up at each use; null when none is registered).
struct DeliveryServices {
  std::function<void(runtime::Awaitable<void>)> spawn;
  std::shared_ptr<runtime::Clock> clock;
  runtime::MainThreadPort* main_thread = nullptr;
  std::shared_ptr<http::HttpClient> http;
  std::function<std::optional<FrontendDeliveryState>()> registered_state;
  // How long a release has to report ready; the application sets
  // readiness_timeout_for_this_build(), tests their own.
  runtime::Duration readiness_timeout = kReadinessTimeout;
  std::chrono::milliseconds manifest_timeout = kManifestTimeout;
};

// --- Commands ---------------------------------------------------------------

support::Result<FrontendContext, std::string> get_frontend_context(const FrontendDeliveryState& state,
                                                                   FrontendWindow& window);
support::Result<void, std::string> frontend_ready(FrontendDeliveryState& state, FrontendWindow& window);
support::Result<void, std::string> recover_frontend(FrontendDeliveryState& state, FrontendWindow& window);
// The run's one remote attempt, from the compiled-in page: fetch and check
// the manifest, select the release, navigate there, arm the watchdog.
// Replies with the context in mode "remote".
runtime::Awaitable<support::Result<FrontendContext, std::string>> prepare_frontend(
    std::shared_ptr<const DeliveryServices> services, FrontendDeliveryState state,
    std::shared_ptr<FrontendWindow> window);

// --- Hooks of the main window ------------------------------------------------

// A navigation the filter allowed whose target is not the compiled-in
// interface: a reload of the showing release page arms a watchdog.
void on_navigation_intent(const std::shared_ptr<const DeliveryServices>& services,
                          const std::shared_ptr<FrontendWindow>& window, const std::string& target);
// A page of the window started loading (from_page_load true), or
// prepare_frontend navigated to the release (false).
void start_remote_watchdog(const std::shared_ptr<const DeliveryServices>& services,
                           const std::shared_ptr<FrontendWindow>& window, const std::string& url, bool from_page_load);

// The watchdog task: sleeps the readiness time-out, then returns the window
// to the compiled-in interface unless something advanced the generation.
runtime::Awaitable<void> spawn_readiness_watchdog(std::shared_ptr<const DeliveryServices> services,
                                                  std::shared_ptr<FrontendWindow> window, support::Url url,
                                                  std::uint64_t generation);

}  // namespace zadodad::frontend_delivery
