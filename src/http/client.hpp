#pragma once

// The core's HTTP client: one call per request, a whole-request time-out, no
// redirects (a 3xx comes back as a status), an optional cap on the body,
// request headers exactly as given. Errors and diagnostics never carry the
// URL, its query or a body.
//
//   http::Request request;
//   request.url = "https://graph.threads.net/refresh_access_token?...";
//   request.timeout = std::chrono::seconds(15);
//   auto result = co_await client.send(std::move(request));
//   if (!result.ok()) {
//     // result.error().head_received: the status line and headers had arrived
//   } else if (result->status == 200) { ... result->body ... }

#include "runtime/asio.hpp"
#include "support/result.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zadodad::http {

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  // Declared so Request is not an aggregate: g++ 12 destroys an aggregate
  // temporary inside a co_await expression twice (co_await send(Request{})).
  Request() = default;

  std::string method = "GET";
  std::string url;
  // Sent exactly as given, in this order; nothing else is added but the
  // Host and, with a body, Content-Length. An empty value is sent as empty.
  std::vector<Header> headers;
  // Present: sent as the request body (also when empty).
  std::optional<std::string> body;
  // For the whole request: connecting, sending, and reading the body.
  std::chrono::milliseconds timeout{15000};
  // Present: a longer body fails with ErrorKind::body_too_large as soon as
  // the excess arrives, or as soon as the head declares a longer
  // Content-Length (before any of the body is read).
  std::optional<std::size_t> max_body_bytes;
};

struct Response {
  long status = 0;
  std::vector<Header> headers;  // in arrival order
  std::string body;

  // The first header of that name, compared case-insensitively.
  std::optional<std::string> header(std::string_view name) const;
};

enum class ErrorKind {
  invalid_request,  // the request could not be formed (bad URL, header, method)
  timeout,          // the whole-request time-out passed
  network,          // resolving, connecting, sending or receiving failed
  tls,              // the TLS handshake or the peer's certificate failed
  body_too_large,   // the body passed max_body_bytes
  client,           // the client itself failed (out of memory, libcurl set-up)
};

std::string_view to_string(ErrorKind kind);

struct Error {
  ErrorKind kind = ErrorKind::network;
  // The final response's status line and headers had fully arrived before
  // the failure: after a 2xx this is an unreadable body, not an unreachable
  // server.
  bool head_received = false;
  // The status of that head, when it arrived.
  std::optional<long> status;
  // libcurl's generic text for the failure; never a URL, host or body.
  std::string detail;
};

using Outcome = support::Result<Response, Error>;

// The seam other modules take, so tests can hand them a fake.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Never throws for a failed request; the awaiting task's cancellation
  // error does propagate.
  virtual runtime::Awaitable<Outcome> send(Request request) = 0;
};

}  // namespace zadodad::http
