// The JSON forms of the account and token records: byte-exact writer output
// and what the readers accept and refuse.

#include "accounts/records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zadodad::accounts {
namespace {

using support::JsonErrorKind;

std::string compact(const OrderedJson& json) { return support::write_json_compact(json).value(); }

support::OrderedJson parse(const std::string& text) { return support::parse_json_strict(text).value(); }

TEST(RecordWriters, ExactText) {
  AccountSummary full{"acc-1",
                      Platform::Threads,
                      "ana",
                      "Ana \xc3\x9a",
                      "https://cdn.example/a.jpg",
                      "2026-03-01T10:00:00.000Z",
                      {"threads_basic", "threads_manage_insights"},
                      AccountStatus::NeedsReconnect};
  AccountSummary bare{"acc-2",      Platform::Instagram,    "bo", std::nullopt,
                      std::nullopt, "2026-03-01T10:00:00Z", {},   AccountStatus::Limited};
  const std::string access = std::string("a\"b\\c/d\n\t\x01\x1f") + "\xc3\xa9";
  struct Case {
    const char* label;
    OrderedJson json;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"account, every member", to_json(full),
       R"({"id":"acc-1","platform":"threads","username":"ana","displayName":"Ana )"
       "\xc3\x9a"
       R"(","avatarUrl":"https://cdn.example/a.jpg","connectedAt":"2026-03-01T10:00:00.000Z","permissions":["threads_basic","threads_manage_insights"],"status":"needs_reconnect"})"},
      {"account, absent values as null", to_json(bare),
       R"({"id":"acc-2","platform":"instagram","username":"bo","displayName":null,"avatarUrl":null,"connectedAt":"2026-03-01T10:00:00Z","permissions":[],"status":"limited"})"},
      {"tokens with a refresh token", to_json(ProviderTokens{"A", "R", "2026-05-01T12:00:00+02:00", "123"}),
       R"({"accessToken":"A","refreshToken":"R","expiresAt":"2026-05-01T12:00:00+02:00","providerAccountId":"123"})"},
      {"tokens without a refresh token", to_json(ProviderTokens{"A", std::nullopt, "2026-05-01T10:00:00Z", "123"}),
       R"({"accessToken":"A","refreshToken":null,"expiresAt":"2026-05-01T10:00:00Z","providerAccountId":"123"})"},
      {"tokens with escapes", to_json(ProviderTokens{access, std::nullopt, "x", "1"}),
       R"({"accessToken":"a\"b\\c/d\n\t\u0001\u001f)"
       "\xc3\xa9"
       R"(","refreshToken":null,"expiresAt":"x","providerAccountId":"1"})"},
      {"health without a refresh", to_json(AccountTokenHealth{"acc-1", "not a date", std::nullopt}),
       R"({"accountId":"acc-1","expiresAt":"not a date","lastRefresh":null})"},
      {"health with a refresh",
       to_json(AccountTokenHealth{"acc-1", std::nullopt,
                                  TokenRefreshAttempt{TokenRefreshOutcome::Refreshed, "2026-03-01T10:00:00Z"}}),
       R"({"accountId":"acc-1","expiresAt":null,"lastRefresh":{"outcome":"refreshed","attemptedAt":"2026-03-01T10:00:00Z"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(compact(c.json), c.text);
  }
  EXPECT_EQ(write_provider_tokens(ProviderTokens{"A", std::nullopt, "E", "1"}).value(),
            R"({"accessToken":"A","refreshToken":null,"expiresAt":"E","providerAccountId":"1"})");
}

TEST(RecordWriters, TokenTextThatIsNotUtf8IsRefused) {
  auto written = write_provider_tokens(ProviderTokens{"\xff", std::nullopt, "E", "1"});
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().kind, JsonErrorKind::unwritable);
}

