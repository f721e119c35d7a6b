// zadodad_fake_broker: runs one FakeBroker for tests that start the real
// application (a build with the test doors reads ZADODAD_TEST_BROKER_BASE).
//
//   zadodad_fake_broker [--lifetime=SECONDS] [--expiry=SECONDS]
//
// Prints the port on the first line of standard output, then the base
// address on the second ("http://127.0.0.1:<port>/v1/quendal"), and serves
// until its standard input closes or the lifetime (default 300 s) ends.
#include "fakes/fake_broker.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#include <poll.h>
#include <unistd.h>

namespace {

long number_after(std::string_view argument, std::string_view prefix, long fallback) {
  if (argument.substr(0, prefix.size()) != prefix) return fallback;
  const std::string digits(argument.substr(prefix.size()));
  char* end = nullptr;
  const long value = std::strtol(digits.c_str(), &end, 10);
  return end != nullptr && *end == '\0' && value > 0 ? value : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  long lifetime = 300;
  long expiry = 600;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    lifetime = number_after(argument, "--lifetime=", lifetime);
    expiry = number_after(argument, "--expiry=", expiry);
  }
  zadodad::test_fakes::FakeBroker::Options options;
  options.lifetime_guard = std::chrono::seconds(lifetime);
  auto broker = zadodad::test_fakes::FakeBroker::start(options);
  broker->set_start_expiry(std::chrono::seconds(expiry));
  std::cout << broker->port() << '\n' << broker->base_url() << std::endl;

  // Until standard input closes (the test ends) or the lifetime is over.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(lifetime);
  char buffer[256];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&input, 1, 200);
    if (ready > 0) {
      const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0) break;
    } else if (ready < 0) {
      break;
    }
  }
  broker->stop();
  return 0;
}
