#include "frontend_delivery/manifest.hpp"

#include <charconv>

namespace zadodad::frontend_delivery {

using support::fail;
using support::Result;
using support::Url;

namespace {

std::string key() { return std::string(kDeliveryUnavailable); }

bool is_release_id(std::string_view id) {
  if (id.size() != 40) return false;
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// A declared length above the cap; an unreadable one is left to the
// running count.
bool declares_too_much(const http::Response& response) {
  auto declared = response.header("Content-Length");
  if (!declared) return false;
  std::uint64_t length = 0;
  auto [end, error] = std::from_chars(declared->data(), declared->data() + declared->size(), length);
  if (error == std::errc::result_out_of_range) return true;
  return error == std::errc() && end == declared->data() + declared->size() && length > kMaxManifestBytes;
}

}  // namespace

Result<std::string, std::string> validate_manifest(std::string_view bytes, const FrontendDeliveryContract& contract) {
  auto parsed = support::parse_json_strict(bytes);
  if (!parsed.ok()) return fail(key());
  FrontendManifest manifest;
  support::ObjectReader r(parsed.value());
  r.required("schemaVersion", manifest.schema_version)
      .required("bridgeVersion", manifest.bridge_version)
      .required("releaseId", manifest.release_id)
      .required("entrypoint", manifest.entrypoint);
  if (!r.finish_strict().ok()) return fail(key());
  const std::string expected = contract.release_prefix + manifest.release_id + "/index.html";
  if (manifest.schema_version != contract.schema_version || manifest.bridge_version != contract.bridge_version ||
      !is_release_id(manifest.release_id) || manifest.entrypoint != expected) {
    return fail(key());
  }
  return manifest.entrypoint;
}

runtime::Awaitable<Result<Url, std::string>> fetch_frontend_entrypoint(http::HttpClient& client,
                                                                       std::chrono::milliseconds timeout) {
  auto contract = delivery_contract();
  if (!contract.ok()) co_return fail(key());
  auto origin = Url::parse(contract->origin);
  if (!origin) co_return fail(key());
  auto manifest_url = Url::parse(contract->manifest_path, &*origin);
  if (!manifest_url) co_return fail(key());

  http::Request request;
  request.url = manifest_url->href();
  request.headers = {{"Accept", "application/json"}};
  request.timeout = timeout;
  // The client fails as soon as the running total passes the cap, and
  // before reading when the declared length does.
  request.max_body_bytes = kMaxManifestBytes;
  auto outcome = co_await client.send(std::move(request));
  if (!outcome.ok()) co_return fail(key());
  const http::Response& response = outcome.value();
  // Redirects are never followed, so the final URL is the one asked for; a
  // redirect status fails here.
  if (response.status < 200 || response.status > 299) co_return fail(key());
  if (declares_too_much(response) || response.body.size() > kMaxManifestBytes) co_return fail(key());

  auto entry_path = validate_manifest(response.body, contract.value());
  if (!entry_path.ok()) co_return fail(key());
  auto entry = Url::parse(entry_path.value(), &*origin);
  if (!entry) co_return fail(key());
  co_return *entry;
}

}  // namespace zadodad::frontend_delivery
