#include "commands/original_post/original_post.hpp"

#include "commands/areas.hpp"
#include "lib/app_config.hpp"
#include "support/unicode.hpp"
#include "support/url.hpp"

#include <algorithm>

namespace zadodad::commands {

namespace original_post {

namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Parameters that carry credentials; a page address holding one is not
// something to hand to the browser.
bool is_refused_parameter(std::string_view name) {
  const std::string folded = ascii_lower(name);
  return folded == "code" || folded == "token" || folded == "access_token";
}

}  // namespace

std::optional<std::string> accepted_original_url(std::string_view url, std::span<const std::string_view> hosts) {
  if (url.size() > kMaxOriginalUrlBytes) return std::nullopt;
  if (support::contains_control(url)) return std::nullopt;
  auto parsed = support::Url::parse(url);
  if (!parsed || !parsed->host()) return std::nullopt;
  const std::string host = parsed->hostname();
  if (std::find(hosts.begin(), hosts.end(), host) == hosts.end()) return std::nullopt;
  for (const auto& [name, value] : parsed->query_pairs()) {
    if (is_refused_parameter(name)) return std::nullopt;
  }
  if (parsed->scheme() != "https") return std::nullopt;
  if (parsed->port() && *parsed->port() != 443) return std::nullopt;
  if (!parsed->username().empty() || !parsed->password().empty()) return std::nullopt;
  return parsed->href();
}

support::Result<void, std::string> open_original(std::string_view url, std::span<const std::string_view> hosts,
                                                 shell::Opener& opener) {
  auto accepted = accepted_original_url(url, hosts);
  if (!accepted) return support::fail(std::string(kInvalidOriginal));
  if (opener.open_url(*accepted)) return support::fail(std::string(kOpenOriginalFailed));
  return {};
}

}  // namespace original_post

void register_original_post_commands(BodyRegistry& bodies) {
  bodies.add_main_thread("open_original", [](CommandContext& context) -> CommandResult {
    auto opened = original_post::open_original(context.args.text("url"), lib::kOriginalPostHosts, context.app.opener());
    if (!opened.ok()) return support::fail(std::move(opened).error());
    return support::OrderedJson(nullptr);
  });
}

}  // namespace zadodad::commands
