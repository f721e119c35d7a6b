#include "fakes/fake_broker.hpp"

#include "support/digest.hpp"
#include "support/time.hpp"
#include "support/uuid.hpp"

#include <httplib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace zadodad::test_fakes {

namespace {

// An empty string passes. Padding "=" is not allowed, so a SHA-256 challenge must be its unpadded
// 43-character form (256 bits / 6 rounds up to 43).
bool is_base64url(const std::string& text) {
  for (char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Throws if no random bytes are available, so the start route never issues a flow with a
// predictable state.
std::string fresh_state() {
  std::array<unsigned char, 32> bytes{};
  if (!support::fill_random(bytes)) throw std::runtime_error("no entropy for the fake broker's state");
  return support::base64url_encode(bytes);
}

// Body shape: {"code": code, "details": {"reason": reason}}.
std::string refusal(std::string_view code, std::string_view reason) {
  support::Json body = {{"code", code}, {"details", {{"reason", reason}}}};
  return body.dump();
}

// The permission each capability asks the provider for, beside
// "threads_basic": the authorization page lists them as its scope, and the
// user who allows the access grants them all.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kCapabilityPermissions{{
    {"discovery", "threads_keyword_search"},
    {"insights", "threads_manage_insights"},
    {"replies", "threads_read_replies"},
}};

// "threads_basic" and the permissions of the capabilities, as the
// authorization page's comma-separated scope.
std::string scope_of(const std::vector<std::string>& capabilities) {
  // Follows the order of the capabilities, skips permissions already present and ignores unknown
  // names. For example, ["replies","discovery","replies"] gives
  // "threads_basic,threads_read_replies,threads_keyword_search".
  std::string scope = "threads_basic";
  for (const auto& capability : capabilities) {
    for (const auto& [name, permission] : kCapabilityPermissions) {
      if (capability == name && scope.find(permission) == std::string::npos) scope += "," + std::string(permission);
    }
  }
  return scope;
}

// The handoff's own permissions, then those of the flow's capabilities that
// it does not hold yet.
void grant_capabilities(support::Json& handoff, const std::vector<std::string>& capabilities) {
  // A handoff without a "permissions" array is left as it is.
  auto permissions = handoff.find("permissions");
  if (permissions == handoff.end() || !permissions->is_array()) return;
  for (const auto& capability : capabilities) {
    for (const auto& [name, permission] : kCapabilityPermissions) {
      const support::Json granted = std::string(permission);
      // Example: a handoff with ["threads_basic"] and capabilities ["insights"] ends with
      // ["threads_basic","threads_manage_insights"].
      if (capability == name && std::find(permissions->begin(), permissions->end(), granted) == permissions->end()) {
        permissions->push_back(granted);
      }
    }
  }
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that itself contains `from` is
  // not expanded again.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

// Only status and body are set; headers and content type keep the BrokerReply defaults.
BrokerReply BrokerReply::json(int status, std::string body) {
  BrokerReply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

// A redirect with a Location header, an empty body and a text/plain type.
BrokerReply BrokerReply::redirect(std::string location, int status) {
  BrokerReply reply;
  reply.status = status;
  reply.headers.emplace_back("Location", std::move(location));
  reply.content_type = "text/plain";
  return reply;
}

// send() holds a stalled reply until the broker stops, then answers 503.
BrokerReply BrokerReply::stalled() {
  BrokerReply reply;
  reply.stall = true;
  return reply;
}

support::Json FakeBroker::default_handoff() {
  const auto now = support::SystemClock::instance().now();
  // 60 days ahead (5,184,000 seconds). If the addition fails, the expiry falls back to now, and a
  // formatting failure falls back to a fixed timestamp.
  const auto expires = support::add_seconds(now, 60 * 24 * 3600).value_or(now);
  return {
      {"platform", "threads"},
      {"profile", {{"id", "17841400000000001"}, {"username", "archive.owner"}, {"displayName", "Archive Owner"}}},
      {"tokens",
       {{"accessToken", "THAAfake-access-token"},
        {"refreshToken", nullptr},
        {"expiresAt", support::format_rfc3339_seconds(expires).value_or("2030-01-01T00:00:00Z")},
        {"providerAccountId", "17841400000000001"}}},
      {"permissions", {"threads_basic"}},
  };
}

std::unique_ptr<FakeBroker> FakeBroker::start() { return start(Options{}); }

// Handlers are installed before the port is bound and the server runs. A keep-alive count of 1
// ends each connection after one request, and reads and writes time out after 5 seconds.
std::unique_ptr<FakeBroker> FakeBroker::start(Options options) {
  std::unique_ptr<FakeBroker> broker(new FakeBroker());
  broker->options_ = std::move(options);
  broker->handoff_ = default_handoff();
  broker->server_ = std::make_unique<httplib::Server>();
  broker->server_->set_keep_alive_max_count(1);
  broker->server_->set_read_timeout(std::chrono::seconds(5));
  broker->server_->set_write_timeout(std::chrono::seconds(5));
  broker->install_handlers();
  broker->port_ = broker->server_->bind_to_any_port("127.0.0.1");
  // bind_to_any_port reports failure with a non-positive port, and this turns it into an
  // exception.
  if (broker->port_ <= 0) throw std::runtime_error("the fake broker could not bind a loopback port");
  // run_ receives the mutex, the condition variable and the stopping flag, so that stop() can wake
  // handlers blocked in wait_or_stop or in a held redeem.
  broker->run_.start(*broker->server_, broker->mutex_, broker->stopping_changed_, broker->stopping_,
                     broker->options_.lifetime_guard);
  return broker;
}

FakeBroker::~FakeBroker() { stop(); }

// Also called by the destructor.
void FakeBroker::stop() { run_.stop(server_.get(), mutex_, stopping_changed_, stopping_); }

std::string FakeBroker::base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + options_.base_path; }

// "{scope}" and then "{state}" in the template are replaced for each start request.
void FakeBroker::set_authorization_url(std::string url_template) {
  std::lock_guard lock(mutex_);
  authorization_url_ = std::move(url_template);
}

void FakeBroker::set_start_expiry(std::chrono::milliseconds ahead) {
  std::lock_guard lock(mutex_);
  expiry_ = ahead;
  // Clears any fixed text, so expiresAt is computed again from now plus `ahead`.
  expires_at_text_.reset();
}

// A fixed text takes precedence over the computed expiry until set_start_expiry is called.
void FakeBroker::set_start_expires_at(std::string text) {
  std::lock_guard lock(mutex_);
  expires_at_text_ = std::move(text);
}

// A scripted reply replaces all start handling, including validation, so no flow is issued while
// it is set.
void FakeBroker::script_start(BrokerReply reply) {
  std::lock_guard lock(mutex_);
  start_script_ = std::move(reply);
}

void FakeBroker::set_start_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  start_delay_ = delay;
}

void FakeBroker::set_handoff(support::Json handoff) {
  std::lock_guard lock(mutex_);
  handoff_ = std::move(handoff);
}

void FakeBroker::set_expected_code(std::string code) {
  std::lock_guard lock(mutex_);
  expected_code_ = std::move(code);
}

void FakeBroker::script_redeem(BrokerReply reply) {
  std::lock_guard lock(mutex_);
  redeem_script_ = std::move(reply);
}

void FakeBroker::unscript_redeem() {
  std::lock_guard lock(mutex_);
  redeem_script_.reset();
}

void FakeBroker::set_redeem_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  redeem_delay_ = delay;
}

