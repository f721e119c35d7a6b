// How the web process paints its layers. WebKit paints them through GL by
// default; where GL is only Mesa's software rasteriser (no GPU render node,
// or software forced), that path emulates a GPU on the CPU: it roughly
// doubles the web process's compositing memory and slows every frame. WebKit's
// own CPU painting is then both leaner and faster. Free of GTK.
#pragma once

#include <filesystem>

namespace zadodad::shell {

// The variable WebKit reads in the web process to paint on the CPU.
inline constexpr const char* kCpuPaintingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// Whether to ask for CPU painting: never when the variable is already set
// (whatever its value, the user's choice stands); otherwise when software GL
// is forced (LIBGL_ALWAYS_SOFTWARE set to anything but "", "0" or "false") or
// no GPU render node exists.
bool paints_on_cpu(const char* configured, const char* always_software, bool has_render_node);

// True when `dri` (normally /dev/dri) holds a render node ("renderD…").
bool has_gpu_render_node(const std::filesystem::path& dri);

// Applies the choice to this process's environment, which the web process
// inherits. Call first thing in main, before any other thread exists.
void choose_web_painting();

}  // namespace zadodad::shell
