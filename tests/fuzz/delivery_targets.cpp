// The delivery contract and the predicates that decide which pages are
// trusted.

#include "frontend_delivery/contract.hpp"
#include "fuzz/fuzz_target.hpp"
#include "shell/permissions.hpp"
#include "support/url.hpp"

#include <string>

namespace {

using zadodad::support::Url;

bool is_lower_hex(std::string_view text) {
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

ZADODAD_FUZZ_TARGET(delivery, delivery_contract) {
  const std::string origin = "https://" + std::string(zadodad::frontend_delivery::kRemoteInterfaceHost);
  const auto contract = zadodad::frontend_delivery::read_delivery_contract(input, origin);
  if (!contract.ok()) {
    ZADODAD_FUZZ_CHECK(contract.error() == zadodad::frontend_delivery::kDeliveryUnavailable);
    return;
  }
  ZADODAD_FUZZ_CHECK(contract.value().origin == origin);
  ZADODAD_FUZZ_CHECK(!zadodad::frontend_delivery::has_duplicates(contract.value().presentation_keys.exact));
  ZADODAD_FUZZ_CHECK(!zadodad::frontend_delivery::has_duplicates(contract.value().presentation_keys.prefixes));
}

// A trusted page is exactly one of the two kinds, has the shape its kind
// promises, and keeps its trust (or distrust) through the parser's own
// serialisation of its address.
ZADODAD_FUZZ_TARGET(delivery, trusted_origin) {
  using namespace zadodad::frontend_delivery;
  const bool internal = is_internal_frontend_url(input);
  const bool remote = is_remote_app_url(input);
  ZADODAD_FUZZ_CHECK(!(internal && remote));
  is_allowed_presentation_key(input);
  const auto url = Url::parse(input);
  if (!url) {
    ZADODAD_FUZZ_CHECK(!internal && !remote);
    return;
  }
  ZADODAD_FUZZ_CHECK(is_internal_frontend_url(url->href()) == internal);
  ZADODAD_FUZZ_CHECK(is_remote_app_url(url->href()) == remote);
  if (internal) {
    ZADODAD_FUZZ_CHECK(url->scheme() == zadodad::shell::kAssetScheme);
    ZADODAD_FUZZ_CHECK(url->hostname() == "localhost" && !url->port());
    ZADODAD_FUZZ_CHECK(url->username().empty() && url->password().empty());
    ZADODAD_FUZZ_CHECK(url->origin().serialize() == std::string(zadodad::shell::kAssetScheme) + "://localhost" ||
                       url->origin().opaque);
  }
  const auto release = remote_release_id(*url);
  ZADODAD_FUZZ_CHECK(release.has_value() == remote);
  if (remote) {
    ZADODAD_FUZZ_CHECK(url->scheme() == "https" && url->hostname() == kRemoteInterfaceHost && !url->port());
    ZADODAD_FUZZ_CHECK(url->username().empty() && url->password().empty());
    ZADODAD_FUZZ_CHECK(!url->query().has_value());
    ZADODAD_FUZZ_CHECK(release->size() == 40 && is_lower_hex(*release));
    ZADODAD_FUZZ_CHECK(url->path() == "/releases/" + *release + "/index.html");
    ZADODAD_FUZZ_CHECK(fragment_rule_holds(url->fragment()));
    ZADODAD_FUZZ_CHECK(url->origin().serialize() == remote_origin());
  }
}