// Redeems then block after being recorded, counted in waiting_redeems_, until release_redeems or
// stop.
void FakeBroker::hold_redeems() {
  std::lock_guard lock(mutex_);
  redeems_held_ = true;
}

void FakeBroker::release_redeems() {
  {
    std::lock_guard lock(mutex_);
    redeems_held_ = false;
  }
  // Notified after the lock is released. This is the same condition variable that the stop wait
  // uses.
  stopping_changed_.notify_all();
}

std::size_t FakeBroker::held_redeems() const {
  std::lock_guard lock(mutex_);
  return waiting_redeems_;
}

std::vector<IssuedFlow> FakeBroker::issued() const {
  std::lock_guard lock(mutex_);
  return issued_;
}

std::vector<RecordedRequest> FakeBroker::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t FakeBroker::hits(const std::string& path_under_base) const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  // Counts exact path matches under the base path. The query string is not part of req.path.
  for (const auto& request : requests_) count += request.path == options_.base_path + path_under_base ? 1 : 0;
  return count;
}

// Returns true as soon as stopping_ is set. It returns false only when the limit passes first;
// with no limit it waits for the stop.
bool FakeBroker::wait_or_stop(std::optional<std::chrono::milliseconds> limit) {
  std::unique_lock lock(mutex_);
  if (limit) return stopping_changed_.wait_for(lock, *limit, [this] { return stopping_; });
  stopping_changed_.wait(lock, [this] { return stopping_; });
  return true;
}

