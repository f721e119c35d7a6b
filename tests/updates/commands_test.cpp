// The update commands against the fake feed (loopback HTTPS, releases signed
// by the minisign tool) and the scripted worker, with a recording installer
// in place of the swap and re-execution.

#include "commands/areas.hpp"
#include "fakes/fake_update_feed.hpp"
#include "fakes/recording_opener.hpp"
#include "fakes/release_maker.hpp"
#include "http/curl_client.hpp"
#include "sidecar/harness.hpp"
#include "updater/commands.hpp"
#include "updater/service.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace zadodad::updater {
namespace {

using sidecar::SidecarManager;
using sidecar::testing::FakeResources;
using sidecar::testing::RecordingSink;
using sidecar::testing::run;
using sidecar::testing::start;
using support::Json;
using test_fakes::FakeUpdateFeed;
using test_fakes::ReleaseMaker;
using test_fakes::SignedRelease;

// Every release the fixture signs uses this time. ACheckFindsTheSignedRelease expects the
// publishedAt that PublishedAtComesFromTheDescriptorsSignature pairs with this same value.
constexpr std::int64_t kSignedAt = 1'767'225'600;

// An installer that only records what happens. It counts calls and keeps the archive it was
// handed. Its public fields make it refuse, fail preparation, fail activation, or wait in prepare.
class RecordingInstaller final : public Installer {
 public:
  // Returned unchanged by refuse_reason, and nullopt means no refusal.
  std::optional<std::string> refuse;
  bool prepare_fails = false;
  std::string activate_error;  // empty: activation "returns" as a test installer may
  // When set, prepare waits for a permit of it.
  std::shared_ptr<runtime::Semaphore> gate;
  // Set by the fixture constructor, so activate can read the worker generation.
  std::optional<SidecarManager> bridge;

  std::atomic<int> prepared{0};
  std::atomic<int> discarded{0};
  std::atomic<int> activated{0};
  // Set on entry to prepare, before any wait on gate, so ASecondOverlappingInstallFailsAtOnce can
  // poll it to know the first install has reached preparation.
  std::atomic<bool> preparing{false};
  // 99 is neither 0 nor 1, so a test can tell whether activate ran with a bridge set.
  std::uint64_t generation_at_activation = 99;
  std::string archive;

  std::optional<std::string> refuse_reason() override { return refuse; }
  runtime::Awaitable<support::Result<PreparedRelease, std::string>> prepare(std::string version,
                                                                            std::string bytes) override {
    preparing = true;
    // The permit lives only for the if statement, so gate just makes prepare wait until a permit
    // is free. It does not hold one during the rest of preparation.
    if (gate) auto permit = co_await gate->acquire();
    ++prepared;
    // The bytes are kept even when prepare_fails is set, so tests can compare them with the
    // artefact.
    archive = std::move(bytes);
    if (prepare_fails) co_return support::fail(std::string("disk full"));
    // Nothing is written to disk. The path is only carried in the PreparedRelease.
    co_return PreparedRelease{version, "/nowhere/versions/" + version};
  }
  void discard(const PreparedRelease&) override { ++discarded; }
  std::string activate(const PreparedRelease&) override {
    ++activated;
    // Records the generation at the moment of activation.
    // AnInstallDownloadsStopsTheWorkerAndActivates expects 0 here, meaning the worker was stopped
    // first.
    if (bridge) generation_at_activation = bridge->current_generation();
    return activate_error;
  }
};

// Each test gets its own runtime, fake resources, sidecar bridge, fake feed, recording installer
// and one-permit install semaphore. Signing keys and the signed 1.3.1 release are shared across
// the suite.
class UpdateCommands : public ::testing::Test {
 protected:
  // Built once for the whole suite, held through raw pointers, and deleted in TearDownTestSuite.
  // other_maker_ supplies signatures under a second key for the foreign-key cases.
  static void SetUpTestSuite() {
    maker_ = ReleaseMaker::create().release();
    other_maker_ = ReleaseMaker::create().release();
    release_ = new SignedRelease(maker_->release("1.3.1", "the 1.3.1 artefact", kSignedAt));
  }
  static void TearDownTestSuite() {
    delete release_;
    delete maker_;
    delete other_maker_;
  }

  // Throwing here fails the test before its body runs. The installer gets the bridge so activate
  // can read the generation.
  UpdateCommands() {
    auto made = SidecarManager::create(runtime_, resources_.root(), resources_.database(), sink_);
    if (!made.ok()) throw std::runtime_error("bridge not created");
    bridge_.emplace(std::move(made).value());
    installer_->bridge = bridge_;
  }

