#pragma once

// Where updates come from: the compiled-in update key, the feed endpoint and
// the download page on the catalogue host, and the updater built from them.
//
// In builds with the test doors only, the environment may stand in for
// them: ZADODAD_TEST_UPDATE_BASE a loopback HTTPS origin in place of the
// catalogue host, ZADODAD_TEST_UPDATE_KEY the key text (an empty value is a
// blank key), ZADODAD_TEST_UPDATE_CA a PEM file the feed client trusts in
// place of the system store. A release build never reads them.

#include "http/client.hpp"
#include "runtime/blocking_pool.hpp"
#include "support/result.hpp"
#include "updater/linux/feed_updater.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zadodad::updater {

inline constexpr std::string_view kFeedPath = "/quendal/updates/{{target}}/{{arch}}/{{current_version}}";

// Base64 of the two-line minisign public key updates are signed with.
std::string_view compiled_update_public_key();

// The key the commands use: the compiled-in one (or the test door's).
std::string update_public_key();
// True when the key text is empty or only white space.
bool is_blank_key(std::string_view key);

// The catalogue host's origin (or the test door's).
std::string catalogue_base();
std::string feed_endpoint_template();

// The exact bytes of data/download-page.json as compiled in: the download
// page's address, the one copy the core opens and the interface names.
std::string_view download_page_json();
// That address, on the test door's origin where one stands in for the
// catalogue host. Empty only in a build whose data file does not read.
std::string download_page_url();

// The feed client: CurlHttpClient on the pool (trusting the test door's
// authority where one is given).
std::shared_ptr<http::HttpClient> make_update_client(runtime::BlockingPool& pool);

// `app_updater`: a ready updater for the running version, or
// "updates.error.unavailable".
support::Result<linux_updater::FeedUpdater, std::string> app_updater(std::shared_ptr<http::HttpClient> client,
                                                                     std::string_view public_key,
                                                                     std::string_view current_version);

}  // namespace zadodad::updater