TEST(RecordWriters, AttemptInstantIsTruncatedToWholeSeconds) {
  const support::UtcTime ten = support::parse_rfc3339("2026-03-01T10:00:00Z").value();
  struct Case {
    support::UtcTime at;
    TokenRefreshOutcome outcome;
    std::string json;
  };
  const std::vector<Case> cases = {
      {{ten.seconds, 999'999'999},
       TokenRefreshOutcome::Failed,
       R"({"outcome":"failed","attemptedAt":"2026-03-01T10:00:00Z"})"},
      {{ten.seconds, 0},
       TokenRefreshOutcome::Refreshed,
       R"({"outcome":"refreshed","attemptedAt":"2026-03-01T10:00:00Z"})"},
      {{ten.seconds + 59, 500'000'000},
       TokenRefreshOutcome::Refreshed,
       R"({"outcome":"refreshed","attemptedAt":"2026-03-01T10:00:59Z"})"},
  };
  for (const auto& c : cases) {
    auto reported = report_attempt(RecordedAttempt{c.at, c.outcome});
    ASSERT_TRUE(reported.has_value());
    EXPECT_EQ(compact(to_json(*reported)), c.json);
  }
}

TEST(ProviderTokensReader, AcceptedTexts) {
  struct Case {
    const char* label;
    std::string text;
    ProviderTokens expected;
  };
  const std::vector<Case> cases = {
      {"every member",
       R"({"accessToken":"A","refreshToken":"R","expiresAt":"E","providerAccountId":"1"})",
       {"A", "R", "E", "1"}},
      {"no refresh token key",
       R"({"accessToken":"A","expiresAt":"E","providerAccountId":"1"})",
       {"A", std::nullopt, "E", "1"}},
      {"null refresh token",
       R"({"accessToken":"A","refreshToken":null,"expiresAt":"E","providerAccountId":"1"})",
       {"A", std::nullopt, "E", "1"}},
      {"unknown members and other order",
       R"({"future":{"x":[1,2]},"providerAccountId":"1","expiresAt":"E","accessToken":"A","scope":null})",
       {"A", std::nullopt, "E", "1"}},
      {"JSON whitespace around",
       " \t\r\n{\"accessToken\":\"A\",\"expiresAt\":\"E\",\"providerAccountId\":\"1\"}\n ",
       {"A", std::nullopt, "E", "1"}},
      {"expiry that is no date",
       R"({"accessToken":"A","expiresAt":"soon","providerAccountId":"1"})",
       {"A", std::nullopt, "soon", "1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto read = read_provider_tokens_text(c.text);
    ASSERT_TRUE(read.ok()) << support::describe(read.error());
    EXPECT_EQ(read.value(), c.expected);
  }
}

TEST(ProviderTokensReader, RefusedTexts) {
  struct Case {
    const char* label;
    std::string text;
    JsonErrorKind kind;
  };
  const std::vector<Case> cases = {
      {"repeated key", R"({"accessToken":"A","accessToken":"B","expiresAt":"E","providerAccountId":"1"})",
       JsonErrorKind::duplicate_key},
      {"repeated key in an unknown member",
       R"({"accessToken":"A","expiresAt":"E","providerAccountId":"1","x":{"k":1,"k":2}})",
       JsonErrorKind::duplicate_key},
      {"missing access token", R"({"expiresAt":"E","providerAccountId":"1"})", JsonErrorKind::missing_key},
      {"missing expiry", R"({"accessToken":"A","providerAccountId":"1"})", JsonErrorKind::missing_key},
      {"missing account id", R"({"accessToken":"A","expiresAt":"E"})", JsonErrorKind::missing_key},
      {"null access token", R"({"accessToken":null,"expiresAt":"E","providerAccountId":"1"})",
       JsonErrorKind::wrong_type},
      {"numeric account id", R"({"accessToken":"A","expiresAt":"E","providerAccountId":1})", JsonErrorKind::wrong_type},
      {"refresh token not a string",
       R"({"accessToken":"A","refreshToken":false,"expiresAt":"E","providerAccountId":"1"})",
       JsonErrorKind::wrong_type},
      {"an array", R"([{"accessToken":"A","expiresAt":"E","providerAccountId":"1"}])", JsonErrorKind::wrong_type},
      {"trailing text", R"({"accessToken":"A","expiresAt":"E","providerAccountId":"1"}x)", JsonErrorKind::syntax},
      {"byte-order mark", "\xef\xbb\xbf{\"accessToken\":\"A\",\"expiresAt\":\"E\",\"providerAccountId\":\"1\"}",
       JsonErrorKind::byte_order_mark},
      {"non-JSON whitespace", "\xc2\xa0{\"accessToken\":\"A\",\"expiresAt\":\"E\",\"providerAccountId\":\"1\"}",
       JsonErrorKind::syntax},
      {"empty text", "", JsonErrorKind::syntax},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto read = read_provider_tokens_text(c.text);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().kind, c.kind) << support::describe(read.error());
  }
}

TEST(ProviderTokensReader, UnknownMembersAreDroppedWhenWrittenAgain) {
  const std::string stored =
      R"({"accessToken":"A","refreshToken":"R","expiresAt":"E","providerAccountId":"1","future":true})";
  EXPECT_EQ(write_provider_tokens(read_provider_tokens_text(stored).value()).value(),
            R"({"accessToken":"A","refreshToken":"R","expiresAt":"E","providerAccountId":"1"})");
}

TEST(ProviderTokensReader, ReadsFromAParsedValue) {
  const OrderedJson handoff = parse(R"({"tokens":{"accessToken":"A","expiresAt":"E","providerAccountId":"1"}})");
  EXPECT_EQ(read_provider_tokens(handoff["tokens"]).value(), (ProviderTokens{"A", std::nullopt, "E", "1"}));
  const support::Json sorted = support::parse_json_strict_sorted(handoff.dump()).value();
  EXPECT_EQ(read_provider_tokens(sorted["tokens"]).value(), (ProviderTokens{"A", std::nullopt, "E", "1"}));
}

const std::string kAccount =
    R"({"id":"acc-1","platform":"threads","username":"ana","displayName":"Ana","avatarUrl":null,"connectedAt":"2026-03-01T10:00:00.000Z","permissions":["threads_basic"],"status":"connected"})";

// kAccount with one member replaced (or removed, when `value` is empty).
std::string account_with(const std::string& key, const std::string& value) {
  OrderedJson json = parse(kAccount);
  if (value.empty())
    json.erase(key);
  else
    json[key] = parse(value);
  return json.dump();
}

TEST(AccountSummaryReader, Table) {
  struct Case {
    const char* label;
    std::string text;
    std::optional<JsonErrorKind> error;
  };
  const std::vector<Case> cases = {
      {"as written", kAccount, std::nullopt},
      {"no display name", account_with("displayName", ""), std::nullopt},
      {"no avatar", account_with("avatarUrl", ""), std::nullopt},
      {"unknown member", account_with("followers", "12"), std::nullopt},
      {"each status", account_with("status", R"("needs_reconnect")"), std::nullopt},
      {"limited", account_with("status", R"("limited")"), std::nullopt},
      {"instagram", account_with("platform", R"("instagram")"), std::nullopt},
      {"unknown status", account_with("status", R"("expired")"), JsonErrorKind::invalid_value},
      {"platform in capitals", account_with("platform", R"("Threads")"), JsonErrorKind::invalid_value},
      {"platform not a string", account_with("platform", "1"), JsonErrorKind::wrong_type},
      {"permission not a string", account_with("permissions", R"(["a",1])"), JsonErrorKind::wrong_type},
      {"permissions not an array", account_with("permissions", R"("a")"), JsonErrorKind::wrong_type},
      {"display name not a string", account_with("displayName", "false"), JsonErrorKind::wrong_type},
      {"missing status", account_with("status", ""), JsonErrorKind::missing_key},
      {"missing id", account_with("id", ""), JsonErrorKind::missing_key},
      {"missing connectedAt", account_with("connectedAt", ""), JsonErrorKind::missing_key},
      {"null username", account_with("username", "null"), JsonErrorKind::wrong_type},
      {"not an object", "[]", JsonErrorKind::wrong_type},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto read = read_account_summary(parse(c.text));
    if (!c.error) {
      EXPECT_TRUE(read.ok()) << support::describe(read.error());
    } else {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error().kind, *c.error) << support::describe(read.error());
    }
  }
}

