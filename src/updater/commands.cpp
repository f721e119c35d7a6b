#include "updater/commands.hpp"

#include "current_release/update_envelope.hpp"
#include "support/time.hpp"
#include "updater/policy.hpp"
#include "updater/service.hpp"

namespace zadodad::updater {

namespace {

using support::fail;

std::string key(std::string_view k) { return std::string(k); }

support::Result<linux_updater::FeedUpdater, std::string> make_updater(const UpdateServices& services) {
  if (!services.make_updater) return fail(key(kUnavailable));
  return services.make_updater();
}

}  // namespace

std::shared_ptr<runtime::Semaphore> process_install_permit() {
  static const auto permit = std::make_shared<runtime::Semaphore>(1);
  return permit;
}

std::optional<std::string> format_published_at(std::int64_t signed_timestamp) {
  return support::format_rfc3339_seconds(support::UtcTime::from_seconds(signed_timestamp));
}

runtime::Awaitable<support::Result<std::optional<UpdateAvailable>, std::string>> check_for_updates(
    UpdateServices services) {
  if (is_blank_key(services.public_key)) co_return fail(key(kNotConfigured));
  auto updater = make_updater(services);
  if (!updater.ok()) co_return fail(key(kUnavailable));
  auto checked = co_await updater->check();
  if (!checked.ok()) co_return fail(key(kUnavailable));
  if (!checked.value()) co_return std::optional<UpdateAvailable>();
  const auto& update = *checked.value();
  auto verified =
      current_release::verify_update_metadata(update.feed, services.public_key, update.version, update.signature);
  if (!verified.ok()) co_return fail(key(kUnavailable));
  auto published = format_published_at(verified->signed_timestamp);
  if (!published) co_return fail(key(kUnavailable));
  co_return std::optional<UpdateAvailable>(UpdateAvailable{update.version, update.notes, std::move(published)});
}

runtime::Awaitable<support::Result<void, std::string>> install_app_update(UpdateServices services,
                                                                          std::string expected_version) {
  if (!services.install_permit) co_return fail(key(kInstallFailed));
  auto permit = services.install_permit->try_acquire();
  if (!permit) co_return fail(key(kInstallFailed));
  if (is_blank_key(services.public_key)) co_return fail(key(kNotConfigured));

  std::optional<linux_updater::Update> update;
  {
    auto updater = make_updater(services);
    if (!updater.ok()) co_return fail(key(kUnavailable));
    auto checked = co_await updater->check();
    if (!checked.ok()) co_return fail(key(kUnavailable));
    if (!checked.value()) co_return fail(key(kNoUpdate));
    update = std::move(*checked.value());
  }
  if (update->version != expected_version ||
      !signed_release_timestamp(update->feed, update->signature, services.public_key, update->version)) {
    co_return fail(key(kUnavailable));
  }
  // A program that does not run from an install cannot replace itself; say
  // so before anything is downloaded.
  if (!services.installer || services.installer->refuse_reason()) co_return fail(key(kInstallFailed));

  std::optional<PreparedRelease> prepared;
  {
    auto updater = make_updater(services);
    if (!updater.ok()) co_return fail(key(kInstallFailed));
    auto bytes = co_await updater->download(*update);
    if (!bytes.ok()) co_return fail(key(kInstallFailed));
    // Unpacked as soon as it verifies, while the worker still runs: a bad
    // archive or a full disk fails here with the worker untouched.
    auto ready = co_await services.installer->prepare(update->version, std::move(bytes).value());
    if (!ready.ok()) co_return fail(key(kInstallFailed));
    prepared = std::move(ready).value();
  }

  if (!services.sidecar) {
    services.installer->discard(*prepared);
    co_return fail(key(kInstallFailed));
  }
  auto guard = co_await services.sidecar->acquire_maintenance();
  if (!guard.ok()) {
    services.installer->discard(*prepared);
    co_return fail(std::string(guard.error().key()));
  }
  co_await services.sidecar->shutdown();
  std::string why = services.installer->activate(*prepared);
  if (!why.empty()) co_return fail(key(kInstallFailed));
  // Only a test's installer comes back after activating.
  co_return support::Result<void, std::string>{};
}

}  // namespace zadodad::updater
