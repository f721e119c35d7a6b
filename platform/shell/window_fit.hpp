// The size a window opens at: its configured size where that fits the
// monitor's work area, else as much of it as fits, so that no part of a new
// window lies off screen on a small monitor.
#pragma once

#include <algorithm>
#include <optional>

namespace zadodad::shell {

struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

// Each side is clamped on its own to the work area, but never below the
// window's minimum (the minimum wins on a monitor smaller than it). An
// unknown work area (a side of 0 or less) leaves that side as configured.
inline WindowSize fit_to_work_area(WindowSize wanted, std::optional<int> min_width, std::optional<int> min_height,
                                   WindowSize work_area) {
  auto fit = [](int side, std::optional<int> minimum, int available) {
    if (available <= 0 || side <= available) return side;
    return std::max(available, minimum.value_or(0));
  };
  return {fit(wanted.width, min_width, work_area.width), fit(wanted.height, min_height, work_area.height)};
}

}  // namespace zadodad::shell
