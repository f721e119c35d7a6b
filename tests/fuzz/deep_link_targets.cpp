// The callback links that arrive from the desktop (deep-link notifications
// and second-start arguments) and the dispatcher that acts on them.

#include "deep_link/deep_link.hpp"
#include "fuzz/fuzz_target.hpp"
#include "support/url.hpp"

#include <string>
#include <variant>
#include <vector>

namespace {

using zadodad::deep_link::OAuthCallback;
using zadodad::support::Url;

// A diagnostic line is made of fixed words, truths and counts only: nothing
// of a link's own text may reach standard error.
bool is_plain_diagnostic(const std::string& line) {
  if (!line.starts_with("oauth diagnostic stage=")) return false;
  for (const char c : line) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '=' || c == ' ')) return false;
  }
  return true;
}

void check_callback(const Url& url, const OAuthCallback& callback) {
  using namespace zadodad::deep_link;
  ZADODAD_FUZZ_CHECK(is_oauth_callback(url));
  ZADODAD_FUZZ_CHECK(url.href().size() <= kMaxCallbackBytes);
  ZADODAD_FUZZ_CHECK(is_valid_state(callback.state));
  if (const auto* code = std::get_if<OAuthCallback::Code>(&callback.outcome)) {
    ZADODAD_FUZZ_CHECK(is_valid_code(code->value));
  } else {
    ZADODAD_FUZZ_CHECK(is_valid_error(std::get<OAuthCallback::Error>(callback.outcome).value));
  }
  // The state is read from the link's one "state" pair, and nothing else
  // than the three known keys is there, each once.
  int states = 0;
  int outcomes = 0;
  for (const auto& [name, value] : url.query_pairs()) {
    ZADODAD_FUZZ_CHECK(name == "state" || name == "code" || name == "error");
    if (name == "state") {
      ++states;
      ZADODAD_FUZZ_CHECK(value == callback.state);
    } else {
      ++outcomes;
    }
  }
  ZADODAD_FUZZ_CHECK(states == 1 && outcomes == 1);
}

void dispatch(std::vector<Url> links) {
  std::vector<std::string> lines;
  std::vector<OAuthCallback> started;
  zadodad::deep_link::IntakePorts ports;
  ports.has_current_agreement = [] { return zadodad::support::Result<bool, std::string>(true); };
  ports.runtime_available = [] { return true; };
  ports.start_completion = [&](OAuthCallback callback) { started.push_back(std::move(callback)); };
  ports.emit_retryable_error = [] {};
  ports.diagnostic = [&](const std::string& line) { lines.push_back(line); };
  const std::vector<Url> batch = links;
  zadodad::deep_link::dispatch_deep_links(ports, std::move(links));
  for (const auto& line : lines) ZADODAD_FUZZ_CHECK(is_plain_diagnostic(line));
  std::size_t next = 0;
  for (const auto& url : batch) {
    const auto callback = zadodad::deep_link::read_oauth_callback(url);
    if (!callback) continue;
    check_callback(url, *callback);
    ZADODAD_FUZZ_CHECK(next < started.size() && started[next] == *callback);
    ++next;
  }
  ZADODAD_FUZZ_CHECK(next == started.size());
}

}  // namespace

// A deep-link notification payload (a JSON list of links).
ZADODAD_FUZZ_TARGET(deep_link, callback_link) {
  if (auto links = zadodad::deep_link::links_from_notification(input)) {
    dispatch(std::move(*links));
    return;
  }
  // Not a list: the bytes as the arguments of a second start, split at NUL.
  std::vector<std::string> arguments;
  std::string_view rest = input;
  while (true) {
    const auto nul = rest.find('\0');
    arguments.emplace_back(rest.substr(0, nul));
    if (nul == std::string_view::npos) break;
    rest.remove_prefix(nul + 1);
  }
  dispatch(zadodad::deep_link::links_from_arguments(arguments));
}
