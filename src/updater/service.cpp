#include "updater/service.hpp"

#include "agreement/agreement.hpp"
#include "http/curl_client.hpp"
#include "support/json.hpp"
#include "support/url.hpp"
#include "updater/model.hpp"

#include <cstdlib>

namespace zadodad::updater {

namespace {

#ifdef ZADODAD_TEST_DOORS
const char* test_door(const char* name) { return std::getenv(name); }

bool is_loopback_https_origin(std::string_view text) {
  auto url = support::Url::parse(text);
  if (!url || url->scheme() != "https" || !url->username().empty() || !url->password().empty()) return false;
  if (url->hostname() != "127.0.0.1" && url->hostname() != "localhost") return false;
  if (url->query() || url->fragment() || url->path() != "/") return false;
  return text.size() > 0 && text.back() != '/';
}
#endif

}  // namespace

std::string_view compiled_update_public_key() {
  return "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQkEwMzRBN0VBQzg3NEI0OQpSV1JKUzRlc2Zrb0R1dGFRRm5LZ2tV"
         "S2k4KzlyaUs3OE5HS0lOMTBrYXJUZ2FDTmwvOTZHZUhGSAo=";
}

std::string update_public_key() {
#ifdef ZADODAD_TEST_DOORS
  if (const char* key = test_door("ZADODAD_TEST_UPDATE_KEY")) return key;
#endif
  return std::string(compiled_update_public_key());
}

bool is_blank_key(std::string_view key) {
  for (char c : key) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') return false;
  }
  return true;
}

std::string catalogue_base() {
#ifdef ZADODAD_TEST_DOORS
  if (const char* base = test_door("ZADODAD_TEST_UPDATE_BASE"); base && is_loopback_https_origin(base)) return base;
#endif
  return std::string(agreement::kCatalogueBase);
}

std::string feed_endpoint_template() { return catalogue_base() + std::string(kFeedPath); }

std::string download_page_url() {
  static const std::string compiled = [] {
    std::string url;
    auto parsed = support::parse_json_strict(download_page_json());
    if (!parsed.ok()) return url;
    support::ObjectReader reader(parsed.value());
    reader.required("url", url);
    if (!reader.finish_strict().ok()) return std::string();
    return url;
  }();
  // The address lives on the catalogue host; a test build's stand-in origin takes its place.
  const std::string_view catalogue = agreement::kCatalogueBase;
  if (compiled.size() > catalogue.size() && compiled.starts_with(catalogue) && compiled[catalogue.size()] == '/')
    return catalogue_base() + compiled.substr(catalogue.size());
  return compiled;
}

std::shared_ptr<http::HttpClient> make_update_client(runtime::BlockingPool& pool) {
  http::CurlClientOptions options;
#ifdef ZADODAD_TEST_DOORS
  if (const char* ca = test_door("ZADODAD_TEST_UPDATE_CA"); ca && *ca) options.ca_file = std::string(ca);
#endif
  return std::make_shared<http::CurlHttpClient>(pool, std::move(options));
}

support::Result<linux_updater::FeedUpdater, std::string> app_updater(std::shared_ptr<http::HttpClient> client,
                                                                     std::string_view public_key,
                                                                     std::string_view current_version) {
  linux_updater::UpdaterSettings settings;
  settings.endpoint_template = feed_endpoint_template();
  settings.public_key = std::string(public_key);
  settings.current_version = std::string(current_version);
  auto built = linux_updater::FeedUpdater::build(std::move(settings), std::move(client));
  if (!built.ok()) return support::fail(std::string(kUnavailable));
  return std::move(built).value();
}

}  // namespace zadodad::updater
