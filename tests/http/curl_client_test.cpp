#include "fakes/fake_http_server.hpp"
#include "fakes/test_certificate.hpp"
#include "http/curl_client.hpp"
#include "runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <set>
#include <string>

namespace zadodad::http {
namespace {

using namespace std::chrono_literals;
using test_fakes::FakeHttpServer;
using test_fakes::Script;

// Time-outs are real libcurl timers here, so the tests give them tiny limits
// and servers that never answer instead of waiting out production values.
constexpr auto kShortLimit = 300ms;

class CurlClientTest : public ::testing::Test {
 protected:
  Outcome send(Request request, const CurlHttpClient* with = nullptr) {
    auto& client = with ? *with : client_;
    return runtime_.block_on(const_cast<CurlHttpClient&>(client).send(std::move(request)));
  }

  static Request get(std::string url, std::chrono::milliseconds limit = 5s) {
    Request request;
    request.url = std::move(url);
    request.timeout = limit;
    return request;
  }

  runtime::Runtime runtime_;
  CurlHttpClient client_{runtime_.blocking()};
  std::unique_ptr<FakeHttpServer> server_ = FakeHttpServer::start();
};

TEST_F(CurlClientTest, ReturnsStatusHeadersAndBody) {
  auto script = Script::ok("{\"ok\":true}", "application/json");
  script.status = 201;
  script.headers.emplace_back("X-Trace", "abc");
  server_->route("GET", "/thing", script);
  auto result = send(get(server_->url("/thing")));
  ASSERT_TRUE(result.ok()) << result.error().detail;
  EXPECT_EQ(result->status, 201);
  EXPECT_EQ(result->body, "{\"ok\":true}");
  EXPECT_EQ(result->header("x-trace"), "abc");
  EXPECT_EQ(result->header("Content-Type"), "application/json");
  EXPECT_FALSE(result->header("X-Missing"));
}

TEST_F(CurlClientTest, FailuresSayWhetherTheHeadHadArrived) {
  struct Case {
    const char* name;
    Script::Body mode;
    ErrorKind kind;
    bool head_received;
  };
  const Case cases[] = {
      // Nothing ever comes back: the server is unreachable in effect.
      {"silent server", Script::Body::stall_before_head, ErrorKind::timeout, false},
      // 200 and half a body, then silence: the body is what failed.
      {"stalled body", Script::Body::stall_after_head, ErrorKind::timeout, true},
      // 200 and half a body, then the connection drops.
      {"cut body", Script::Body::cut_after_head, ErrorKind::network, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = FakeHttpServer::start();
    Script script = Script::ok(std::string(4096, 'x'));
    script.mode = c.mode;
    script.partial_bytes = 100;
    server->route("GET", "/slow", script);
    auto result = send(get(server->url("/slow"), kShortLimit));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, c.kind) << to_string(result.error().kind);
    EXPECT_EQ(result.error().head_received, c.head_received);
    EXPECT_EQ(result.error().status, c.head_received ? std::optional<long>(200) : std::nullopt);
    server->stop();
  }
}

TEST_F(CurlClientTest, RedirectsComeBackAsTheirStatus) {
  for (int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    server_->route("GET", "/old", Script::redirect(server_->url("/new"), status));
    server_->route("GET", "/new", Script::ok("moved here"));
    auto result = send(get(server_->url("/old")));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->status, status);
    EXPECT_EQ(result->header("Location"), server_->url("/new"));
  }
  EXPECT_EQ(server_->hits("GET", "/new"), 0u) << "a redirect must never be followed";
}

TEST_F(CurlClientTest, TheBodyCapHoldsForWholeAndChunkedBodies) {
  struct Case {
    Script::Body mode;
    std::size_t body_size;
    std::size_t cap;
    bool fits;
  };
  const Case cases[] = {
      {Script::Body::chunked, 10 * 1024, 4 * 1024, false},
      {Script::Body::chunked, 10 * 1024, 10 * 1024, true},
      {Script::Body::chunked, 10 * 1024, 10 * 1024 - 1, false},
      {Script::Body::whole, 64 * 1024, 1024, false},
      {Script::Body::whole, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.body_size << " cap " << c.cap
                                    << (c.mode == Script::Body::chunked ? " chunked" : " whole"));
    Script script = Script::ok(std::string(c.body_size, 'b'));
    script.mode = c.mode;
    script.chunk_size = 1024;
    server_->route("GET", "/big", script);
    Request request = get(server_->url("/big"));
    request.max_body_bytes = c.cap;
    auto result = send(std::move(request));
    if (c.fits) {
      ASSERT_TRUE(result.ok()) << result.error().detail;
      EXPECT_EQ(result->body.size(), c.body_size);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().kind, ErrorKind::body_too_large);
      EXPECT_TRUE(result.error().head_received);
    }
  }
}

