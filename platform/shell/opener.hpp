// Hands an address or a folder to the desktop's default handler, without
// naming an application. Free of GTK; the shell's own opener uses GIO.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zadodad::shell {

class Opener {
 public:
  virtual ~Opener() = default;
  // nullopt when the desktop took the address; otherwise why it did not.
  virtual std::optional<std::string> open_url(const std::string& url) = 0;
  // The folder must exist; it opens in the file manager.
  virtual std::optional<std::string> open_folder(const std::filesystem::path& folder) = 0;
};

// The desktop's default handlers (g_app_info_launch_default_for_uri).
class DesktopOpener final : public Opener {
 public:
  std::optional<std::string> open_url(const std::string& url) override;
  std::optional<std::string> open_folder(const std::filesystem::path& folder) override;
};

}  // namespace zadodad::shell
