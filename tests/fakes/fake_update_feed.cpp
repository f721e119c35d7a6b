/*
 * Serves an update feed through a loopback HTTPS FakeHttpServer with a freshly generated test
 * certificate, at a feed path built from the architecture and current version. start routes the
 * feed to 204 first, so nothing is offered until offer or set_feed replaces that route. offer
 * points the feed's url at the artefact route on the same server and serves the signed artefact
 * bytes there.
 */
#include "fakes/fake_update_feed.hpp"

namespace zadodad::test_fakes {

std::unique_ptr<FakeUpdateFeed> FakeUpdateFeed::start(std::string arch, std::string current_version) {
  std::unique_ptr<FakeUpdateFeed> feed(
      new FakeUpdateFeed(TestCertificate::generate(), "/quendal/updates/linux/" + arch + "/" + current_version));
  // This server gets a 120-second lifetime guard instead of the default 60.
  feed->server_ = FakeHttpServer::start_https(feed->tls_, std::chrono::seconds(120));
  feed->offer_nothing();
  return feed;
}

void FakeUpdateFeed::offer(const SignedRelease& release, const std::string& notes) {
  set_feed(release.feed(artifact_url(release.version), notes));
  set_artifact(release.version, Script::ok(release.artifact, "application/octet-stream"));
}

void FakeUpdateFeed::set_feed(const nlohmann::json& feed) {
  server_->route("GET", feed_path_, Script::ok(feed.dump(), "application/json"));
}

void FakeUpdateFeed::offer_nothing() { server_->route("GET", feed_path_, Script::status_only(204)); }

void FakeUpdateFeed::set_artifact(const std::string& version, Script script) {
  server_->route("GET", artifact_path(version), std::move(script));
}

}  // namespace zadodad::test_fakes
