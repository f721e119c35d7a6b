#include "shell/bridge_script.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>

#include <nlohmann/json.hpp>

namespace zadodad::shell {

std::string bridge_user_script(std::string_view token) {
  std::string script = "(";
  script += bridge_client_factory();
  script += ")(window, ";
  script += nlohmann::json(std::string(token)).dump();
  script += ");\n";
  return script;
}

std::optional<std::string> new_channel_token() {
  unsigned char bytes[kChannelTokenBytes];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(2 * sizeof bytes);
  for (unsigned char byte : bytes) {
    token.push_back(kHex[byte >> 4]);
    token.push_back(kHex[byte & 0x0f]);
  }
  return token;
}

bool channel_token_matches(std::string_view expected, std::string_view presented) {
  // The length is no secret; the bytes are compared without an early exit so
  // the time taken says nothing about how much of a guess was right.
  if (expected.empty() || expected.size() != presented.size()) return false;
  volatile unsigned char difference = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    difference = difference | static_cast<unsigned char>(expected[i] ^ presented[i]);
  }
  return difference == 0;
}

std::string_view dispatch_function_body() {
  return "var bridge = window.__ZADODAD_BRIDGE__;\n"
         "return bridge ? bridge.dispatch(event, payload) : false;";
}

}  // namespace zadodad::shell
