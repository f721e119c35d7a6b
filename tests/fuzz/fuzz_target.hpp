#pragma once

// The readers' fuzz targets. Each target takes one input of outside bytes,
// hands it to a reader and checks what the reader promises of it (a clear
// refusal, or a value that survives being written and read again), stopping
// the process on a broken promise so that the fuzzer keeps the input.
//
// The same target sources build two ways: with libFuzzer (the ZADODAD_FUZZ
// build, clang, one program per target, see engine_main.cpp) and, in the
// ordinary test build, into fuzz_replay (replay_main.cpp), which runs every
// target over its committed corpus so the inputs that once broke a reader
// keep being tried.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zadodad::fuzz {

using TargetFunction = void (*)(std::string_view input);

struct Target {
  const char* family;  // the module group it belongs to: one replay test each
  const char* name;    // also the corpus folder name, tests/fuzz/corpus/<name>
  TargetFunction run;
};

std::vector<Target>& targets();

struct Registration {
  Registration(const char* family, const char* name, TargetFunction run) { targets().push_back({family, name, run}); }
};

// Stops the run: the current input broke a promise of the reader.
[[noreturn]] inline void broken(const char* what, const char* file, int line) {
  std::fprintf(stderr, "fuzz property failed at %s:%d: %s\n", file, line, what);
  std::fflush(stderr);
  std::abort();
}

// Splits an input into at most `count` parts at the byte `separator`, so one
// input can carry several texts (a URL and its base, a feed and a key).
std::vector<std::string_view> split_input(std::string_view input, char separator, std::size_t count);

// A private folder for targets whose readers take files, made on first use
// (in memory where the system has it) and removed when the process ends.
const std::filesystem::path& scratch_folder();

// Replaces the file at `path` with exactly `bytes`.
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace zadodad::fuzz

#define ZADODAD_FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::zadodad::fuzz::broken(#condition, __FILE__, __LINE__))

#define ZADODAD_FUZZ_CONCAT_INNER(a, b) a##b
#define ZADODAD_FUZZ_CONCAT(a, b) ZADODAD_FUZZ_CONCAT_INNER(a, b)

// ZADODAD_FUZZ_TARGET(family, name) { ... uses `input` ... }
#define ZADODAD_FUZZ_TARGET(family, name)                                                   \
  static void ZADODAD_FUZZ_CONCAT(fuzz_target_, name)(std::string_view input);              \
  static const ::zadodad::fuzz::Registration ZADODAD_FUZZ_CONCAT(fuzz_registration_, name){ \
      #family, #name, &ZADODAD_FUZZ_CONCAT(fuzz_target_, name)};                            \
  static void ZADODAD_FUZZ_CONCAT(fuzz_target_, name)(std::string_view input)
