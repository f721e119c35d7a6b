#pragma once

// A fake account broker on 127.0.0.1 and an ephemeral port, speaking the
// broker's two requests under "<base>/oauth/start" and "<base>/oauth/redeem"
// like the real one:
//
// - start checks its body (an object with "capabilities" as an array of
//   names, a 43-character base64url "codeChallenge" and "platform"
//   "threads"), remembers the challenge under a fresh state, and answers
//   {"authorizationUrl", "expiresAt"}: an authorization page on a provider
//   host carrying that state, expiring a set time ahead.
// - redeem answers a provider handoff only when base64url(SHA-256) of the
//   "codeVerifier" it is sent equals a remembered, not yet redeemed
//   challenge (and, when one is set, the "code" equals the expected code):
//   PKCE is proven, not assumed. As the provider grants what its
//   authorization page asked for, the handoff's permissions gain the one of
//   each capability the flow's start named ("discovery"
//   "threads_keyword_search", "insights" "threads_manage_insights",
//   "replies" "threads_read_replies"). Anything else is a refusal
//   ({"code": "invalid_grant", ...} with status 400).
//
// Per test: a scripted reply in place of either answer (status, body,
// delay, redirect, stall), the expiry (seconds ahead or an exact text), the
// authorization URL (with "{state}" where the state goes), the handoff.
// Every request is recorded. Like FakeHttpServer the server stops when told,
// when the object goes, or on its own after a lifetime guard; delays and
// stalls end when it stops. The program zadodad_fake_broker (fake_broker_main.cpp)
// runs one for tests that start the real application.
//
//   auto broker = FakeBroker::start();
//   service base: broker->base_url()      // "http://127.0.0.1:<port>/v1/quendal"
//   broker->set_start_expiry(std::chrono::seconds(900));
//   broker->script_start(BrokerReply::redirect("https://elsewhere.test/"));

#include "fakes/fake_http_server.hpp"
#include "fakes/server_run.hpp"
#include "support/json.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace zadodad::test_fakes {

struct BrokerReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};  // before the head
  bool stall = false;                  // no answer at all until the server stops
  // The head with the whole body's length, then only this many bytes of
  // it, then the connection closes.
  std::optional<std::size_t> cut_after;

  static BrokerReply json(int status, std::string body);
  static BrokerReply redirect(std::string location, int status = 302);
  static BrokerReply stalled();
};

// One start the broker answered.
struct IssuedFlow {
  std::string state;
  std::string code_challenge;
  std::string platform;
  std::vector<std::string> capabilities;
  bool redeemed = false;
};

class FakeBroker {
 public:
  struct Options {
    std::string base_path = "/v1/quendal";
    std::chrono::seconds lifetime_guard{60};
  };

  static std::unique_ptr<FakeBroker> start();
  static std::unique_ptr<FakeBroker> start(Options options);
  ~FakeBroker();
  FakeBroker(const FakeBroker&) = delete;
  FakeBroker& operator=(const FakeBroker&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by the base path.
  std::string base_url() const;

  // --- start
  // "{state}" in the text is replaced by the fresh state, "{scope}" by
  // "threads_basic" and the permissions of the start's capabilities.
  void set_authorization_url(std::string url_template);
  void set_start_expiry(std::chrono::milliseconds ahead);
  // Sent exactly as given, instead of an expiry computed from now.
  void set_start_expires_at(std::string text);
  // Answers every start with this instead (nothing is remembered).
  void script_start(BrokerReply reply);
  // Delays the broker's own start answer.
  void set_start_delay(std::chrono::milliseconds delay);

  // --- redeem
  // The handoff sent for a proven verifier, with the permissions of the
  // flow's capabilities added; default: a Threads account with
  // "threads_basic" and tokens expiring in 60 days.
  void set_handoff(support::Json handoff);
  // Only this code is accepted (default: any code).
  void set_expected_code(std::string code);
  void script_redeem(BrokerReply reply);
  // The broker's own redeem answer again.
  void unscript_redeem();
  // Delays the broker's own redeem answer.
  void set_redeem_delay(std::chrono::milliseconds delay);
  // Redeems that arrive wait, unanswered, until released (or the server
  // stops); so a test can act while a redemption is in flight.
  void hold_redeems();
  void release_redeems();
  // Redeems that are waiting now.
  std::size_t held_redeems() const;

  std::vector<IssuedFlow> issued() const;
  std::vector<RecordedRequest> requests() const;
  std::size_t hits(const std::string& path_under_base) const;

  // Releases delays and stalls, stops listening, joins. Idempotent.
  void stop();

  static support::Json default_handoff();

 private:
  FakeBroker() = default;
  void install_handlers();
  bool wait_or_stop(std::optional<std::chrono::milliseconds> limit);

  Options options_;
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  ServerRun run_;

  mutable std::mutex mutex_;
  std::condition_variable stopping_changed_;
  bool stopping_ = false;
  std::string authorization_url_ =
      "https://www.threads.com/oauth/authorize?client_id=1000&response_type=code&scope={scope}&state={state}";
  std::chrono::milliseconds expiry_{std::chrono::minutes(10)};
  std::optional<std::string> expires_at_text_;
  std::optional<BrokerReply> start_script_;
  std::chrono::milliseconds start_delay_{0};
  support::Json handoff_;
  std::optional<std::string> expected_code_;
  std::optional<BrokerReply> redeem_script_;
  std::chrono::milliseconds redeem_delay_{0};
  bool redeems_held_ = false;
  std::size_t waiting_redeems_ = 0;
  std::vector<IssuedFlow> issued_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace zadodad::test_fakes
