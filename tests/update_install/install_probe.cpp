// Runs the real installer on an install tree and can kill itself at any step:
//
//   update_install_probe <root> <running version> <archive> <version> [<kill at step n> | <kill at step name>]
//
// Without a kill it prepares the release, swaps `current` and becomes
// <root>/current/bin/zadodad, as the application does after an update.
// ZADODAD_PROBE_STEPS, when set, names a file that receives the number of
// steps taken just before the exec (so a test can pick kill points).

#include "updater/linux/install.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

using namespace zadodad::updater::linux_updater;

int main(int argc, char** argv) {
  if (argc < 5) {
    std::cerr << "usage: update_install_probe root running-version archive version [kill-at]\n";
    return 2;
  }
  const std::filesystem::path root = argv[1];
  const std::string running = argv[2];
  std::ifstream in(argv[3], std::ios::binary);
  std::stringstream archive;
  archive << in.rdbuf();
  const std::string version = argv[4];
  const std::string kill_at = argc > 5 ? argv[5] : "";
  long kill_index = -1;
  if (!kill_at.empty() && kill_at.find_first_not_of("0123456789") == std::string::npos) {
    kill_index = std::stol(kill_at);
  }

  long steps = 0;
  InstallOptions options;
  options.on_step = [&](std::string_view step) {
    ++steps;
    if (steps == kill_index || step == kill_at) std::raise(SIGKILL);
  };

  const InstallLayout layout{root, root / "versions" / running};
  auto prepared = prepare_release(layout, version, archive.str(), options);
  if (!prepared.ok()) {
    std::cerr << "prepare: " << prepared.error() << "\n";
    return 3;
  }
  auto swapped = swap_current(layout, prepared.value(), options);
  if (!swapped.ok()) {
    std::cerr << "swap: " << swapped.error() << "\n";
    return 4;
  }
  options.on_step("before-exec");
  if (const char* file = std::getenv("ZADODAD_PROBE_STEPS")) {
    std::ofstream(file) << steps;
  }
  std::cerr << exec_current(layout) << "\n";
  (void)restore_current(layout, swapped.value());
  return 5;
}
