#pragma once

// The intake of deep links: the only link acted on is the sign-in callback
// "zadodad://oauth/callback?state=…&code=…" (or "…&error=…") that the
// account broker's redirect opens after the user authorised the
// application in the browser. Links arrive by three roads (the start of the
// application, the deep-link service while it runs, a second start of the
// application); every road ends in dispatch_deep_links, which checks each
// link strictly, writes one-line diagnostics and hands every valid callback
// to the accounts subsystem's completion task. Nothing else is acted on.
//
// No state, code or error value is ever written to a diagnostic line.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/result.hpp"
#include "support/url.hpp"

namespace zadodad::deep_link {

inline constexpr std::string_view kScheme = "zadodad";
inline constexpr std::string_view kCallbackHost = "oauth";
inline constexpr std::string_view kCallbackPath = "/callback";
// The longest callback link acted on, serialised.
inline constexpr std::size_t kMaxCallbackBytes = 4096;
inline constexpr std::size_t kMaxStateBytes = 256;
inline constexpr std::size_t kMaxCodeBytes = 2048;

inline constexpr std::string_view kRetryableErrorEvent = "provider-connect-retryable-error";
inline constexpr std::string_view kInvalidResponseKey = "account.error.invalidResponse";

// A validated callback: the flow's state and either the authorization code
// or the provider's error value.
struct OAuthCallback {
  struct Code {
    std::string value;
    bool operator==(const Code&) const = default;
  };
  struct Error {
    std::string value;  // "authorization_expired", "authorization_failed" or "cancelled"
    bool operator==(const Error&) const = default;
  };

  std::string state;
  std::variant<Code, Error> outcome;

  bool operator==(const OAuthCallback&) const = default;
};

// The shape of the callback: scheme "zadodad", host "oauth", path
// "/callback", no user name, password or port, and a fragment that is
// absent, empty, "_" or "_=_" (what providers append to redirects).
bool is_oauth_callback(const support::Url& url);

// 1 to 256 bytes of A-Z, a-z, 0-9, "-" and "_".
bool is_valid_state(std::string_view state);
// 1 to 2,048 bytes without a control character (U+0000..U+001F,
// U+007F..U+009F).
bool is_valid_code(std::string_view code);
bool is_valid_error(std::string_view error);

// The callback a link carries, or nothing when it is not callback-shaped,
// is longer than 4,096 bytes, names a key other than "code", "state" and
// "error" or one of them twice, or carries an invalid state, code or error.
std::optional<OAuthCallback> read_oauth_callback(const support::Url& url);

// The line written for a link that yields no callback.
std::string unrecognized_line(const support::Url& url);

// Every argument that parses as an absolute URL, in order; the rest (the
// program path among them) is skipped.
std::vector<support::Url> links_from_arguments(const std::vector<std::string>& arguments);

// The deep-link service's notification: a JSON list of URL texts. Nothing
// when the payload is not such a list; an entry that is not a URL makes the
// whole payload unreadable.
std::optional<std::vector<support::Url>> links_from_notification(std::string_view payload);

// What the dispatcher needs of the application.
struct IntakePorts {
  // Whether the current agreement is accepted; an error is its message key.
  std::function<support::Result<bool, std::string>()> has_current_agreement;
  // Whether the shared runtime that completion tasks run with is registered.
  std::function<bool()> runtime_available;
  // Starts one completion task for a valid callback; the dispatcher does not
  // wait for it.
  std::function<void(OAuthCallback)> start_completion;
  // Sends "provider-connect-retryable-error" with
  // "account.error.invalidResponse"; a failure to send is ignored.
  std::function<void()> emit_retryable_error;
  // Writes one diagnostic line (without its line feed).
  std::function<void(const std::string&)> diagnostic;
};

// Handles one batch (possibly empty) completely before returning: the
// agreement check first, then the count line, then each link in order.
void dispatch_deep_links(const IntakePorts& ports, std::vector<support::Url> batch);

// Writes the line and a line feed to standard error at once.
void write_diagnostic(const std::string& line);

}  // namespace zadodad::deep_link
