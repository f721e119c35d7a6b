#include "shell/opener.hpp"

#include <gio/gio.h>

namespace zadodad::shell {

namespace {

std::optional<std::string> launch(const char* uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri, nullptr, &error)) return std::nullopt;
  std::string reason = error != nullptr && error->message != nullptr ? error->message : "no application opens it";
  if (error != nullptr) g_error_free(error);
  return reason;
}

}  // namespace

std::optional<std::string> DesktopOpener::open_url(const std::string& url) {
  // The desktop decides by the scheme; a text without one is no address.
  char* scheme = g_uri_parse_scheme(url.c_str());
  if (scheme == nullptr) return std::string("not an absolute address");
  g_free(scheme);
  return launch(url.c_str());
}

std::optional<std::string> DesktopOpener::open_folder(const std::filesystem::path& folder) {
  std::error_code error;
  if (!folder.is_absolute() || !std::filesystem::is_directory(folder, error)) {
    return std::string("not an existing folder");
  }
  GError* failure = nullptr;
  char* uri = g_filename_to_uri(folder.c_str(), nullptr, &failure);
  if (uri == nullptr) {
    std::string reason = failure != nullptr ? failure->message : "the folder has no address";
    if (failure != nullptr) g_error_free(failure);
    return reason;
  }
  std::optional<std::string> result = launch(uri);
  g_free(uri);
  return result;
}

}  // namespace zadodad::shell