  // Passing key replaces the maker's public key, which the blank-key test uses. The updater
  // factory points at the fake feed, trusts its CA file, and reports 1.3.0 as the running version,
  // so an offered 1.3.1 is newer.
  UpdateServices services(std::optional<std::string> key = std::nullopt) {
    UpdateServices s;
    s.public_key = key ? *key : maker_->public_key_text();
    auto client =
        std::make_shared<http::CurlHttpClient>(runtime_.blocking(), http::CurlClientOptions{feed_->ca_file()});
    s.make_updater = [client, key = s.public_key, base = feed_->base()] {
      updater::linux_updater::UpdaterSettings settings;
      settings.endpoint_template = base + std::string(kFeedPath);
      settings.public_key = key;
      settings.current_version = "1.3.0";
      return updater::linux_updater::FeedUpdater::build(settings, client);
    };
    // The fixture's own permit, so tests can check it is back at 1 after each install.
    s.install_permit = permit_;
    s.sidecar = bridge_;
    s.installer = installer_;
    return s;
  }

  // Gives an empty string on success, otherwise the error code.
  std::string check_error(UpdateServices s) {
    auto r = run(runtime_, check_for_updates(std::move(s)));
    return r.ok() ? "" : r.error();
  }
  // Gives "ok" on success, otherwise the error code. expected is the version the install insists
  // the feed still offers.
  std::string install(UpdateServices s, std::string expected = "1.3.1") {
    auto r = run(runtime_, install_app_update(std::move(s), std::move(expected)));
    return r.ok() ? "ok" : r.error();
  }

  // Starts the worker and gives it import jobs.
  void worker_with_jobs(Json jobs) {
    // ASSERT_TRUE in a void helper only returns from the helper. The test body then continues.
    auto set = run(runtime_, bridge_->send_request("set-jobs-1", "test.set_jobs", std::move(jobs)));
    ASSERT_TRUE(set.ok());
  }
  // Each call uses a fresh request id from counter_. True means the worker replied.
  bool worker_answers() {
    return run(runtime_, bridge_->send_request("echo-request-" + std::to_string(++counter_), "test.echo", Json("hi")))
        .ok();
  }

  // Only the phase varies between jobs. The tests show that "fetching_posts" makes install busy,
  // while "completed" and "paused" do not.
  static Json job(const char* phase) {
    return Json{{"id", "job-1"}, {"accountId", "acc-1"}, {"phase", phase}, {"completed", 3}, {"updatedAt", "x"}};
  }

  static inline ReleaseMaker* maker_ = nullptr;
  static inline ReleaseMaker* other_maker_ = nullptr;
  static inline SignedRelease* release_ = nullptr;

