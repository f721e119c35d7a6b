#pragma once

// The stable channel's manifest on the remote origin: which release the
// window may move to. Fetched at most once per run, over HTTPS, bounded in
// time and size, following no redirect.

#include "frontend_delivery/contract.hpp"
#include "http/client.hpp"
#include "runtime/asio.hpp"
#include "support/result.hpp"
#include "support/url.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zadodad::frontend_delivery {

inline constexpr std::size_t kMaxManifestBytes = 8192;
inline constexpr std::chrono::milliseconds kManifestTimeout{3000};

struct FrontendManifest {
  std::uint8_t schema_version = 0;
  std::uint32_t bridge_version = 0;
  std::string release_id;
  std::string entrypoint;
};

// Strictly reads and checks the manifest; returns its entry path
// ("/releases/<id>/index.html") or the delivery key.
support::Result<std::string, std::string> validate_manifest(std::string_view bytes,
                                                            const FrontendDeliveryContract& contract);

// Fetches and checks the manifest; returns the release start page on the
// contract origin, or the delivery key. The cause is reported nowhere.
runtime::Awaitable<support::Result<support::Url, std::string>> fetch_frontend_entrypoint(
    http::HttpClient& client, std::chrono::milliseconds timeout = kManifestTimeout);

}  // namespace zadodad::frontend_delivery
