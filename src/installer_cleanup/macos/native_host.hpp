#pragma once

// The macOS clean-up host: finds the installer image (discover), checks it
// again before every irreversible step (validate, pending_is_current),
// talks to the user (confirm, explain_installation) and acts (eject,
// trash). Every check compares identities, not paths alone, so nothing is
// ejected or moved unless it is still the very file, volume and
// application that were found and confirmed.
//
// It is built and tested on every platform, over temporary trees and
// recorded tool outputs; the Linux application never registers it and runs
// the clean-up over make_ineligible_host (run.hpp), which finds nothing.

#include "host_tools/tool_runner.hpp"
#include "installer_cleanup/macos/host_facts.hpp"
#include "installer_cleanup/run.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zadodad::installer_cleanup::macos {

// A message dialog as the shell shows it: the first button is the OK
// button, a second one the Cancel button.
struct MessageDialog {
  std::string title;
  std::string message;
  std::vector<std::string> buttons;
};

// How a dialog ended: the pressed button's label, or a plain answer.
struct DialogAnswer {
  enum class Kind { label, ok, cancel, yes, no, closed };
  Kind kind = Kind::closed;
  std::string label;
};

// Shows a dialog on the main thread and waits for it on the calling one.
class DialogHost {
 public:
  virtual ~DialogHost() = default;
  virtual DialogAnswer show(const MessageDialog& dialog) = 0;
};

// The answer of the confirmation dialog as the run's choice.
Confirmation confirmation_for(const InstallerCleanupCopy& copy, const DialogAnswer& answer);

// What the host reaches of the system.
struct NativeSeams {
  host_tools::ToolRunner* runner = nullptr;
  ExecutablePath executable;
  std::filesystem::path applications = "/Applications";
  std::filesystem::path volumes = "/Volumes";
  DialogHost* dialogs = nullptr;
};

// The script given to osascript that moves the image to the Trash after
// comparing the file, reached by reference, with the expected identity.
const std::string& move_script();

class NativeHost final : public CleanupHost {
 public:
  NativeHost(NativeSeams seams, std::filesystem::path home, std::uint32_t uid)
      : seams_(std::move(seams)), home_(std::move(home)), uid_(uid) {}

  support::Result<Discovery, std::string> discover() override;
  support::Result<bool, std::string> pending_is_current(const Artifact& pending) override;
  Outcome validate(const Artifact& artifact, const Candidate* candidate) override;
  Confirmation confirm(const InstallerCleanupCopy& copy) override;
  void explain_installation(const InstallerCleanupCopy& copy) override;
  Outcome eject(const Candidate& candidate) override;
  Outcome trash(const Artifact& artifact) override;

 private:
  NativeSeams seams_;
  std::filesystem::path home_;
  std::uint32_t uid_;
};

}  // namespace zadodad::installer_cleanup::macos