  runtime::Runtime runtime_;
  FakeResources resources_;
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
  std::optional<SidecarManager> bridge_;
  // Serves the feed for this build's architecture, which ACheckFindsTheSignedRelease finds in the
  // request path.
  std::unique_ptr<FakeUpdateFeed> feed_ = FakeUpdateFeed::start(std::string(updater::linux_updater::build_arch()));
  std::shared_ptr<RecordingInstaller> installer_ = std::make_shared<RecordingInstaller>();
  std::shared_ptr<runtime::Semaphore> permit_ = std::make_shared<runtime::Semaphore>(1);
  int counter_ = 0;
};

// Checks the JSON a check returns, and that the feed was asked for the linux target, this build's
// arch and the running version 1.3.0.
TEST_F(UpdateCommands, ACheckFindsTheSignedRelease) {
  feed_->offer(*release_, "Better search.");
  auto r = run(runtime_, check_for_updates(services()));
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(r.value());
  EXPECT_EQ(to_json(*r.value()).dump(),
            R"({"version":"1.3.1","notes":"Better search.","publishedAt":"2026-01-01T00:00:00Z"})");
  const auto request = feed_->server().requests().back();
  EXPECT_EQ(request.path, "/quendal/updates/linux/" + std::string(updater::linux_updater::build_arch()) + "/1.3.0");
}

// An empty key and a whitespace-only key both give notConfigured for check and install. The feed
// is never contacted.
TEST_F(UpdateCommands, ABlankKeyAsksNothing) {
  feed_->offer(*release_);
  for (const char* blank : {"", "  \n\t"}) {
    EXPECT_EQ(check_error(services(blank)), "updates.error.notConfigured");
    EXPECT_EQ(install(services(blank)), "updates.error.notConfigured");
  }
  EXPECT_EQ(feed_->feed_hits(), 0u);
  EXPECT_TRUE(is_blank_key(" \r\n"));
  EXPECT_FALSE(is_blank_key(compiled_update_public_key()));
}

// Three feeds whose signed metadata fails: no envelope, an envelope naming 1.3.2, and everything
// signed by the other key. Each case is unavailable for both commands, the artefact is never
// fetched and prepare never runs.
TEST_F(UpdateCommands, TheFeedsSignedMetadataDecides) {
  auto without_envelope = release_->feed(feed_->artifact_url("1.3.1"));
  without_envelope.erase("releaseEnvelope");
  // An envelope for 1.3.2 in a feed that offers 1.3.1.
  const auto other = maker_->release("1.3.2", release_->artifact, kSignedAt);
  auto wrong_version = release_->feed(feed_->artifact_url("1.3.1"));
  // The URL given to feed() does not matter here, because only the envelope is taken from it.
  wrong_version["releaseEnvelope"] = other.feed("x")["releaseEnvelope"];
  wrong_version["releaseEnvelopeSignature"] = other.envelope_signature;
  // Signed by another key altogether.
  const auto foreign = other_maker_->release("1.3.1", release_->artifact, kSignedAt);
  for (const auto& feed : {without_envelope, wrong_version, foreign.feed(feed_->artifact_url("1.3.1"))}) {
    feed_->set_feed(feed);
    EXPECT_EQ(check_error(services()), "updates.error.unavailable");
    EXPECT_EQ(install(services()), "updates.error.unavailable");
  }
  EXPECT_EQ(feed_->artifact_hits("1.3.1"), 0u);
  EXPECT_EQ(installer_->prepared, 0);
}

// With nothing offered, or only the running version, the check yields an empty optional and
// install gives noUpdate.
TEST_F(UpdateCommands, NothingNewer) {
  feed_->offer_nothing();
  auto r = run(runtime_, check_for_updates(services()));
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.value());
  EXPECT_EQ(install(services()), "updates.error.noUpdate");
  // A feed that names the running version is no update either.
  feed_->offer(maker_->release("1.3.0", "same", kSignedAt));
  r = run(runtime_, check_for_updates(services()));
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.value());
  EXPECT_EQ(install(services()), "updates.error.noUpdate");
}

// install asks for 1.3.1, but the feed now offers 1.3.2. It fails as unavailable before any
// download.
TEST_F(UpdateCommands, TheFeedMustStillOfferTheExpectedVersion) {
  feed_->offer(maker_->release("1.3.2", "the 1.3.2 artefact", kSignedAt));
  EXPECT_EQ(install(services(), "1.3.1"), "updates.error.unavailable");
  EXPECT_EQ(feed_->artifact_hits("1.3.2"), 0u);
}

// A 500 status, invalid JSON and a redirect to another origin each make the check unavailable.
TEST_F(UpdateCommands, FeedFailuresAreUnavailable) {
  feed_->server().route("GET", feed_->feed_path(), test_fakes::Script::status_only(500));
  EXPECT_EQ(check_error(services()), "updates.error.unavailable");
  feed_->server().route("GET", feed_->feed_path(), test_fakes::Script::ok("{not json", "application/json"));
  EXPECT_EQ(check_error(services()), "updates.error.unavailable");
  feed_->server().route("GET", feed_->feed_path(), test_fakes::Script::redirect("https://127.0.0.1:1/x"));
  EXPECT_EQ(check_error(services()), "updates.error.unavailable");
}