TEST(AccountSummaryReader, AbsentDisplayNameIsWrittenBackAsNull) {
  auto read = read_account_summary(parse(account_with("displayName", "")));
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value().display_name, std::nullopt);
  EXPECT_EQ(
      compact(to_json(read.value())),
      R"({"id":"acc-1","platform":"threads","username":"ana","displayName":null,"avatarUrl":null,"connectedAt":"2026-03-01T10:00:00.000Z","permissions":["threads_basic"],"status":"connected"})");
}

TEST(ArchivedAccountTokenReader, Table) {
  struct Case {
    const char* label;
    std::string text;
    std::optional<std::vector<ArchivedAccountToken>> rows;  // none: refused
  };
  const std::vector<Case> cases = {
      {"empty reply", "[]", std::vector<ArchivedAccountToken>{}},
      {"rows with and without expiry",
       R"([{"accountId":"a","platform":"threads","providerAccountId":"1","tokenExpiresAt":"2026-01-01T00:00:00.000Z"},
           {"accountId":"b","platform":"instagram","providerAccountId":"2","tokenExpiresAt":null},
           {"accountId":"c","platform":"threads","providerAccountId":"3","extra":1}])",
       std::vector<ArchivedAccountToken>{{"a", "threads", "1", "2026-01-01T00:00:00.000Z"},
                                         {"b", "instagram", "2", std::nullopt},
                                         {"c", "threads", "3", std::nullopt}}},
      // The platform is the worker's text and the expiry is not parsed.
      {"platform in capitals, expiry no date",
       R"([{"accountId":"a","platform":"Threads","providerAccountId":"1","tokenExpiresAt":"tomorrow"}])",
       std::vector<ArchivedAccountToken>{{"a", "Threads", "1", "tomorrow"}}},
      {"not an array", R"({"accountId":"a","platform":"threads","providerAccountId":"1"})", std::nullopt},
      {"one row missing its account id",
       R"([{"accountId":"a","platform":"threads","providerAccountId":"1"},{"platform":"threads","providerAccountId":"2"}])",
       std::nullopt},
      {"expiry not a string", R"([{"accountId":"a","platform":"threads","providerAccountId":"1","tokenExpiresAt":5}])",
       std::nullopt},
      {"row not an object", R"([null])", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto read = read_archived_account_tokens(parse(c.text));
    if (c.rows) {
      ASSERT_TRUE(read.ok()) << support::describe(read.error());
      EXPECT_EQ(read.value(), *c.rows);
    } else {
      EXPECT_FALSE(read.ok());
    }
  }
}

TEST(RecordEnumerations, TextsAreExact) {
  EXPECT_EQ(to_string(Platform::Threads), "threads");
  EXPECT_EQ(to_string(Platform::Instagram), "instagram");
  EXPECT_EQ(parse_platform("instagram"), Platform::Instagram);
  EXPECT_EQ(parse_platform("Instagram"), std::nullopt);
  EXPECT_EQ(parse_platform("threads "), std::nullopt);
  EXPECT_EQ(to_string(AccountStatus::NeedsReconnect), "needs_reconnect");
  EXPECT_EQ(to_string(TokenRefreshOutcome::Refreshed), "refreshed");
}

}  // namespace
}  // namespace zadodad::accounts
