// The delivery contract, the predicates that decide which pages are
// trusted, the stable channel's manifest and the presentation file.

#include "frontend_delivery/contract.hpp"
#include "frontend_delivery/manifest.hpp"
#include "frontend_delivery/presentation.hpp"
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

// A manifest passes only when it names a release of the contract's folder,
// and the page it names is then a trusted remote page of that release.
ZADODAD_FUZZ_TARGET(delivery, frontend_manifest) {
  using namespace zadodad::frontend_delivery;
  const auto contract = delivery_contract();
  ZADODAD_FUZZ_CHECK(contract.ok());
  const auto entry = validate_manifest(input, contract.value());
  if (!entry.ok()) {
    ZADODAD_FUZZ_CHECK(entry.error() == kDeliveryUnavailable);
    return;
  }
  ZADODAD_FUZZ_CHECK(entry.value().starts_with(contract.value().release_prefix));
  const auto origin = Url::parse(contract.value().origin);
  ZADODAD_FUZZ_CHECK(origin.has_value());
  const auto page = Url::parse(entry.value(), &*origin);
  ZADODAD_FUZZ_CHECK(page && is_remote_app_url(*page));
  const auto release = remote_release_id(*page);
  ZADODAD_FUZZ_CHECK(release && entry.value() == contract.value().release_prefix + *release + "/index.html");
  ZADODAD_FUZZ_CHECK(input.find(*release) != std::string_view::npos);
}

// The presentation file as found on disk: a file that reads gives its
// entries in ascending key order within the limits, and the file written
// for them reads back the same; one that does not is invalid (reading never
// changes it).
ZADODAD_FUZZ_TARGET(delivery, presentation_file) {
  namespace presentation = zadodad::frontend_delivery::presentation;
  const auto path = zadodad::fuzz::scratch_folder() / presentation::kPresentationFileName;
  zadodad::fuzz::write_file(path, input);
  const auto read = presentation::read_presentation_file(path);
  if (!read.ok()) {
    ZADODAD_FUZZ_CHECK(read.error() == presentation::kPresentationInvalid);
    return;
  }
  const auto& snapshot = read.value();
  ZADODAD_FUZZ_CHECK(snapshot.initialized);
  ZADODAD_FUZZ_CHECK(snapshot.entries.size() <= presentation::kMaxEntries);
  presentation::EntryMap map;
  for (std::size_t i = 0; i < snapshot.entries.size(); ++i) {
    const auto& entry = snapshot.entries[i];
    if (i > 0) ZADODAD_FUZZ_CHECK(snapshot.entries[i - 1].key < entry.key);
    ZADODAD_FUZZ_CHECK(entry.key.size() <= presentation::kMaxKeyBytes &&
                       entry.value.size() <= presentation::kMaxValueBytes);
    ZADODAD_FUZZ_CHECK(zadodad::frontend_delivery::is_allowed_presentation_key(entry.key));
    map.emplace(entry.key, entry.value);
  }
  const auto text = presentation::presentation_file_text(map);
  ZADODAD_FUZZ_CHECK(text.ok());
  zadodad::fuzz::write_file(path, text.value());
  const auto again = presentation::read_presentation_file(path);
  ZADODAD_FUZZ_CHECK(again.ok() && again.value() == snapshot);
}
