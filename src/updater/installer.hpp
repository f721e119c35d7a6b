#pragma once

// The installation seam of `install_app_update`: whether this process may
// replace itself, the preparation of a verified artefact, and the swap and
// re-execution. LinuxInstaller is the real one (src/updater/linux/install.hpp);
// tests hand the commands a recording one.

#include "runtime/asio.hpp"
#include "runtime/blocking_pool.hpp"
#include "support/result.hpp"
#include "updater/linux/install.hpp"

#include <memory>
#include <optional>
#include <string>

namespace zadodad::updater {

using linux_updater::PreparedRelease;

class Installer {
 public:
  virtual ~Installer() = default;
  // Nothing when the running program can be replaced; otherwise why not.
  virtual std::optional<std::string> refuse_reason() = 0;
  // Unpacks, flushes and names the release (no worker involved).
  virtual runtime::Awaitable<support::Result<PreparedRelease, std::string>> prepare(std::string version,
                                                                                    std::string archive) = 0;
  // Removes a prepared release again.
  virtual void discard(const PreparedRelease& release) = 0;
  // Swaps `current` and becomes the new release; returns only on failure,
  // with `current` put back.
  virtual std::string activate(const PreparedRelease& release) = 0;
};

class LinuxInstaller final : public Installer {
 public:
  // The layout of the running program (nothing: a build tree or a copy
  // that `current` does not name; every installation is then refused).
  LinuxInstaller(runtime::BlockingPool& pool, std::optional<linux_updater::InstallLayout> layout)
      : pool_(pool), layout_(std::move(layout)) {}

  std::optional<std::string> refuse_reason() override;
  runtime::Awaitable<support::Result<PreparedRelease, std::string>> prepare(std::string version,
                                                                            std::string archive) override;
  void discard(const PreparedRelease& release) override;
  std::string activate(const PreparedRelease& release) override;

 private:
  runtime::BlockingPool& pool_;
  std::optional<linux_updater::InstallLayout> layout_;
};

}  // namespace zadodad::updater
