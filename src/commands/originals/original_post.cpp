#include "commands/originals/original_post.hpp"

#include "commands/areas.hpp"
#include "support/unicode.hpp"
#include "support/url.hpp"

#include <algorithm>

namespace zadodad::commands {

namespace originals {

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

support::Result<std::vector<std::string>, support::JsonError> read_original_post_hosts(std::string_view text) {
  using support::JsonError;
  using support::JsonErrorKind;
  auto parsed = support::parse_json_strict(text);
  if (!parsed.ok()) return support::fail(std::move(parsed).error());
  const support::OrderedJson& platforms = parsed.value();
  if (!platforms.is_object()) return support::fail(JsonError{JsonErrorKind::wrong_type, {}});
  std::vector<std::string> hosts;
  for (const auto& [platform, list] : platforms.items()) {
    if (!list.is_array()) return support::fail(JsonError{JsonErrorKind::wrong_type, {platform}});
    for (const auto& host : list) {
      if (!host.is_string() || host.get_ref<const std::string&>().empty()) {
        return support::fail(JsonError{JsonErrorKind::wrong_type, {platform}});
      }
      hosts.push_back(host.get<std::string>());
    }
  }
  return hosts;
}

std::span<const std::string_view> original_post_hosts() {
  static const std::vector<std::string> names = [] {
    auto read = read_original_post_hosts(original_post_hosts_json());
    return read.ok() ? std::move(read).value() : std::vector<std::string>{};
  }();
  static const std::vector<std::string_view> views(names.begin(), names.end());
  return views;
}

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

}  // namespace originals

void register_originals_commands(BodyRegistry& bodies) {
  bodies.add_main_thread("open_original", [](CommandContext& context) -> CommandResult {
    auto opened =
        originals::open_original(context.args.text("url"), originals::original_post_hosts(), context.app.opener());
    if (!opened.ok()) return support::fail(std::move(opened).error());
    return support::OrderedJson(nullptr);
  });
}

}  // namespace zadodad::commands
