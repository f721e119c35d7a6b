#include "http/curl_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <cctype>
#include <memory>
#include <mutex>

namespace zadodad::http {

namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool is_token(std::string_view text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u)) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

bool is_header_value(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What the callbacks learn while the transfer runs.
struct Transfer {
  std::optional<std::size_t> cap;
  bool too_large = false;
  long status = 0;
  bool head_complete = false;  // the final (non-1xx) response's head has ended
  std::vector<Header> headers;
  std::string body;
};

// The declared Content-Length, or 0 when none or unreadable (the running
// count still guards the cap). A value too large to hold is "too large".
std::uint64_t declared_length(const std::vector<Header>& headers) {
  for (const auto& h : headers) {
    if (!equals_ignoring_case(h.name, "Content-Length")) continue;
    std::uint64_t value = 0;
    const char* first = h.value.data();
    const char* last = first + h.value.size();
    auto [end, error] = std::from_chars(first, last, value);
    if (error == std::errc::result_out_of_range) return std::numeric_limits<std::uint64_t>::max();
    return error == std::errc() && end == last ? value : 0;
  }
  return 0;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  std::string_view line(data, length);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new head starts: an interim 1xx, or the final response.
    transfer->headers.clear();
    transfer->head_complete = false;
    transfer->status = 0;
    const auto space = line.find(' ');
    if (space != std::string_view::npos) {
      long status = 0;
      std::size_t i = space + 1;
      for (int digits = 0; digits < 3 && i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]));
           ++digits, ++i) {
        status = status * 10 + (line[i] - '0');
      }
      transfer->status = status;
    }
    return length;
  }
  const auto content = trim(line);
  if (content.empty()) {
    if (transfer->status >= 200) {
      transfer->head_complete = true;
      // A body declared longer than the cap fails before any of it is read.
      if (transfer->cap && declared_length(transfer->headers) > *transfer->cap) {
        transfer->too_large = true;
        return 0;  // a short count makes libcurl stop with CURLE_WRITE_ERROR
      }
    }
    return length;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !transfer->headers.empty()) {
    // An obsolete folded continuation of the previous header.
    auto& previous = transfer->headers.back().value;
    previous.append(" ").append(content);
    return length;
  }
  const auto colon = content.find(':');
  if (colon == std::string_view::npos) return length;
  transfer->headers.push_back(
      {std::string(trim(content.substr(0, colon))), std::string(trim(content.substr(colon + 1)))});
  return length;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* abandon = static_cast<const std::atomic<bool>*>(user);
  return abandon->load() ? 1 : 0;  // non-zero ends the transfer
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (transfer->cap && length > *transfer->cap - std::min(*transfer->cap, transfer->body.size())) {
    transfer->too_large = true;
    return 0;  // any short count makes libcurl stop with CURLE_WRITE_ERROR
  }
  transfer->body.append(data, length);
  return length;
}

ErrorKind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorKind::timeout;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_FUNCTION_ARGUMENT:
      return ErrorKind::invalid_request;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
      return ErrorKind::tls;
    case CURLE_OUT_OF_MEMORY:
    case CURLE_FAILED_INIT:
      return ErrorKind::client;
    default:
      return ErrorKind::network;
  }
}

Outcome refuse(ErrorKind kind, std::string detail) {
  Error error;
  error.kind = kind;
  error.detail = std::move(detail);
  return support::fail(std::move(error));
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

std::string_view to_string(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::invalid_request:
      return "invalid_request";
    case ErrorKind::timeout:
      return "timeout";
    case ErrorKind::network:
      return "network";
    case ErrorKind::tls:
      return "tls";
    case ErrorKind::body_too_large:
      return "body_too_large";
    case ErrorKind::client:
      return "client";
  }
  return "client";
}

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (equals_ignoring_case(h.name, name)) return h.value;
  }
  return std::nullopt;
}

CurlHttpClient::CurlHttpClient(runtime::BlockingPool& pool, CurlClientOptions options)
    : pool_(pool), options_(std::move(options)) {
  global_init();
}

runtime::Awaitable<Outcome> CurlHttpClient::send(Request request) {
  // Named before the await: g++ 12 destroys a capturing lambda temporary in
  // a co_await expression twice.
  auto abandon = std::make_shared<std::atomic<bool>>(false);
  auto job = [this, request = std::move(request), abandon] { return perform(request, abandon.get()); };
  try {
    co_return co_await pool_.run(std::move(job));
  } catch (...) {
    abandon->store(true);  // the task is gone; let the transfer go too
    throw;
  }
}

