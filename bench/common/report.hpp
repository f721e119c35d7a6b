#pragma once

// What every benchmark program prints around its figures: how many runs, the
// baseline measured beside them, the machine's load average at the start and
// at the end (a figure taken on a busy machine is only indicative), and each
// target with its figure, met or missed. finish() answers the exit status:
// non-zero when a target was missed, which scripts/bench then names.

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace zadodad::bench {

// The 1, 5 and 15 minute load averages, as "6.90 5.57 5.19".
inline std::string load_average() {
  double loads[3] = {0, 0, 0};
  if (::getloadavg(loads, 3) != 3) return "unknown";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", loads[0], loads[1], loads[2]);
  return text;
}

// printf into a std::string, for figures.
inline std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
inline std::string format(const char* pattern, ...) {
  char text[512];
  va_list args;
  va_start(args, pattern);
  std::vsnprintf(text, sizeof text, pattern, args);
  va_end(args);
  return text;
}

class Report {
 public:
  // Prints the opening lines: `runs` says how many runs each figure is of,
  // `baseline` what the figures stand beside.
  Report(std::string name, const std::string& runs, const std::string& baseline) : name_(std::move(name)) {
    std::printf("%s: %s\n", name_.c_str(), runs.c_str());
    std::printf("  baseline: %s\n", baseline.c_str());
    std::printf("  load average (1, 5, 15 min) at the start: %s\n", load_average().c_str());
    std::fflush(stdout);
  }

  // Prints one target, its figure and whether it was met.
  bool target(const std::string& label, bool met, const std::string& figure) {
    ++targets_;
    std::printf("%s %s: %s\n", met ? "met   " : "MISSED", label.c_str(), figure.c_str());
    if (!met) missed_.push_back(label);
    return met;
  }

  // A failure that leaves a figure unmeasured counts as a missed target.
  void failed(const std::string& what) {
    ++targets_;
    std::printf("FAILED %s\n", what.c_str());
    missed_.push_back(what);
  }

  // Prints the load average at the end and the verdict; the exit status.
  int finish() {
    std::printf("  load average (1, 5, 15 min) at the end: %s\n", load_average().c_str());
    if (targets_ == 0) {
      std::printf("%s: figures only, no target\n", name_.c_str());
      return 0;
    }
    if (missed_.empty()) {
      std::printf("%s: every target met\n", name_.c_str());
      return 0;
    }
    std::string list;
    for (const auto& label : missed_) list += (list.empty() ? "" : "; ") + label;
    std::printf("%s: missed %s\n", name_.c_str(), list.c_str());
    return 1;
  }

 private:
  std::string name_;
  int targets_ = 0;
  std::vector<std::string> missed_;
};

}  // namespace zadodad::bench
