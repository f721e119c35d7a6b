#pragma once

// The update commands' bodies over their services, so tests can run them
// against a fake feed, a scripted worker and a recording installer.
//
// check_for_updates: blank key → notConfigured; the feed's update must carry
// signed metadata naming its version and artefact signature; the reply
// carries the descriptor's signed time.
//
// install_app_update (one at a time): blank key → notConfigured; check again;
// the offered version must be the expected one and its metadata verify; the
// program must be able to replace itself (a build tree cannot; refused
// before any download); download and verify the artefact; prepare it on
// disk; take the worker's maintenance side (busy: the prepared tree is
// removed and the worker was never touched); stop the worker; swap and
// re-execute. A failed activation gives maintenance back.

#include "runtime/asio.hpp"
#include "runtime/semaphore.hpp"
#include "sidecar/manager.hpp"
#include "support/result.hpp"
#include "updater/linux/feed_updater.hpp"
#include "updater/installer.hpp"
#include "updater/model.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zadodad::updater {

using UpdaterFactory = std::function<support::Result<linux_updater::FeedUpdater, std::string>()>;

struct UpdateServices {
  std::string public_key;
  UpdaterFactory make_updater;
  // The process-wide installation permit (one).
  std::shared_ptr<runtime::Semaphore> install_permit;
  std::optional<sidecar::SidecarManager> sidecar;
  std::shared_ptr<Installer> installer;
};

// The one permit of this process.
std::shared_ptr<runtime::Semaphore> process_install_permit();

// RFC 3339 of a signed time, or nothing past year 9999.
std::optional<std::string> format_published_at(std::int64_t signed_timestamp);

runtime::Awaitable<support::Result<std::optional<UpdateAvailable>, std::string>> check_for_updates(
    UpdateServices services);

// Succeeds only where the installer's activation returns (never in the
// application: the process becomes the new release).
runtime::Awaitable<support::Result<void, std::string>> install_app_update(UpdateServices services,
                                                                          std::string expected_version);

}  // namespace zadodad::updater
