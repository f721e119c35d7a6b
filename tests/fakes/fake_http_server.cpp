/*
 * Implements the scriptable loopback server. The two factories build a plain or TLS cpp-httplib
 * server, and launch configures it, binds a loopback port and passes it to ServerRun along with
 * the mutex, condition variable and stopping flag that the handler also uses. One catch-all
 * handler, installed for six methods, records and counts every request and looks up that method
 * and path's Script under the mutex, answering 404 when none is set. The script is copied out
 * before any delay or stall, so a later route call does not change a reply already under way.
 * Delays and stalls wait on the condition variable and end once the stopping flag is set.
 */
#include "fakes/fake_http_server.hpp"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace zadodad::test_fakes {

namespace {

// Header names compare without regard to ASCII case, so "content-type" matches "Content-Type",
// while names of different lengths never match. The cast to unsigned char keeps tolower defined
// for bytes above 127.
bool same_name(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// cpp-httplib keeps the peer and local address and port among the request headers; skipping these
// four names leaves only what the client sent in a recorded request.
bool is_pseudo_header(const std::string& name) {
  for (const char* pseudo : {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"}) {
    if (name == pseudo) return true;
  }
  return false;
}

}  // namespace

// The status stays at the default 200.
Script Script::ok(std::string body, std::string content_type) {
  Script script;
  script.body = std::move(body);
  script.content_type = std::move(content_type);
  return script;
}

Script Script::status_only(int status) {
  Script script;
  script.status = status;
  return script;
}

// The body stays empty; only the status and the Location header are set.
Script Script::redirect(std::string location, int status) {
  Script script;
  script.status = status;
  script.headers.emplace_back("Location", std::move(location));
  return script;
}

// The first entry whose name matches without regard to case wins; nullopt when none does.
std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) return value;
  }
  return std::nullopt;
}

// The constructor is private, so the object is made with new; if launch throws, the unique_ptr
// releases the object.
std::unique_ptr<FakeHttpServer> FakeHttpServer::start(std::chrono::seconds lifetime_guard) {
  std::unique_ptr<FakeHttpServer> fake(new FakeHttpServer());
  fake->server_ = std::make_unique<httplib::Server>();
  fake->launch(lifetime_guard);
  return fake;
}

std::unique_ptr<FakeHttpServer> FakeHttpServer::start_https(const TestCertificate& certificate,
                                                            std::chrono::seconds lifetime_guard) {
  std::unique_ptr<FakeHttpServer> fake(new FakeHttpServer());
  auto server = std::make_unique<httplib::SSLServer>(certificate.cert_file().c_str(), certificate.key_file().c_str());
  // is_valid is false when the certificate or key file could not be loaded; throwing here stops a
  // server that cannot do TLS from being launched.
  if (!server->is_valid()) throw std::runtime_error("the test TLS server could not load its certificate");
  fake->server_ = std::move(server);
  fake->https_ = true;
  fake->launch(lifetime_guard);
  return fake;
}

void FakeHttpServer::launch(std::chrono::seconds lifetime_guard) {
  // One request per connection, and 5-second read and write timeouts bound how long a silent
  // client can hold a connection. Handlers are installed before the port is bound.
  server_->set_keep_alive_max_count(1);
  server_->set_read_timeout(std::chrono::seconds(5));
  server_->set_write_timeout(std::chrono::seconds(5));
  install_handlers();
  port_ = server_->bind_to_any_port("127.0.0.1");
  // bind_to_any_port returns the port it chose, or a value not above zero on failure.
  if (port_ <= 0) throw std::runtime_error("the fake server could not bind a loopback port");
  run_.start(*server_, mutex_, stopping_changed_, stopping_, lifetime_guard);
}

FakeHttpServer::~FakeHttpServer() { stop(); }

void FakeHttpServer::stop() { run_.stop(server_.get(), mutex_, stopping_changed_, stopping_); }

// Assigning under the mutex replaces any earlier script for the same method and path; the handler
// reads routes_ under the same lock.
void FakeHttpServer::route(const std::string& method, const std::string& path, Script script) {
  std::lock_guard lock(mutex_);
  routes_[{method, path}] = std::move(script);
}

