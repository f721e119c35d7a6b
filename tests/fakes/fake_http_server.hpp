#pragma once

// A scriptable HTTP(S) server on 127.0.0.1 and an ephemeral port, for tests
// that exercise HTTP clients. Each route answers with a script: status,
// headers, body, a delay, a body sent in chunks, a 2xx head followed by a
// body that stalls or is cut off, or a redirect. Requests are counted and
// recorded. The server stops when the test stops it, when the object goes,
// or on its own after a lifetime guard; stalled responses are released when
// it stops. Every connection serves one request.
//
//   auto server = FakeHttpServer::start();
//   server->route("GET", "/v1/thing", Script::ok("{}", "application/json"));
//   auto url = server->url("/v1/thing");
//   ...
//   EXPECT_EQ(server->hits("GET", "/v1/thing"), 1u);

#include "fakes/server_run.hpp"
#include "fakes/test_certificate.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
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

struct Script {
  enum class Body {
    whole,              // with Content-Length
    chunked,            // Transfer-Encoding: chunked, in chunks of `chunk_size` bytes
    stall_after_head,   // head (Content-Length of the full body), the first
                        // `partial_bytes`, then nothing until the server stops
    cut_after_head,     // head, the first `partial_bytes`, then the connection closes
    stall_before_head,  // nothing at all until the server stops
  };

  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string content_type = "text/plain";
  Body mode = Body::whole;
  std::size_t chunk_size = 1024;
  std::size_t partial_bytes = 0;
  // Waited before answering (cut short when the server stops).
  std::chrono::milliseconds delay{0};

  static Script ok(std::string body, std::string content_type = "text/plain");
  static Script status_only(int status);
  static Script redirect(std::string location, int status = 302);
};

struct RecordedRequest {
  std::string method;
  std::string path;
  std::string query;  // the raw query text, without "?"
  // Header names as the server read them; the server's own pseudo entries
  // (peer and local address) are left out. cpp-httplib drops headers whose
  // value is empty, so those cannot be observed here.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::optional<std::string> header(const std::string& name) const;
};

class FakeHttpServer {
 public:
  static std::unique_ptr<FakeHttpServer> start(std::chrono::seconds lifetime_guard = std::chrono::seconds(60));
  static std::unique_ptr<FakeHttpServer> start_https(const TestCertificate& certificate,
                                                     std::chrono::seconds lifetime_guard = std::chrono::seconds(60));
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  // Adds or replaces the script for one method and path. Unknown routes
  // answer 404.
  void route(const std::string& method, const std::string& path, Script script);

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (or https) followed by `path_and_query`.
  std::string url(const std::string& path_and_query = "/") const;

  std::size_t hits(const std::string& method, const std::string& path) const;
  std::vector<RecordedRequest> requests() const;

  // Releases stalled responses, stops listening and joins the server
  // thread. Idempotent.
  void stop();

 private:
  FakeHttpServer() = default;
  void install_handlers();
  void launch(std::chrono::seconds lifetime_guard);

  std::unique_ptr<httplib::Server> server_;
  bool https_ = false;
  int port_ = 0;
  ServerRun run_;

  mutable std::mutex mutex_;
  std::condition_variable stopping_changed_;
  bool stopping_ = false;
  std::map<std::pair<std::string, std::string>, Script> routes_;
  std::map<std::pair<std::string, std::string>, std::size_t> hits_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace zadodad::test_fakes
