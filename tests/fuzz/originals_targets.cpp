// The check of an original post's address before the desktop opens it.

#include "commands/originals/original_post.hpp"
#include "fuzz/fuzz_target.hpp"
#include "support/unicode.hpp"
#include "support/url.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace {

bool is_secret_parameter(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name == "code" || name == "token" || name == "access_token";
}

}  // namespace

// What passes is exactly what the rule admits, judged on the URL parser's
// reading: at most 2,048 bytes without controls, https on port 443 without
// user information, on one of the listed hosts exactly, with no parameter
// that could carry a secret. What comes back is the parser's serialisation,
// which passes again as itself while it is within the limit.
ZADODAD_FUZZ_TARGET(originals, original_url) {
  using namespace zadodad::commands::originals;
  const auto hosts = original_post_hosts();
  ZADODAD_FUZZ_CHECK(!hosts.empty());
  const auto accepted = accepted_original_url(input, hosts);
  const auto url = zadodad::support::Url::parse(input);
  bool admitted = input.size() <= kMaxOriginalUrlBytes && !zadodad::support::contains_control(input) && url &&
                  url->scheme() == "https" && (!url->port() || *url->port() == 443) && url->username().empty() &&
                  url->password().empty() && std::find(hosts.begin(), hosts.end(), url->hostname()) != hosts.end();
  if (admitted) {
    for (const auto& [name, value] : url->query_pairs()) admitted = admitted && !is_secret_parameter(name);
  }
  ZADODAD_FUZZ_CHECK(accepted.has_value() == admitted);
  if (!accepted) return;
  for (const char c : input) ZADODAD_FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
  ZADODAD_FUZZ_CHECK(*accepted == url->href());
  ZADODAD_FUZZ_CHECK(accepted->starts_with("https://" + url->hostname() + "/"));
  // The limit is on the text as given: percent-encoding may grow the
  // normalised form past it, and that form is opened as it is.
  if (accepted->size() <= kMaxOriginalUrlBytes) ZADODAD_FUZZ_CHECK(accepted_original_url(*accepted, hosts) == accepted);
}