TEST_F(CurlClientTest, ADeclaredLengthOverTheCapFailsBeforeTheBody) {
  // The head promises 2,049 bytes and then nothing comes: only the declared
  // length can end the request before its time-out.
  Script script = Script::ok(std::string(2049, 'b'));
  script.mode = Script::Body::stall_after_head;
  script.partial_bytes = 0;
  server_->route("GET", "/declared", script);
  Request request = get(server_->url("/declared"), 30s);
  request.max_body_bytes = 2048;
  auto result = send(std::move(request));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, ErrorKind::body_too_large);
  EXPECT_TRUE(result.error().head_received);
  EXPECT_EQ(result.error().status, 200);
  server_->stop();
}

TEST_F(CurlClientTest, SendsExactlyTheHeadersItIsGiven) {
  struct Case {
    const char* name;
    std::string method;
    std::optional<std::string> body;
    std::vector<Header> headers;
    std::set<std::string> expected;  // lower-case names the server must see, and no others
  };
  const std::string large(1024 * 1024 + 10, 'p');  // big enough for libcurl's own Expect
  const Case cases[] = {
      {"plain get", "GET", std::nullopt, {}, {"host"}},
      {"get with headers",
       "GET",
       std::nullopt,
       {{"Authorization", "Bearer t"}, {"X-Client", "zadodad"}},
       {"host", "authorization", "x-client"}},
      {"post without content type", "POST", std::string("a=1"), {}, {"host", "content-length"}},
      {"post with its own type",
       "POST",
       std::string("{}"),
       {{"Content-Type", "application/json"}, {"Accept", "application/json"}},
       {"host", "content-length", "content-type", "accept"}},
      {"large post", "POST", large, {}, {"host", "content-length"}},
      {"delete", "DELETE", std::nullopt, {}, {"host"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = FakeHttpServer::start();
    server->route(c.method, "/h", Script::ok("fine"));
    Request request = get(server->url("/h"));
    request.method = c.method;
    request.body = c.body;
    request.headers = c.headers;
    auto result = send(std::move(request));
    ASSERT_TRUE(result.ok()) << result.error().detail;
    EXPECT_EQ(result->status, 200);
    const auto seen = server->requests();
    ASSERT_EQ(seen.size(), 1u);
    std::set<std::string> names;
    for (const auto& [name, value] : seen[0].headers) {
      std::string lower = name;
      std::transform(lower.begin(), lower.end(), lower.begin(),
                     [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
      names.insert(lower);
    }
    EXPECT_EQ(names, c.expected);
    for (const auto& header : c.headers) EXPECT_EQ(seen[0].header(header.name), header.value);
    EXPECT_EQ(seen[0].body, c.body.value_or(""));
    EXPECT_EQ(seen[0].method, c.method);
  }
}

TEST_F(CurlClientTest, RefusesRequestsThatCannotBeFormedSafely) {
  server_->route("GET", "/h", Script::ok("fine"));
  struct Case {
    const char* name;
    std::function<void(Request&)> spoil;
  };
  const Case cases[] = {
      {"line break in a value",
       [](Request& r) {
         r.headers.push_back({"X-A", "1\r\nX-Injected: 2"});
       }},
      {"bad header name",
       [](Request& r) {
         r.headers.push_back({"Bad Name", "1"});
       }},
      {"bad method", [](Request& r) { r.method = "GET /x HTTP/1.1\r\n"; }},
      {"file scheme", [](Request& r) { r.url = "file:///etc/passwd"; }},
      {"not a url", [](Request& r) { r.url = "::::"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Request request = get(server_->url("/h"));
    c.spoil(request);
    auto result = send(std::move(request));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, ErrorKind::invalid_request) << to_string(result.error().kind);
    EXPECT_FALSE(result.error().head_received);
  }
  EXPECT_EQ(server_->requests().size(), 0u);
}

TEST_F(CurlClientTest, NeitherErrorsNorStandardErrorCarryTheUrlOrBody) {
  const std::string secret = "tok3n-SECRET-value";
  server_->route("POST", "/refresh", Script::ok(std::string(2048, 'x')));
  testing::internal::CaptureStderr();
  Request request = get(server_->url("/refresh?access_token=" + secret), kShortLimit);
  request.method = "POST";
  request.body = "refresh=" + secret;
  request.max_body_bytes = 10;
  auto too_large = send(std::move(request));
  auto unreachable = send(get("http://127.0.0.1:1/x?access_token=" + secret, kShortLimit));
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(too_large.ok());
  ASSERT_FALSE(unreachable.ok());
  EXPECT_EQ(unreachable.error().kind, ErrorKind::network);
  EXPECT_EQ(err, "") << "the client must stay silent";
  for (const auto* result : {&too_large, &unreachable}) {
    EXPECT_EQ(result->error().detail.find(secret), std::string::npos);
    EXPECT_EQ(result->error().detail.find("127.0.0.1"), std::string::npos);
    EXPECT_EQ(result->error().detail.find("/refresh"), std::string::npos);
  }
}

TEST(CurlClientCancel, AnAbortedRequestFreesItsBlockingThreadLongBeforeItsTimeOut) {
  // One blocking thread: the follow-up job can only run once the abandoned
  // transfer has let go of it.
  runtime::Runtime runtime(runtime::RuntimeOptions().with_blocking_threads(1));
  CurlHttpClient client(runtime.blocking());
  auto server = FakeHttpServer::start();
  Script silent;
  silent.mode = Script::Body::stall_before_head;
  server->route("GET", "/never", silent);

  Request request;
  request.url = server->url("/never");
  request.timeout = std::chrono::hours(1);
  std::atomic<bool> finished_normally{false};
  auto task = runtime.spawn(
      [](CurlHttpClient& client, Request request, std::atomic<bool>& finished) -> runtime::Awaitable<void> {
        auto result = co_await client.send(std::move(request));
        finished = true;
      }(client, std::move(request), finished_normally));
  while (server->hits("GET", "/never") == 0) std::this_thread::yield();
  task.abort();
  EXPECT_EQ(runtime.block_on(task.join()), runtime::TaskExit::aborted);
  EXPECT_EQ(runtime.block_on(runtime.blocking().run([] { return 7; })), 7);
  EXPECT_FALSE(finished_normally.load());
}

TEST_F(CurlClientTest, HttpsWorksWithTheTestAuthorityAndFailsWithoutIt) {
  auto certificate = test_fakes::TestCertificate::generate();
  auto tls_server = FakeHttpServer::start_https(certificate);
  tls_server->route("GET", "/secure", Script::ok("over tls"));

  CurlClientOptions options;
  options.ca_file = certificate.ca_file();
  CurlHttpClient trusting(runtime_.blocking(), options);
  auto trusted = send(get(tls_server->url("/secure")), &trusting);
  ASSERT_TRUE(trusted.ok()) << trusted.error().detail;
  EXPECT_EQ(trusted->body, "over tls");

  // The system store does not know the test authority.
  auto untrusted = send(get(tls_server->url("/secure")));
  ASSERT_FALSE(untrusted.ok());
  EXPECT_EQ(untrusted.error().kind, ErrorKind::tls) << untrusted.error().detail;
  EXPECT_FALSE(untrusted.error().head_received);
  EXPECT_EQ(tls_server->hits("GET", "/secure"), 1u);
}

}  // namespace
}  // namespace zadodad::http
