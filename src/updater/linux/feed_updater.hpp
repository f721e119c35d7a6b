#pragma once

// Our Linux updater: asks the update feed whether a newer release exists and
// downloads its artefact, which must pass the same minisign check as the
// release metadata and name the update's version in its trusted comment.
//
// The feed endpoint is a template; {{target}} is "linux", {{arch}} the
// processor of this build ("x86_64", "aarch64") and {{current_version}} the
// running version. The feed answers 204 (or a version that is not newer by
// SemVer) for no update, or a JSON object with "version", optional "notes"
// and "pub_date", and "url" and "signature" either at its top level or under
// "platforms"."linux-<arch>".
//
// Our own limits (the core sets none): the feed request has 30 s and at
// most 1 MiB; the artefact download has 30 min and at most 512 MiB. No
// redirect is followed; both addresses must be HTTPS.

#include "http/client.hpp"
#include "runtime/asio.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zadodad::updater::linux_updater {

// "linux" and the build's processor, as the feed names them.
std::string_view build_target();
std::string_view build_arch();

struct UpdaterSettings {
  std::string endpoint_template;
  std::string public_key;
  std::string current_version;
  std::string target{build_target()};
  std::string arch{build_arch()};
  std::chrono::milliseconds feed_timeout = std::chrono::seconds(30);
  std::size_t feed_max_bytes = 1024 * 1024;
  std::chrono::milliseconds download_timeout = std::chrono::minutes(30);
  std::size_t artifact_max_bytes = std::size_t{512} * 1024 * 1024;
};

struct Update {
  std::string version;  // as the feed writes it
  std::optional<std::string> notes;
  std::string signature;  // the artefact's signature text
  std::string url;        // the artefact's download address
  support::Json feed;     // the whole feed document
};

// Failures are short reasons for tests and diagnostics; callers map them to
// their own message keys. They never carry an address or a body.
using CheckResult = support::Result<std::optional<Update>, std::string>;
using DownloadResult = support::Result<std::string, std::string>;

class FeedUpdater {
 public:
  // Fills the template and checks the address (HTTPS, no user information).
  static support::Result<FeedUpdater, std::string> build(UpdaterSettings settings,
                                                         std::shared_ptr<http::HttpClient> client);

  const std::string& endpoint() const { return endpoint_; }

  runtime::Awaitable<CheckResult> check() const;
  // The artefact's bytes, verified.
  runtime::Awaitable<DownloadResult> download(const Update& update) const;

  // Reads a feed document (exposed for tests).
  static support::Result<std::optional<Update>, std::string> read_feed(const support::Json& feed,
                                                                       const UpdaterSettings& settings);

 private:
  FeedUpdater(UpdaterSettings settings, std::shared_ptr<http::HttpClient> client, std::string endpoint)
      : settings_(std::move(settings)), client_(std::move(client)), endpoint_(std::move(endpoint)) {}
  UpdaterSettings settings_;
  std::shared_ptr<http::HttpClient> client_;
  std::string endpoint_;
};

}  // namespace zadodad::updater::linux_updater
