// The size a window opens at on a given work area.
#include <gtest/gtest.h>

#include "shell/window_fit.hpp"

namespace {

using zadodad::shell::fit_to_work_area;
using zadodad::shell::WindowSize;

TEST(WindowFit, KeepsTheConfiguredSizeWhereItFitsAndClampsWhereItDoesNot) {
  struct Case {
    WindowSize area;
    WindowSize expected;
  };
  // The main window: 1440 by 900, at least 390 by 640.
  const Case cases[] = {
      {{1920, 1080}, {1440, 900}},  // fits
      {{1440, 900}, {1440, 900}},   // fits exactly
      {{1280, 800}, {1280, 800}},   // both sides clamped
      {{1280, 1024}, {1280, 900}},  // only the width
      {{1600, 850}, {1440, 850}},   // only the height
      {{300, 500}, {390, 640}},     // smaller than the minimum: the minimum
      {{0, 0}, {1440, 900}},        // no monitor known
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit_to_work_area({1440, 900}, 390, 640, c.area), c.expected) << c.area.width << "x" << c.area.height;
  }
  EXPECT_EQ(fit_to_work_area({1440, 900}, std::nullopt, std::nullopt, {300, 500}), (WindowSize{300, 500}));
}

}  // namespace
