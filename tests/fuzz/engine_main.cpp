// The libFuzzer entry of one target program: the build names the target
// (ZADODAD_FUZZ_TARGET_NAME) among those linked in.

#include "fuzz/fuzz_target.hpp"

#include <cstring>

namespace {

zadodad::fuzz::TargetFunction chosen() {
  static const zadodad::fuzz::TargetFunction run = [] {
    for (const auto& target : zadodad::fuzz::targets()) {
      if (std::strcmp(target.name, ZADODAD_FUZZ_TARGET_NAME) == 0) return target.run;
    }
    std::fprintf(stderr, "no fuzz target named %s\n", ZADODAD_FUZZ_TARGET_NAME);
    std::abort();
  }();
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  chosen()(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
