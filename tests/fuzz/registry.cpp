#include "fuzz/fuzz_target.hpp"

namespace zadodad::fuzz {

std::vector<Target>& targets() {
  static std::vector<Target> all;
  return all;
}

std::vector<std::string_view> split_input(std::string_view input, char separator, std::size_t count) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < count) {
    const auto at = input.find(separator);
    if (at == std::string_view::npos) break;
    parts.push_back(input.substr(0, at));
    input.remove_prefix(at + 1);
  }
  parts.push_back(input);
  while (parts.size() < count) parts.emplace_back();
  return parts;
}

}  // namespace zadodad::fuzz