std::string FakeHttpServer::url(const std::string& path_and_query) const {
  return std::string(https_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path_and_query;
}

// find rather than operator[] keeps this const and gives 0 for a pair never requested.
std::size_t FakeHttpServer::hits(const std::string& method, const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = hits_.find({method, path});
  return it == hits_.end() ? 0 : it->second;
}

// Returns a copy taken under the lock, so the caller can read it while requests keep arriving.
std::vector<RecordedRequest> FakeHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeHttpServer::install_handlers() {
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest recorded;
    recorded.method = req.method;
    recorded.path = req.path;
    // The query is everything after the first '?' in the raw target, while routes match on
    // req.path alone: "/v1/thing?a=1" is recorded with query "a=1" and is served by the
    // "/v1/thing" route.
    const auto question = req.target.find('?');
    if (question != std::string::npos) recorded.query = req.target.substr(question + 1);
    for (const auto& [name, value] : req.headers) {
      if (!is_pseudo_header(name)) recorded.headers.emplace_back(name, value);
    }
    recorded.body = req.body;

    std::optional<Script> script;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(recorded);
      ++hits_[{req.method, req.path}];
      auto it = routes_.find({req.method, req.path});
      if (it != routes_.end()) script = it->second;
    }
    // Unknown routes are still recorded and counted before the 404.
    if (!script) {
      res.status = 404;
      return;
    }

    // Waits that end early when the server stops; true if it is stopping.
    auto wait_or_stop = [this](std::optional<std::chrono::milliseconds> limit) {
      std::unique_lock lock(mutex_);
      if (limit) return stopping_changed_.wait_for(lock, *limit, [this] { return stopping_; });
      stopping_changed_.wait(lock, [this] { return stopping_; });
      return true;
    };
    // The result is ignored: a delay cut short by a stop still goes on to set up the scripted
    // answer.
    if (script->delay.count() > 0) wait_or_stop(script->delay);
    if (script->mode == Script::Body::stall_before_head) {
      wait_or_stop(std::nullopt);
      // Once released, this mode answers 503 with no scripted status, headers or body.
      res.status = 503;
      return;
    }

    res.status = script->status;
    for (const auto& [name, value] : script->headers) res.set_header(name, value);
    // Held by shared_ptr because the content providers run after this handler returns; each
    // provider copy keeps the body alive.
    const auto body = std::make_shared<std::string>(script->body);
    switch (script->mode) {
      case Script::Body::whole:
        res.set_content(*body, script->content_type);
        break;
      case Script::Body::chunked: {
        // A chunk size of 0 is raised to 1. For example, a 2500-byte body with chunks of 1024 is
        // written as 1024, 1024 and 452 bytes, then done is signalled.
        const std::size_t chunk = std::max<std::size_t>(script->chunk_size, 1);
        res.set_chunked_content_provider(script->content_type,
                                         [body, chunk](std::size_t offset, httplib::DataSink& sink) {
                                           if (offset >= body->size()) {
                                             sink.done();
                                             return true;
                                           }
                                           const auto n = std::min(chunk, body->size() - offset);
                                           return sink.write(body->data() + offset, n);
                                         });
        break;
      }
      case Script::Body::stall_after_head:
      case Script::Body::cut_after_head: {
        const bool stall = script->mode == Script::Body::stall_after_head;
        // The head promises the full body length, but at most partial bytes are written. For
        // example, with a 100-byte body and partial_bytes 10, the head says 100, 10 bytes follow,
        // and returning false closes the connection (after a wait until stop in the stall mode).
        const std::size_t partial = std::min(script->partial_bytes, body->size());
        res.set_content_provider(
            body->size(), script->content_type,
            [body, partial, stall, wait_or_stop](std::size_t offset, std::size_t, httplib::DataSink& sink) {
              if (offset < partial) return sink.write(body->data() + offset, partial - offset);
              if (stall) wait_or_stop(std::nullopt);
              return false;  // closes the connection short of the promised length
            });
        break;
      }
      // Already answered by the early return above; listed so the switch names every mode.
      case Script::Body::stall_before_head:
        break;
    }
  };
  // ".*" matches every path, so the server hands all requests to the handler and routes_ alone
  // decides the answer.
  const std::string any = ".*";
  server_->Get(any, handle);
  server_->Post(any, handle);
  server_->Put(any, handle);
  server_->Patch(any, handle);
  server_->Delete(any, handle);
  server_->Options(any, handle);
}

}  // namespace zadodad::test_fakes
