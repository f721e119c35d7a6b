#pragma once

// The small records the accounts side exchanges with the interface, the
// archive worker and the secure store, and their JSON forms.
//
// Writers give compact JSON with members in declaration order, every member
// present and an absent optional value as null. Readers skip keys they do
// not define, refuse a missing required key or a value of the wrong JSON
// type, and read an absent or null optional member as none; readers of text
// also refuse a repeated key. Nothing is checked beyond the JSON types and
// the enumerations' own strings: lengths, dates and identifiers belong to
// the operations that use the records. Errors are support::JsonError, which
// never quotes the input; callers turn them into their own message keys.

#include "support/json.hpp"
#include "support/result.hpp"
#include "support/time.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zadodad::accounts {

using support::JsonError;
using support::OrderedJson;
using support::Result;

enum class Platform { Threads, Instagram };

// "threads" or "instagram": also the platform text of token entry names.
std::string_view to_string(Platform platform);
// Exactly the two strings above, case-sensitive.
std::optional<Platform> parse_platform(std::string_view text);

enum class AccountStatus { Connected, NeedsReconnect, Limited };

std::string_view to_string(AccountStatus status);
std::optional<AccountStatus> parse_account_status(std::string_view text);

struct AccountSummary {
  std::string id;
  Platform platform = Platform::Threads;
  std::string username;
  std::optional<std::string> display_name;
  std::optional<std::string> avatar_url;
  std::string connected_at;  // as the worker keeps it, not parsed
  std::vector<std::string> permissions;
  AccountStatus status = AccountStatus::Connected;

  bool operator==(const AccountSummary&) const = default;
};

// The value of one account's token entry in the secure store.
struct ProviderTokens {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::string expires_at;  // RFC 3339 with any offset; its users parse it
  std::string provider_account_id;

  bool operator==(const ProviderTokens&) const = default;
};

enum class TokenRefreshOutcome { Refreshed, Failed };

std::string_view to_string(TokenRefreshOutcome outcome);

// An attempt as the token refresher remembers it; never leaves memory.
struct RecordedAttempt {
  support::UtcTime attempted_at;
  TokenRefreshOutcome outcome = TokenRefreshOutcome::Failed;

  bool operator==(const RecordedAttempt&) const = default;
};

// An attempt as it is reported: the instant in UTC with whole seconds.
struct TokenRefreshAttempt {
  TokenRefreshOutcome outcome = TokenRefreshOutcome::Failed;
  std::string attempted_at;

  bool operator==(const TokenRefreshAttempt&) const = default;
};

// The fraction of the second is dropped, never rounded up. None only for an
// instant outside the years RFC 3339 can write.
std::optional<TokenRefreshAttempt> report_attempt(const RecordedAttempt& attempt);

struct AccountTokenHealth {
  std::string account_id;
  std::optional<std::string> expires_at;  // exactly as the worker reported it
  std::optional<TokenRefreshAttempt> last_refresh;

  bool operator==(const AccountTokenHealth&) const = default;
};

// One row of the worker's token list.
struct ArchivedAccountToken {
  std::string account_id;
  std::string platform;  // the worker's text, not checked against Platform
  std::string provider_account_id;
  std::optional<std::string> token_expires_at;

  bool operator==(const ArchivedAccountToken&) const = default;
};

// Readers. J is support::OrderedJson or support::Json.
template <class J>
Result<AccountSummary, JsonError> read_account_summary(const J& value);
template <class J>
Result<ProviderTokens, JsonError> read_provider_tokens(const J& value);
// From the entry's text: exactly one JSON value, surrounded by nothing but
// JSON whitespace, with no key repeated.
Result<ProviderTokens, JsonError> read_provider_tokens_text(std::string_view text);
template <class J>
Result<ArchivedAccountToken, JsonError> read_archived_account_token(const J& value);
// The whole reply: an array whose every element reads as a row.
template <class J>
Result<std::vector<ArchivedAccountToken>, JsonError> read_archived_account_tokens(const J& value);

// Writers.
OrderedJson to_json(const AccountSummary& account);
OrderedJson to_json(const ProviderTokens& tokens);
OrderedJson to_json(const TokenRefreshAttempt& attempt);
OrderedJson to_json(const AccountTokenHealth& health);
// The entry's text. Fails only on text that is not UTF-8.
Result<std::string, JsonError> write_provider_tokens(const ProviderTokens& tokens);

}  // namespace zadodad::accounts