// Boundary cases for turning the signing time into publishedAt. The last case is one second past
// the largest value still expected as a four-digit year, and it must be unavailable.
TEST_F(UpdateCommands, PublishedAtComesFromTheDescriptorsSignature) {
  struct Case {
    std::int64_t signed_at;
    const char* published;  // nullptr: unavailable
  };
  const Case cases[] = {
      {1'767'225'600, "2026-01-01T00:00:00Z"},
      {1, "1970-01-01T00:00:01Z"},
      {253'402'300'799, "9999-12-31T23:59:59Z"},
      {253'402'300'800, nullptr},  // year 10000
  };
  for (const auto& c : cases) {
    feed_->offer(maker_->release("1.3.1", "bytes", c.signed_at));
    auto r = run(runtime_, check_for_updates(services()));
    if (!c.published) {
      EXPECT_EQ(r.ok() ? "" : r.error(), "updates.error.unavailable") << c.signed_at;
      continue;
    }
    ASSERT_TRUE(r.ok() && r.value()) << c.signed_at;
    EXPECT_EQ(r.value()->published_at, c.published);
  }
}

// The worker gets only non-active jobs, so the install goes through. The artefact is downloaded as
// octet-stream and handed over intact, activation sees generation 0, and the install permit comes
// back.
TEST_F(UpdateCommands, AnInstallDownloadsStopsTheWorkerAndActivates) {
  feed_->offer(*release_);
  worker_with_jobs(Json::array({job("completed"), job("paused")}));
  ASSERT_EQ(bridge_->current_generation(), 1u);
  EXPECT_EQ(install(services()), "ok");
  EXPECT_EQ(installer_->archive, release_->artifact);
  EXPECT_EQ(installer_->activated, 1);
  EXPECT_EQ(installer_->generation_at_activation, 0u) << "the worker runs while the release is swapped in";
  const auto download = feed_->server().requests().back();
  EXPECT_EQ(download.header("Accept"), "application/octet-stream");
  EXPECT_EQ(permit_->available(), 1u);
}

// The first install waits in prepare while holding the install permit. A second install must fail
// at once, without contacting the feed or touching the worker, and the first then completes
// normally.
TEST_F(UpdateCommands, ASecondOverlappingInstallFailsAtOnce) {
  feed_->offer(*release_);
  installer_->gate = std::make_shared<runtime::Semaphore>(1);
  // Takes the gate's only permit, so the first install's prepare waits until held->release().
  auto held = installer_->gate->try_acquire();
  auto first = start(runtime_, install_app_update(services(), "1.3.1"));
  ASSERT_TRUE(sidecar::testing::eventually([&] { return installer_->preparing.load(); }));
  const auto hits = feed_->feed_hits();
  EXPECT_EQ(install(services()), "updates.error.installFailed");
  EXPECT_EQ(feed_->feed_hits(), hits);
  EXPECT_EQ(bridge_->current_generation(), 0u) << "the second install touched the worker";
  held->release();
  // Bounded wait, so a hang fails the test instead of blocking it.
  ASSERT_EQ(first.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(first.get().ok());
  EXPECT_EQ(installer_->activated, 1);
}

// With an import in progress, the release is still downloaded and prepared, then refused as busy
// and discarded. The worker stays at generation 1 and keeps its job.
TEST_F(UpdateCommands, AnActiveImportRefusesAfterTheDownloadAndGoesOn) {
  feed_->offer(*release_);
  worker_with_jobs(Json::array({job("fetching_posts")}));
  EXPECT_EQ(install(services()), "native.error.busy");
  EXPECT_EQ(feed_->artifact_hits("1.3.1"), 1u);
  EXPECT_EQ(installer_->prepared, 1);
  EXPECT_EQ(installer_->discarded, 1);
  EXPECT_EQ(installer_->activated, 0);
  EXPECT_EQ(bridge_->current_generation(), 1u);
  auto jobs = run(runtime_, bridge_->send_request("jobs-after-refusal", "archive.sync_jobs", nullptr));
  ASSERT_TRUE(jobs.ok());
  EXPECT_EQ(jobs.value()[0]["phase"], "fetching_posts");
  EXPECT_EQ(permit_->available(), 1u);
}

// Each bad artefact ends in installFailed with prepare never called. The worker stays at
// generation 1 and still answers.
TEST_F(UpdateCommands, ABadArtefactLeavesTheWorkerRunning) {
  const auto wrong_version_signature = maker_->sign(release_->artifact, ReleaseMaker::comment(kSignedAt, "1.3.2"));
  const auto foreign_signature = other_maker_->sign(release_->artifact, ReleaseMaker::comment(kSignedAt, "1.3.1"));
  struct Case {
    const char* name;
    test_fakes::Script artefact;
  };
  const Case cases[] = {
      {"404", test_fakes::Script::status_only(404)},
      {"another artefact", test_fakes::Script::ok("tampered bytes", "application/octet-stream")},
      {"cut short",
       [] {
         auto s = test_fakes::Script::ok("the 1.3.1 artefact", "application/octet-stream");
         // The "cut short" case. The artefact route is scripted to stop short of the full body.
         s.mode = test_fakes::Script::Body::cut_after_head;
         s.partial_bytes = 4;
         return s;
       }()},
  };
  worker_with_jobs(Json::array());
  for (const auto& c : cases) {
    feed_->offer(*release_);
    feed_->set_artifact("1.3.1", c.artefact);
    EXPECT_EQ(install(services()), "updates.error.installFailed") << c.name;
  }
  // An artefact signature for another version, or by another key, bound by
  // a good envelope: the metadata verifies, and only the download's own
  // check of the artefact catches it.
  for (const auto& signature : {wrong_version_signature, foreign_signature}) {
    // A copy of the good release with only the artefact signature swapped. The envelope is rebuilt
    // around it and re-signed by the right key.
    SignedRelease r = *release_;
    r.artifact_signature = signature;
    r.envelope = ReleaseMaker::envelope(ReleaseMaker::base64(r.descriptor), r.descriptor_signature, signature);
    r.envelope_signature = maker_->sign(r.envelope, ReleaseMaker::comment(kSignedAt, "1.3.1"));
    feed_->offer(r);
    EXPECT_EQ(install(services()), "updates.error.installFailed");
  }
  EXPECT_EQ(installer_->prepared, 0);
  EXPECT_EQ(bridge_->current_generation(), 1u);
  EXPECT_TRUE(worker_answers());
}

// A failed prepare leaves the worker untouched. A failed activation is still reported as
// installFailed after activate ran once, and the worker comes back on the next request.
TEST_F(UpdateCommands, AFailedPreparationOrActivation) {
  feed_->offer(*release_);
  worker_with_jobs(Json::array());
  installer_->prepare_fails = true;
  EXPECT_EQ(install(services()), "updates.error.installFailed");
  EXPECT_EQ(bridge_->current_generation(), 1u) << "a bad archive touched the worker";
  installer_->prepare_fails = false;
  installer_->activate_error = "exec failed";
  EXPECT_EQ(install(services()), "updates.error.installFailed");
  EXPECT_EQ(installer_->activated, 1);
  // Maintenance is over: the next request starts a new worker.
  EXPECT_TRUE(worker_answers());
  EXPECT_EQ(permit_->available(), 1u);
}

// A real LinuxInstaller aimed at the located install. It fails before the artefact is fetched and
// before the worker is started.
TEST_F(UpdateCommands, ABuildTreeCannotReplaceItself) {
  feed_->offer(*release_);
  auto s = services();
  // This test program runs from the build tree, not from an install.
  s.installer = std::make_shared<LinuxInstaller>(runtime_.blocking(), updater::linux_updater::locate_running_install());
  EXPECT_EQ(install(s), "updates.error.installFailed");
  EXPECT_EQ(feed_->artifact_hits("1.3.1"), 0u);
  EXPECT_EQ(bridge_->current_generation(), 0u);
}

using zadodad::testing::RecordingOpener;

// The opener only records URLs. Success gives null JSON, and an opener failure becomes
// openDownloadPageFailed.
TEST(OpenDownloadPage, OpensTheCataloguePage) {
  RecordingOpener opener;
  auto opened = commands::open_download_page(opener);
  ASSERT_TRUE(opened.ok());
  EXPECT_TRUE(opened.value().is_null());
  ASSERT_EQ(opener.urls.size(), 1u);
  EXPECT_EQ(opener.urls[0], download_page_url());
  opener.failure = "no browser";
  auto failed = commands::open_download_page(opener);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "updates.error.openDownloadPageFailed");
}

// The environment override is honoured only for a loopback HTTPS origin with no path. Refused
// values fall back to the default host, and the variable is unset at the end so later tests see
// the default.
TEST(UpdateAddresses, TheCatalogueHostAndItsTestDoor) {
  unsetenv("ZADODAD_TEST_UPDATE_BASE");
  EXPECT_EQ(download_page_url(), "https://catalogue.zadodad.app/quendal/download");
  EXPECT_EQ(feed_endpoint_template(),
            "https://catalogue.zadodad.app/quendal/updates/{{target}}/{{arch}}/{{current_version}}");
  // Only a loopback HTTPS origin may stand in (test builds only).
  for (const char* refused :
       {"http://127.0.0.1:4443", "https://example.com", "https://127.0.0.1:4443/x", "https://127.0.0.1:4443/"}) {
    setenv("ZADODAD_TEST_UPDATE_BASE", refused, 1);
    EXPECT_EQ(download_page_url(), "https://catalogue.zadodad.app/quendal/download") << refused;
  }
  setenv("ZADODAD_TEST_UPDATE_BASE", "https://127.0.0.1:4443", 1);
  EXPECT_EQ(download_page_url(), "https://127.0.0.1:4443/quendal/download");
  unsetenv("ZADODAD_TEST_UPDATE_BASE");
}

}  // namespace
}  // namespace zadodad::updater
