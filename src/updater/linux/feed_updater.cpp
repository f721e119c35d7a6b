/*
 * Checks an update feed and downloads release artefacts for Linux. build fills the endpoint
 * template once and keeps the settings and client. check fetches the feed within its time and size
 * limits, treats 204 as no update, parses the body strictly and hands it to read_feed, which
 * yields an Update only when the offered SemVer version is newer. download fetches that Update's
 * url and returns the bytes only after the minisign check against the configured key and the
 * update's version.
 */
#include "updater/linux/feed_updater.hpp"

#include "current_release/provenance.hpp"
#include "support/url.hpp"
#include "updater/linux/semver.hpp"

namespace zadodad::updater::linux_updater {

namespace {

using support::fail;

// The search resumes after the inserted text, so a replacement that itself contains `from` is not
// expanded again; e.g. replacing "{{arch}}" by "x86_64" goes on searching right after "x86_64".
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Used for both the filled feed endpoint and each artefact url; an address carrying a user name or
// password is refused even over https.
bool is_https_address(std::string_view text) {
  auto url = support::Url::parse(text);
  return url && url->scheme() == "https" && url->username().empty() && url->password().empty() &&
         !url->hostname().empty();
}

// Gives nothing for a non-object as well as for a missing key, so callers can look up members
// without checking types first.
const support::Json* member(const support::Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::string_view build_target() { return "linux"; }

// Chosen at compile time, so the name reflects the processor this build targets rather than the
// machine that runs it.
std::string_view build_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#else
  return "unknown";
#endif
}

support::Result<FeedUpdater, std::string> FeedUpdater::build(UpdaterSettings settings,
                                                             std::shared_ptr<http::HttpClient> client) {
  if (!client) return fail(std::string("no HTTP client"));
  std::string endpoint = replace_all(settings.endpoint_template, "{{target}}", settings.target);
  endpoint = replace_all(std::move(endpoint), "{{arch}}", settings.arch);
  endpoint = replace_all(std::move(endpoint), "{{current_version}}", settings.current_version);
  // The check is made on the filled address, so the template alone need not parse as a URL.
  if (!is_https_address(endpoint)) return fail(std::string("the feed endpoint is not an HTTPS address"));
  return FeedUpdater(std::move(settings), std::move(client), std::move(endpoint));
}

support::Result<std::optional<Update>, std::string> FeedUpdater::read_feed(const support::Json& feed,
                                                                           const UpdaterSettings& settings) {
  if (!feed.is_object()) return fail(std::string("the feed is not an object"));
  const auto* version = member(feed, "version");
  if (!version || !version->is_string()) return fail(std::string("the feed names no version"));
  const auto offered = parse_semver(version->get_ref<const std::string&>());
  const auto current = parse_semver(settings.current_version);
  if (!offered || !current) return fail(std::string("a version is not SemVer"));
  // Equal precedence also counts as no update, so a feed offering 1.2.0 to a running 1.2.0 yields
  // an empty optional rather than a failure.
  if (compare_precedence(*offered, *current) <= 0) return std::optional<Update>();

  Update update;
  update.version = version->get<std::string>();
  if (const auto* notes = member(feed, "notes"); notes && !notes->is_null()) {
    if (!notes->is_string()) return fail(std::string("the notes are not text"));
    update.notes = notes->get<std::string>();
  }
  // The per-target entry wins over the top-level members.
  const support::Json* source = &feed;
  // With target linux and arch x86_64 the entry key is "linux-x86_64"; when it is missing, url and
  // signature come from the top level, and when it is found it replaces the source whole, so the
  // two never mix levels.
  if (const auto* platforms = member(feed, "platforms"); platforms && platforms->is_object()) {
    if (const auto* entry = member(*platforms, settings.target + "-" + settings.arch)) source = entry;
  }
  const auto* url = member(*source, "url");
  const auto* signature = member(*source, "signature");
  if (!url || !signature || !url->is_string() || !signature->is_string()) {
    return fail(std::string("the feed names no artefact for this platform"));
  }
  update.url = url->get<std::string>();
  update.signature = signature->get<std::string>();
  // Only the address is judged here; the signature text is judged in download against the
  // artefact's bytes.
  if (!is_https_address(update.url)) return fail(std::string("the artefact address is not HTTPS"));
  update.feed = feed;
  return std::optional<Update>(std::move(update));
}

runtime::Awaitable<CheckResult> FeedUpdater::check() const {
  http::Request request;
  request.url = endpoint_;
  request.headers = {{"Accept", "application/json"}};
  request.timeout = settings_.feed_timeout;
  request.max_body_bytes = settings_.feed_max_bytes;
  auto outcome = co_await client_->send(std::move(request));
  if (!outcome.ok())
    co_return fail(std::string("the feed request failed: ") + std::string(http::to_string(outcome.error().kind)));
  // 204 means no update and is answered before any body is read as JSON.
  if (outcome->status == 204) co_return std::optional<Update>();
  // Any other status, other 2xx codes included, fails here, whereas download accepts the whole 2xx
  // range.
  if (outcome->status != 200) co_return fail("the feed answered " + std::to_string(outcome->status));
  auto feed = support::parse_json_strict_sorted(outcome->body);
  if (!feed.ok()) co_return fail(std::string("the feed is not JSON"));
  co_return read_feed(feed.value(), settings_);
}

runtime::Awaitable<DownloadResult> FeedUpdater::download(const Update& update) const {
  http::Request request;
  request.url = update.url;
  request.headers = {{"Accept", "application/octet-stream"}};
  request.timeout = settings_.download_timeout;
  request.max_body_bytes = settings_.artifact_max_bytes;
  auto outcome = co_await client_->send(std::move(request));
  if (!outcome.ok())
    co_return fail(std::string("the download failed: ") + std::string(http::to_string(outcome.error().kind)));
  if (outcome->status < 200 || outcome->status > 299)
    co_return fail("the download answered " + std::to_string(outcome->status));
  std::string bytes = std::move(outcome).value().body;
  // The same check as the release metadata: our key, pre-hashed, and the
  // update's own version in the trusted comment.
  auto verified = current_release::verify_signed_payload(bytes, update.signature, settings_.public_key, update.version);
  if (!verified.ok())
    co_return fail("the artefact does not verify: " + std::string(current_release::to_string(verified.error())));
  co_return bytes;
}

}  // namespace zadodad::updater::linux_updater
