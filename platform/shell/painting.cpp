#include "shell/painting.hpp"

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace zadodad::shell {

bool paints_on_cpu(const char* configured, const char* always_software, bool has_render_node) {
  if (configured != nullptr) return false;
  if (always_software != nullptr) {
    const std::string_view value(always_software);
    if (!value.empty() && value != "0" && value != "false") return true;
  }
  return !has_render_node;
}

bool has_gpu_render_node(const std::filesystem::path& dri) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().rfind("renderD", 0) == 0) return true;
  }
  return false;
}

void choose_web_painting() {
  if (paints_on_cpu(std::getenv(kCpuPaintingVariable), std::getenv("LIBGL_ALWAYS_SOFTWARE"),
                    has_gpu_render_node("/dev/dri"))) {
    ::setenv(kCpuPaintingVariable, "1", 0);
  }
}

}  // namespace zadodad::shell
