#pragma once

// The catalogue host's update feed over loopback HTTPS, with its own test
// authority: the feed document at /quendal/updates/linux/<arch>/<version>
// and artefacts at /quendal/artifacts/<version>.tar.gz.
//
//   auto feed = FakeUpdateFeed::start("x86_64");
//   feed->offer(maker->release("1.3.1", bytes, 1767225600));
//   // point the updater at feed->base(), trusting feed->ca_file()

#include "fakes/fake_http_server.hpp"
#include "fakes/release_maker.hpp"
#include "fakes/test_certificate.hpp"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace zadodad::test_fakes {

class FakeUpdateFeed {
 public:
  static std::unique_ptr<FakeUpdateFeed> start(std::string arch, std::string current_version = "1.3.0");

  // "https://127.0.0.1:<port>": stands in for the catalogue host.
  std::string base() const { return server_->url(""); }
  std::string ca_file() const { return tls_.ca_file(); }
  std::string feed_path() const { return feed_path_; }
  std::string artifact_path(const std::string& version) const { return "/quendal/artifacts/" + version + ".tar.gz"; }
  std::string artifact_url(const std::string& version) const { return server_->url(artifact_path(version)); }

  // The release's feed document and its artefact.
  void offer(const SignedRelease& release, const std::string& notes = "Fixes and speed-ups.");
  // A feed document as given (the artefact routes stay as they are).
  void set_feed(const nlohmann::json& feed);
  // 204: nothing newer.
  void offer_nothing();
  void set_artifact(const std::string& version, Script script);

  std::size_t feed_hits() const { return server_->hits("GET", feed_path_); }
  std::size_t artifact_hits(const std::string& version) const { return server_->hits("GET", artifact_path(version)); }
  FakeHttpServer& server() { return *server_; }

 private:
  FakeUpdateFeed(TestCertificate tls, std::string feed_path) : tls_(std::move(tls)), feed_path_(std::move(feed_path)) {}
  TestCertificate tls_;
  std::string feed_path_;
  std::unique_ptr<FakeHttpServer> server_;
};

}  // namespace zadodad::test_fakes
