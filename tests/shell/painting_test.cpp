// Whether the web process is asked to paint on the CPU.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "shell/painting.hpp"

namespace {

namespace fs = std::filesystem;
using zadodad::shell::has_gpu_render_node;
using zadodad::shell::paints_on_cpu;

TEST(WebPainting, CpuPaintingOnlyWhereGlIsSoftwareAndNothingWasChosen) {
  struct Case {
    const char* configured;
    const char* always_software;
    bool render_node;
    bool expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, true, false},                               // a GPU: WebKit's default
      {nullptr, nullptr, false, true},                               // no render node: software GL
      {nullptr, "1", true, true},                                    // software forced
      {nullptr, "true", true, true},   {nullptr, "0", true, false},  // forced off
      {nullptr, "false", true, false}, {nullptr, "", true, false},
      {nullptr, "0", false, true},   // still no render node
      {"0", nullptr, false, false},  // the user's own setting stands, either way
      {"1", nullptr, true, false},     {"", "1", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(paints_on_cpu(c.configured, c.always_software, c.render_node), c.expected)
        << (c.configured ? c.configured : "(unset)") << " / " << (c.always_software ? c.always_software : "(unset)")
        << " / " << c.render_node;
  }
}

TEST(WebPainting, ARenderNodeIsARenderDEntry) {
  const fs::path dri = fs::path(TEST_SCRATCH) / "painting-dri";
  fs::remove_all(dri);
  EXPECT_FALSE(has_gpu_render_node(dri));  // no folder at all
  fs::create_directories(dri / "by-path");
  std::ofstream(dri / "card0").put('\n');
  EXPECT_FALSE(has_gpu_render_node(dri));  // a display node alone
  std::ofstream(dri / "renderD128").put('\n');
  EXPECT_TRUE(has_gpu_render_node(dri));
  fs::remove_all(dri);
}

}  // namespace
