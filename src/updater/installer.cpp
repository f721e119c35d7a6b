/*
 * Adapts the linux_updater install functions to the Installer interface for one install layout;
 * without a layout every method refuses or does nothing. prepare copies the layout, version and
 * archive into a job run on the blocking pool, and activate swaps `current`, execs it, and on
 * return puts the previous link back.
 */
#include "updater/installer.hpp"

#include "updater/model.hpp"

namespace zadodad::updater {

std::optional<std::string> LinuxInstaller::refuse_reason() {
  if (!layout_) return std::string("this program does not run from an install that `current` names");
  return std::nullopt;
}

runtime::Awaitable<support::Result<PreparedRelease, std::string>> LinuxInstaller::prepare(std::string version,
                                                                                          std::string archive) {
  if (!layout_) co_return support::fail(std::string("not an install"));
  auto layout = *layout_;
  auto job = [layout, version = std::move(version), archive = std::move(archive)] {
    return linux_updater::prepare_release(layout, version, archive);
  };
  co_return co_await pool_.run(std::move(job));
}

void LinuxInstaller::discard(const PreparedRelease& release) {
  if (layout_) linux_updater::discard_release(*layout_, release);
}

std::string LinuxInstaller::activate(const PreparedRelease& release) {
  if (!layout_) return "not an install";
  auto previous = linux_updater::swap_current(*layout_, release);
  if (!previous.ok()) return previous.error();
  // exec_current returns only when execv failed; on success this process is already the new
  // release.
  std::string why = linux_updater::exec_current(*layout_);
  // Never the old path: the old program is still what `current` named before.
  (void)linux_updater::restore_current(*layout_, previous.value());
  return why;
}

}  // namespace zadodad::updater
