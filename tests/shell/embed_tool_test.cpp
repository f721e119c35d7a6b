#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "shell/assets.hpp"

namespace zadodad::shell::fixture {
const AssetTable& fixture_assets();
}

namespace {

namespace fs = std::filesystem;

// The window size a Brotli stream declares in its first bits.
int brotli_window_bits(const unsigned char* data) {
  unsigned bits = data[0] | (data[1] << 8);
  if ((bits & 1) == 0) return 16;
  unsigned n = (bits >> 1) & 7;
  if (n != 0) return 17 + static_cast<int>(n);
  unsigned m = (bits >> 4) & 7;
  return m == 0 ? 17 : 8 + static_cast<int>(m);
}

struct ToolRun {
  int status;
  std::string output;
};

ToolRun run_tool(const fs::path& dist, const fs::path& out_dir) {
  fs::create_directories(out_dir);
  std::string command = std::string("'") + EMBED_TOOL + "' '" + dist.string() + "' '" + (out_dir / "t.cpp").string() +
                        "' '" + (out_dir / "t.bin").string() + "' test_ns table_fn 2>&1";
  ToolRun run{0, ""};
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[512];
  while (pipe != nullptr && fgets(buffer, sizeof buffer, pipe) != nullptr) run.output += buffer;
  run.status = pipe != nullptr ? pclose(pipe) : -1;
  return run;
}

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

TEST(EmbeddedTable, HoldsEveryDistFileSortedAsTwentyTwoBitBrotli) {
  const auto& table = zadodad::shell::fixture::fixture_assets();
  std::set<std::string> on_disk;
  for (const auto& entry : fs::recursive_directory_iterator(FIXTURE_DIST)) {
    if (entry.is_regular_file()) on_disk.insert("/" + fs::relative(entry.path(), FIXTURE_DIST).generic_string());
  }
  std::set<std::string> keys;
  std::string previous;
  for (const auto& asset : table.assets) {
    SCOPED_TRACE(std::string(asset.key));
    EXPECT_LT(previous, std::string(asset.key));
    previous = std::string(asset.key);
    keys.insert(std::string(asset.key));
    ASSERT_GE(asset.size, 2u);
    EXPECT_EQ(brotli_window_bits(asset.data), 22);
    EXPECT_TRUE(zadodad::shell::brotli_decode(asset.data, asset.size).has_value());
  }
  EXPECT_EQ(keys, on_disk);
  EXPECT_TRUE(table.script_hashes.empty());
}

TEST(EmbedTool, RefusesDistFoldersItCannotServe) {
  const fs::path scratch = fs::path(TEST_SCRATCH) / "embed";
  fs::remove_all(scratch);

  struct Case {
    const char* name;
    std::string index;   // empty: no index.html
    std::string script;  // /assets/main-11111111.js
    const char* expected_in_output;
  };
  const Case cases[] = {
      {"missing-import", "<script type=\"module\" src=\"/assets/main-11111111.js\"></script>",
       "import \"/assets/chunk-22222222.js\";", "/assets/chunk-22222222.js"},
      {"missing-preload", "<link rel=\"modulepreload\" href=\"/assets/gone-33333333.js\">", "",
       "/assets/gone-33333333.js"},
      {"no-index", "", "export {};", "has no index.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path dist = scratch / c.name / "dist";
    fs::create_directories(dist / "assets");
    if (!c.index.empty()) write(dist / "index.html", c.index);
    if (!c.script.empty()) write(dist / "assets/main-11111111.js", c.script);
    ToolRun run = run_tool(dist, scratch / c.name / "out");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find(c.expected_in_output), std::string::npos) << run.output;
  }

  // References built at run time from a bare prefix are not file names.
  fs::path dist = scratch / "prefix-only" / "dist";
  write(dist / "index.html", "<script type=\"module\" src=\"/assets/main-11111111.js\"></script>");
  write(dist / "assets/main-11111111.js", "const base = \"/assets/\"; export const url = base + name;");
  ToolRun run = run_tool(dist, scratch / "prefix-only" / "out");
  EXPECT_EQ(run.status, 0) << run.output;
}

}  // namespace