Outcome CurlHttpClient::perform(const Request& request, const std::atomic<bool>* abandon) const {
  if (!is_token(request.method)) return refuse(ErrorKind::invalid_request, "invalid method");
  for (const auto& header : request.headers) {
    // A line break in a name or value would let it smuggle extra headers.
    if (!is_token(header.name) || !is_header_value(header.value)) {
      return refuse(ErrorKind::invalid_request, "invalid header");
    }
  }
  if (request.timeout.count() <= 0) return refuse(ErrorKind::invalid_request, "invalid time-out");

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return refuse(ErrorKind::client, "libcurl could not be initialised");
  CURL* h = easy.get();

  auto given = [&](std::string_view name) {
    return std::any_of(request.headers.begin(), request.headers.end(),
                       [&](const Header& header) { return equals_ignoring_case(header.name, name); });
  };
  curl_slist* raw_list = nullptr;
  std::unique_ptr<curl_slist, ListDeleter> list;
  auto append = [&](const std::string& line) {
    auto* grown = curl_slist_append(raw_list, line.c_str());
    if (!grown) return false;
    raw_list = grown;
    list.release();
    list.reset(raw_list);
    return true;
  };
  bool appended = true;
  for (const auto& header : request.headers) {
    // "Name;" is libcurl's way of sending a header with an empty value.
    appended = appended && append(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
  }
  // libcurl adds these on its own; "Name:" with nothing after removes them.
  for (const char* added : {"Accept", "Expect", "Content-Type"}) {
    if (!given(added)) appended = appended && append(std::string(added) + ":");
  }
  if (!appended) return refuse(ErrorKind::client, "out of memory");

  Transfer transfer;
  transfer.cap = request.max_body_bytes;

  CURLcode set = CURLE_OK;
  // The parentheses keep libcurl's type-checking macro out of the way.
  auto option = [&](CURLoption name, auto value) {
    if (set == CURLE_OK) set = (curl_easy_setopt)(h, name, value);
  };
  option(CURLOPT_URL, request.url.c_str());
  option(CURLOPT_PROTOCOLS_STR, "http,https");
  option(CURLOPT_FOLLOWLOCATION, 0L);
  option(CURLOPT_VERBOSE, 0L);
  option(CURLOPT_NOSIGNAL, 1L);
  if (abandon) {
    option(CURLOPT_XFERINFOFUNCTION, &on_progress);
    option(CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(abandon));
    option(CURLOPT_NOPROGRESS, 0L);
  } else {
    option(CURLOPT_NOPROGRESS, 1L);
  }
  option(CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  option(CURLOPT_SSL_VERIFYPEER, 1L);
  option(CURLOPT_SSL_VERIFYHOST, 2L);
  if (options_.ca_file) {
    option(CURLOPT_CAINFO, options_.ca_file->c_str());
    option(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  option(CURLOPT_HTTPHEADER, raw_list);
  option(CURLOPT_HEADERFUNCTION, &on_header);
  option(CURLOPT_HEADERDATA, &transfer);
  option(CURLOPT_WRITEFUNCTION, &on_body);
  option(CURLOPT_WRITEDATA, &transfer);
  if (request.method == "HEAD") {
    option(CURLOPT_NOBODY, 1L);
  } else if (request.body) {
    option(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    option(CURLOPT_POSTFIELDS, request.body->data());
    if (request.method != "POST") option(CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.method == "GET") {
    option(CURLOPT_HTTPGET, 1L);
  } else {
    option(CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (set != CURLE_OK)
    return refuse(kind_of(set) == ErrorKind::network ? ErrorKind::client : kind_of(set), curl_easy_strerror(set));

  const CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) {
    Error error;
    error.kind = transfer.too_large ? ErrorKind::body_too_large : kind_of(code);
    error.head_received = transfer.head_complete;
    if (transfer.head_complete) error.status = transfer.status;
    error.detail = transfer.too_large ? "the body is larger than allowed" : curl_easy_strerror(code);
    return support::fail(std::move(error));
  }
  Response response;
  response.status = transfer.status;
  if (long code_seen = 0; curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code_seen) == CURLE_OK && code_seen != 0) {
    response.status = code_seen;
  }
  response.headers = std::move(transfer.headers);
  response.body = std::move(transfer.body);
  return response;
}

}  // namespace zadodad::http
