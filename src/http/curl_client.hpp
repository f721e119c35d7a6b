#pragma once

// HttpClient on libcurl. Each request runs on the blocking pool, so no
// runtime thread waits on the network.

#include "http/client.hpp"
#include "runtime/blocking_pool.hpp"

#include <atomic>
#include <optional>
#include <string>

namespace zadodad::http {

struct CurlClientOptions {
  // A PEM file of trusted certificates replacing the system store (tests
  // trust their own certificate this way). None: the system store.
  std::optional<std::string> ca_file;
};

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(runtime::BlockingPool& pool, CurlClientOptions options = {});

  // When the awaiting task is cancelled, the transfer is abandoned within
  // about a second instead of running on to its time-out.
  runtime::Awaitable<Outcome> send(Request request) override;

  // The same request, run on the calling thread. For code that already runs
  // on a blocking thread; never call it from a runtime thread. A set
  // `abandon` flag ends the transfer early (as a network error).
  Outcome perform(const Request& request, const std::atomic<bool>* abandon = nullptr) const;

 private:
  runtime::BlockingPool& pool_;
  CurlClientOptions options_;
};

}  // namespace zadodad::http
