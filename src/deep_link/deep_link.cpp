#include "deep_link/deep_link.hpp"

#include <cstdio>

#include "support/json.hpp"
#include "support/unicode.hpp"

namespace zadodad::deep_link {

namespace {

const char* truth(bool value) { return value ? "true" : "false"; }

bool has_callback_scheme(const support::Url& url) { return url.scheme() == kScheme; }

bool has_callback_host(const support::Url& url) {
  return url.host().has_value() && url.host()->kind == support::HostKind::Opaque && url.host()->text == kCallbackHost;
}

bool has_callback_path(const support::Url& url) { return !url.has_opaque_path() && url.path() == kCallbackPath; }

bool some_pair_has_valid_state(const support::FormPairs& pairs) {
  for (const auto& [key, value] : pairs) {
    if (key == "state" && is_valid_state(value)) return true;
  }
  return false;
}

}  // namespace

bool is_oauth_callback(const support::Url& url) {
  if (!has_callback_scheme(url) || !has_callback_host(url) || !has_callback_path(url)) return false;
  if (!url.username().empty() || !url.password().empty() || url.port().has_value()) return false;
  const std::optional<std::string>& fragment = url.fragment();
  return !fragment || fragment->empty() || *fragment == "_" || *fragment == "_=_";
}

bool is_valid_state(std::string_view state) {
  if (state.empty() || state.size() > kMaxStateBytes) return false;
  for (unsigned char c : state) {
    bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

bool is_valid_code(std::string_view code) {
  return !code.empty() && code.size() <= kMaxCodeBytes && !support::contains_control(code);
}

bool is_valid_error(std::string_view error) {
  return error == "authorization_expired" || error == "authorization_failed" || error == "cancelled";
}

std::optional<OAuthCallback> read_oauth_callback(const support::Url& url) {
  if (!is_oauth_callback(url) || url.href().size() > kMaxCallbackBytes) return std::nullopt;
  std::optional<std::string> code;
  std::optional<std::string> state;
  std::optional<std::string> error;
  for (auto& [key, value] : url.query_pairs()) {
    std::optional<std::string>* slot = key == "code"    ? &code
                                       : key == "state" ? &state
                                       : key == "error" ? &error
                                                        : nullptr;
    if (slot == nullptr || slot->has_value()) return std::nullopt;
    *slot = std::move(value);
  }
  if (!state || !is_valid_state(*state)) return std::nullopt;
  if (code) {
    if (error || !is_valid_code(*code)) return std::nullopt;
    return OAuthCallback{std::move(*state), OAuthCallback::Code{std::move(*code)}};
  }
  if (!error || !is_valid_error(*error)) return std::nullopt;
  return OAuthCallback{std::move(*state), OAuthCallback::Error{std::move(*error)}};
}

std::string unrecognized_line(const support::Url& url) {
  support::FormPairs pairs = url.query_pairs();
  std::string line = "oauth diagnostic stage=callback_unrecognized scheme=";
  line += truth(has_callback_scheme(url));
  line += " host=";
  line += truth(has_callback_host(url));
  line += " path=";
  line += truth(has_callback_path(url));
  line += " fragment=";
  line += truth(url.fragment().has_value());
  line += " query_count=";
  line += std::to_string(pairs.size());
  line += " state_valid=";
  line += truth(some_pair_has_valid_state(pairs));
  return line;
}

std::vector<support::Url> links_from_arguments(const std::vector<std::string>& arguments) {
  std::vector<support::Url> links;
  for (const std::string& argument : arguments) {
    if (auto url = support::Url::parse(argument)) links.push_back(std::move(*url));
  }
  return links;
}

std::optional<std::vector<support::Url>> links_from_notification(std::string_view payload) {
  auto parsed = support::parse_json_strict(payload);
  if (!parsed.ok() || !parsed->is_array()) return std::nullopt;
  std::vector<support::Url> links;
  for (const auto& entry : *parsed) {
    if (!entry.is_string()) return std::nullopt;
    auto url = support::Url::parse(entry.get_ref<const std::string&>());
    if (!url) return std::nullopt;
    links.push_back(std::move(*url));
  }
  return links;
}

void dispatch_deep_links(const IntakePorts& ports, std::vector<support::Url> batch) {
  // A link could start a sign-in; nothing is acted on before the agreement
  // is accepted, and an unreadable agreement counts as not accepted.
  auto accepted = ports.has_current_agreement();
  if (!accepted.ok() || !accepted.value()) {
    ports.diagnostic("oauth diagnostic stage=agreement_required");
    return;
  }
  ports.diagnostic("oauth diagnostic stage=deep_link_received count=" + std::to_string(batch.size()));
  if (!ports.runtime_available()) {
    ports.diagnostic("oauth diagnostic stage=runtime_unavailable");
    return;
  }
  for (const support::Url& url : batch) {
    if (auto callback = read_oauth_callback(url)) {
      ports.start_completion(std::move(*callback));
      continue;
    }
    ports.diagnostic(unrecognized_line(url));
    // A callback-shaped link that fails a rule is most likely a damaged
    // redirect of the pending sign-in: the interface may offer a retry.
    if (is_oauth_callback(url)) ports.emit_retryable_error();
  }
}

void write_diagnostic(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace zadodad::deep_link