void FakeBroker::install_handlers() {
  auto record = [this](const httplib::Request& req) {
    RecordedRequest recorded;
    recorded.method = req.method;
    recorded.path = req.path;
    const auto question = req.target.find('?');
    if (question != std::string::npos) recorded.query = req.target.substr(question + 1);
    for (const auto& [name, value] : req.headers) {
      // These are address entries httplib adds to the header map for the connection, not headers
      // the client sent.
      if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" && name != "LOCAL_PORT") {
        recorded.headers.emplace_back(name, value);
      }
    }
    recorded.body = req.body;
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(recorded));
  };
  // Sends a scripted reply; a server that stops ends a delay or a stall with 503.
  auto send = [this](const BrokerReply& reply, httplib::Response& res) {
    // A delay interrupted by stop() gives 503; a delay that runs out goes on to send the reply.
    if (reply.delay.count() > 0 && wait_or_stop(reply.delay)) {
      res.status = 503;
      return;
    }
    if (reply.stall) {
      wait_or_stop(std::nullopt);
      res.status = 503;
      return;
    }
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    if (!reply.cut_after) {
      res.set_content(reply.body, reply.content_type);
      return;
    }
    // Shared so that the provider lambda, which runs after this function returns, still owns the
    // body.
    auto body = std::make_shared<std::string>(reply.body);
    const std::size_t partial = std::min(*reply.cut_after, body->size());
    // The declared length is the full body, but only `partial` bytes are written. For example, a
    // 100-byte body with cut_after 40 declares 100, sends 40 and drops the connection.
    res.set_content_provider(body->size(), reply.content_type,
                             [body, partial](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset < partial) return sink.write(body->data() + offset, partial - offset);
                               return false;  // closes the connection short of the promised length
                             });
  };

  server_->Post(options_.base_path + "/oauth/start",
                [this, record, send](const httplib::Request& req, httplib::Response& res) {
                  record(req);
                  std::optional<BrokerReply> script;
                  std::chrono::milliseconds delay{0};
                  {
                    std::lock_guard lock(mutex_);
                    // Copied under the lock and used after it is released, so a long scripted
                    // delay does not block the setters or other handlers.
                    script = start_script_;
                    delay = start_delay_;
                  }
                  if (script) return send(*script, res);
                  if (delay.count() > 0 && wait_or_stop(delay)) {
                    res.status = 503;
                    return;
                  }
                  auto body = support::parse_json_strict_sorted(req.body);
                  const bool json_type = req.get_header_value("Content-Type") == "application/json";
                  IssuedFlow flow;
                  // Exactly three keys, and a Content-Type of exactly "application/json"; a
                  // charset parameter makes the request invalid.
                  bool valid = json_type && body.ok() && body->is_object() && body->size() == 3;
                  if (valid) {
                    const auto& object = body.value();
                    const auto capabilities = object.find("capabilities");
                    const auto challenge = object.find("codeChallenge");
                    const auto platform = object.find("platform");
                    valid = capabilities != object.end() && capabilities->is_array() && challenge != object.end() &&
                            challenge->is_string() && platform != object.end() && platform->is_string();
                    if (valid) {
                      // A non-string entry marks the request invalid, but the loop still finishes.
                      for (const auto& name : *capabilities) {
                        if (!name.is_string())
                          valid = false;
                        else
                          flow.capabilities.push_back(name.get<std::string>());
                      }
                      flow.code_challenge = challenge->get<std::string>();
                      flow.platform = platform->get<std::string>();
                      // 43 characters is the unpadded base64url length of a 32-byte digest.
                      valid = valid && flow.code_challenge.size() == 43 && is_base64url(flow.code_challenge) &&
                              flow.platform == "threads";
                    }
                  }
                  if (!valid) return send(BrokerReply::json(400, refusal("invalid_request", "malformed_start")), res);
                  // The state is drawn outside the lock, because it may throw.
                  flow.state = fresh_state();
                  support::Json answer;
                  {
                    std::lock_guard lock(mutex_);
                    std::string expires_at;
                    if (expires_at_text_) {
                      expires_at = *expires_at_text_;
                    } else {
                      const auto now = support::SystemClock::instance().now();
                      // If now cannot be converted, the expiry counts from 0. For example, expiry_
                      // of 600000 ms puts expiresAt ten minutes after now.
                      const auto millis = now.to_millis().value_or(0) + expiry_.count();
                      expires_at = support::format_rfc3339_millis(support::UtcTime::from_millis(millis)).value_or("");
                    }
                    const std::string url = replace_all(authorization_url_, "{scope}", scope_of(flow.capabilities));
                    answer = {{"authorizationUrl", replace_all(url, "{state}", flow.state)}, {"expiresAt", expires_at}};
                    // Only valid requests record a flow, and only then can a redeem match it.
                    issued_.push_back(flow);
                  }
                  send(BrokerReply::json(200, answer.dump()), res);
                });

  server_->Post(options_.base_path + "/oauth/redeem",
                [this, record, send](const httplib::Request& req, httplib::Response& res) {
                  record(req);
                  {
                    // This hold applies before the redeem script is checked, so scripted redeems
                    // are held too.
                    std::unique_lock lock(mutex_);
                    ++waiting_redeems_;
                    stopping_changed_.wait(lock, [this] { return !redeems_held_ || stopping_; });
                    --waiting_redeems_;
                  }
                  std::optional<BrokerReply> script;
                  std::chrono::milliseconds delay{0};
                  {
                    std::lock_guard lock(mutex_);
                    script = redeem_script_;
                    delay = redeem_delay_;
                  }
                  if (script) return send(*script, res);
                  if (delay.count() > 0 && wait_or_stop(delay)) {
                    res.status = 503;
                    return;
                  }
                  auto body = support::parse_json_strict_sorted(req.body);
                  std::optional<std::string> code;
                  std::optional<std::string> verifier;
                  if (body.ok() && body->is_object()) {
                    if (auto it = body->find("code"); it != body->end() && it->is_string())
                      code = it->get<std::string>();
                    if (auto it = body->find("codeVerifier"); it != body->end() && it->is_string()) {
                      verifier = it->get<std::string>();
                    }
                  }
                  if (!code || !verifier)
                    return send(BrokerReply::json(400, refusal("invalid_request", "malformed_redeem")), res);
                  // PKCE S256: the challenge is base64url(SHA-256(verifier)). If no digest is
                  // produced the challenge is empty, which matches no 43-character issued
                  // challenge.
                  const auto digest = support::sha256_digest(*verifier);
                  const std::string challenge = digest ? support::base64url_encode(*digest) : std::string();
                  support::Json handoff;
                  {
                    std::lock_guard lock(mutex_);
                    IssuedFlow* match = nullptr;
                    // The loop does not break, so when several unredeemed flows share the
                    // challenge, the last one wins.
                    for (auto& flow : issued_) {
                      if (!flow.redeemed && flow.code_challenge == challenge) match = &flow;
                    }
                    // These refusals are written directly rather than through send(), so no delay
                    // applies. The PKCE check comes before the code check.
                    if (match == nullptr) {
                      res.status = 400;
                      res.set_content(refusal("invalid_grant", "pkce_mismatch"), "application/json");
                      return;
                    }
                    if (expected_code_ && *expected_code_ != *code) {
                      res.status = 400;
                      res.set_content(refusal("invalid_grant", "unknown_code"), "application/json");
                      return;
                    }
                    // Marking the flow redeemed refuses a second redeem with the same verifier.
                    // The copy means grant_capabilities never changes the stored handoff.
                    match->redeemed = true;
                    handoff = handoff_;
                    grant_capabilities(handoff, match->capabilities);
                  }
                  send(BrokerReply::json(200, handoff.dump()), res);
                });
}

}  // namespace zadodad::test_fakes
