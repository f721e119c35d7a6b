#include "accounts/records.hpp"

namespace zadodad::accounts {

using support::fail;
using support::JsonErrorKind;

std::string_view to_string(Platform platform) {
  switch (platform) {
    case Platform::Threads:
      return "threads";
    case Platform::Instagram:
      return "instagram";
  }
  return "threads";
}

std::optional<Platform> parse_platform(std::string_view text) {
  if (text == "threads") return Platform::Threads;
  if (text == "instagram") return Platform::Instagram;
  return std::nullopt;
}

std::string_view to_string(AccountStatus status) {
  switch (status) {
    case AccountStatus::Connected:
      return "connected";
    case AccountStatus::NeedsReconnect:
      return "needs_reconnect";
    case AccountStatus::Limited:
      return "limited";
  }
  return "connected";
}

std::optional<AccountStatus> parse_account_status(std::string_view text) {
  if (text == "connected") return AccountStatus::Connected;
  if (text == "needs_reconnect") return AccountStatus::NeedsReconnect;
  if (text == "limited") return AccountStatus::Limited;
  return std::nullopt;
}

std::string_view to_string(TokenRefreshOutcome outcome) {
  switch (outcome) {
    case TokenRefreshOutcome::Refreshed:
      return "refreshed";
    case TokenRefreshOutcome::Failed:
      return "failed";
  }
  return "failed";
}

std::optional<TokenRefreshAttempt> report_attempt(const RecordedAttempt& attempt) {
  std::optional<std::string> text = support::format_rfc3339_seconds(attempt.attempted_at);
  if (!text) return std::nullopt;
  return TokenRefreshAttempt{attempt.outcome, std::move(*text)};
}

namespace {

template <class T, class J, class Parse>
Result<T, JsonError> read_enum(const J& value, Parse parse) {
  if (!value.is_string()) return fail(JsonError{JsonErrorKind::wrong_type, {}});
  std::optional<T> parsed = parse(value.template get_ref<const std::string&>());
  if (!parsed) return fail(JsonError{JsonErrorKind::invalid_value, {}});
  return *parsed;
}

template <class J>
Result<std::vector<std::string>, JsonError> read_strings(const J& value) {
  if (!value.is_array()) return fail(JsonError{JsonErrorKind::wrong_type, {}});
  std::vector<std::string> strings;
  strings.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (!value[i].is_string()) return fail(JsonError{JsonErrorKind::wrong_type, std::to_string(i)});
    strings.push_back(value[i].template get<std::string>());
  }
  return strings;
}

OrderedJson nullable(const std::optional<std::string>& value) { return value ? OrderedJson(*value) : OrderedJson(); }

}  // namespace

template <class J>
Result<AccountSummary, JsonError> read_account_summary(const J& value) {
  AccountSummary account;
  support::BasicObjectReader<J> reader(value);
  reader.required("id", account.id)
      .required("platform", account.platform, [](const J& v) { return read_enum<Platform>(v, parse_platform); })
      .required("username", account.username)
      .optional("displayName", account.display_name)
      .optional("avatarUrl", account.avatar_url)
      .required("connectedAt", account.connected_at)
      .required("permissions", account.permissions, [](const J& v) { return read_strings(v); })
      .required("status", account.status, [](const J& v) { return read_enum<AccountStatus>(v, parse_account_status); });
  if (auto done = reader.finish_lenient(); !done.ok()) return fail(done.error());
  return account;
}

template <class J>
Result<ProviderTokens, JsonError> read_provider_tokens(const J& value) {
  ProviderTokens tokens;
  support::BasicObjectReader<J> reader(value);
  reader.required("accessToken", tokens.access_token)
      .optional("refreshToken", tokens.refresh_token)
      .required("expiresAt", tokens.expires_at)
      .required("providerAccountId", tokens.provider_account_id);
  if (auto done = reader.finish_lenient(); !done.ok()) return fail(done.error());
  return tokens;
}

Result<ProviderTokens, JsonError> read_provider_tokens_text(std::string_view text) {
  auto parsed = support::parse_json_strict(text);
  if (!parsed.ok()) return fail(parsed.error());
  return read_provider_tokens(parsed.value());
}

template <class J>
Result<ArchivedAccountToken, JsonError> read_archived_account_token(const J& value) {
  ArchivedAccountToken token;
  support::BasicObjectReader<J> reader(value);
  reader.required("accountId", token.account_id)
      .required("platform", token.platform)
      .required("providerAccountId", token.provider_account_id)
      .optional("tokenExpiresAt", token.token_expires_at);
  if (auto done = reader.finish_lenient(); !done.ok()) return fail(done.error());
  return token;
}

template <class J>
Result<std::vector<ArchivedAccountToken>, JsonError> read_archived_account_tokens(const J& value) {
  if (!value.is_array()) return fail(JsonError{JsonErrorKind::wrong_type, {}});
  std::vector<ArchivedAccountToken> rows;
  rows.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto row = read_archived_account_token(value[i]);
    if (!row.ok()) {
      JsonError error = std::move(row).error();
      error.where = error.where.empty() ? std::to_string(i) : std::to_string(i) + "." + error.where;
      return fail(std::move(error));
    }
    rows.push_back(std::move(row).value());
  }
  return rows;
}

template Result<AccountSummary, JsonError> read_account_summary(const support::OrderedJson&);
template Result<AccountSummary, JsonError> read_account_summary(const support::Json&);
template Result<ProviderTokens, JsonError> read_provider_tokens(const support::OrderedJson&);
template Result<ProviderTokens, JsonError> read_provider_tokens(const support::Json&);
template Result<ArchivedAccountToken, JsonError> read_archived_account_token(const support::OrderedJson&);
template Result<ArchivedAccountToken, JsonError> read_archived_account_token(const support::Json&);
template Result<std::vector<ArchivedAccountToken>, JsonError> read_archived_account_tokens(const support::OrderedJson&);
template Result<std::vector<ArchivedAccountToken>, JsonError> read_archived_account_tokens(const support::Json&);

OrderedJson to_json(const AccountSummary& account) {
  OrderedJson json = OrderedJson::object();
  json["id"] = account.id;
  json["platform"] = std::string(to_string(account.platform));
  json["username"] = account.username;
  json["displayName"] = nullable(account.display_name);
  json["avatarUrl"] = nullable(account.avatar_url);
  json["connectedAt"] = account.connected_at;
  json["permissions"] = account.permissions;
  json["status"] = std::string(to_string(account.status));
  return json;
}

OrderedJson to_json(const ProviderTokens& tokens) {
  OrderedJson json = OrderedJson::object();
  json["accessToken"] = tokens.access_token;
  json["refreshToken"] = nullable(tokens.refresh_token);
  json["expiresAt"] = tokens.expires_at;
  json["providerAccountId"] = tokens.provider_account_id;
  return json;
}

OrderedJson to_json(const TokenRefreshAttempt& attempt) {
  OrderedJson json = OrderedJson::object();
  json["outcome"] = std::string(to_string(attempt.outcome));
  json["attemptedAt"] = attempt.attempted_at;
  return json;
}

OrderedJson to_json(const AccountTokenHealth& health) {
  OrderedJson json = OrderedJson::object();
  json["accountId"] = health.account_id;
  json["expiresAt"] = nullable(health.expires_at);
  json["lastRefresh"] = health.last_refresh ? to_json(*health.last_refresh) : OrderedJson();
  return json;
}

Result<std::string, JsonError> write_provider_tokens(const ProviderTokens& tokens) {
  return support::write_json_compact(to_json(tokens));
}

}  // namespace zadodad::accounts
