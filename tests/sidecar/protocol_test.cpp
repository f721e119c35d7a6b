#include "sidecar/error.hpp"
#include "sidecar/operations.hpp"
#include "sidecar/protocol.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

using namespace zadodad::sidecar;
using zadodad::support::Json;

namespace {

const std::string kId = "req-0001";

// A request frame whose JSON text (without its line feed) is exactly `size`
// bytes, made by padding a string payload.
std::string frame_payload_for_size(std::size_t size) {
  const std::string empty = encode_request_frame(kId, "archive.search", Json("")).value();
  const std::size_t base = empty.size() - 1;  // without the line feed
  return std::string(size - base, 'x');
}

const Response* as_response(const IncomingFrame& f) { return std::get_if<Response>(&f); }

}  // namespace

TEST(SidecarError, KindsAndKeys) {
  struct Case {
    SidecarError error;
    SidecarError::Kind kind;
    std::string key;
  };
  const Case cases[] = {
      {SidecarError::unavailable(), SidecarError::Kind::Unavailable, "native.error.sidecarUnavailable"},
      {SidecarError::protocol(), SidecarError::Kind::Protocol, "native.error.sidecarProtocol"},
      {SidecarError::request_too_large(), SidecarError::Kind::RequestTooLarge, "native.error.sidecarRequestTooLarge"},
      {SidecarError::timeout(), SidecarError::Kind::Timeout, "native.error.sidecarTimeout"},
      {SidecarError::busy(), SidecarError::Kind::Busy, "native.error.busy"},
      {SidecarError::operation("archive.error.notFound"), SidecarError::Kind::Operation, "archive.error.notFound"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.key(), c.key);
    EXPECT_EQ(map_sidecar_error(c.error), c.key);
  }
}

TEST(AllowedOperation, ExactNamesOnly) {
  for (const char* name : {"archive.search", "archive.sync_jobs", "archive.get_insight_history", "csv.export",
                           "csv.apply_import", "bookmarks.delete_collection", "saved_views.save",
                           "social.list_public_profile_posts", "preferences.get", "archive.apply_backup_import"}) {
    EXPECT_TRUE(allowed_operation(name)) << name;
  }
  for (const char* name :
       {"Archive.search", "archive.search ", "archive.searc", "archive.", "", "internal.", "internal.account_context",
        "internal.account_tokens", "internal", "internalx", "archive.search\n", "csv.exports"}) {
    EXPECT_FALSE(allowed_operation(name)) << name;
  }
}

TEST(RequestTimeouts, ChosenByExactName) {
  const RequestTimeouts t;
  using std::chrono::seconds;
  struct Case {
    const char* operation;
    std::chrono::milliseconds expected;
  };
  const Case cases[] = {
      {"archive.search", seconds(125)},
      {"archive.sync_jobs", seconds(125)},
      {"internal.account_context", seconds(125)},
      {"archive.apply_bulk_update", seconds(305)},
      {"archive.preview_bulk_update", seconds(125)},
      {"csv.export", seconds(1805)},
      {"csv.preview_import", seconds(1805)},
      {"csv.apply_import", seconds(1805)},
      {"archive.export_backup", seconds(1805)},
      {"archive.preview_backup_import", seconds(1805)},
      {"archive.apply_backup_import", seconds(1805)},
      {"csv.export ", seconds(125)},
  };
  for (const auto& c : cases) EXPECT_EQ(t.for_operation(c.operation), c.expected) << c.operation;
}

TEST(RequestFrame, ExactTextAndSortedPayloadKeys) {
  Json payload = {{"zeta", 1}, {"alpha", {{"b", "line\nfeed"}, {"a", nullptr}}}};
  EXPECT_EQ(
      encode_request_frame(kId, "archive.search", payload).value(),
      R"({"version":1,"id":"req-0001","operation":"archive.search","payload":{"alpha":{"a":null,"b":"line\nfeed"},"zeta":1}})"
      "\n");
  EXPECT_EQ(encode_request_frame(kId, "archive.list_accounts", nullptr).value(),
            R"({"version":1,"id":"req-0001","operation":"archive.list_accounts","payload":null})"
            "\n");
  EXPECT_EQ(encode_cancel_frame(kId).value(), R"({"version":1,"type":"cancel","id":"req-0001"})"
                                              "\n");
}

TEST(RequestFrame, SizeLimitExcludesTheLineFeed) {
  const auto at_limit = encode_request_frame(kId, "archive.search", Json(frame_payload_for_size(kMaxLineBytes)));
  ASSERT_TRUE(at_limit.ok());
  EXPECT_EQ(at_limit.value().size(), kMaxLineBytes + 1);
  EXPECT_EQ(at_limit.value().back(), '\n');

  const auto over = encode_request_frame(kId, "archive.search", Json(frame_payload_for_size(kMaxLineBytes + 1)));
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), SidecarError::request_too_large());
}

TEST(RequestFrame, UnwritableTextIsAProtocolFailure) {
  const auto bad = encode_request_frame(kId, "archive.search", Json("\xff\xfe"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), SidecarError::protocol());
}

TEST(IncomingLine, Responses) {
  struct Case {
    std::string line;
    bool ok;
    std::optional<Json> result;  // nullopt: absent
    std::optional<std::string> outcome_error;
  };
  const Case cases[] = {
      {R"({"version":1,"id":"req-0001","ok":true,"result":{"a":1}})", true, Json{{"a", 1}}, std::nullopt},
      {R"({"version":1,"id":"req-0001","ok":true,"result":null})", true, Json(nullptr), std::nullopt},
      {R"({"version":1,"id":"req-0001","ok":true})", true, std::nullopt, "native.error.sidecarProtocol"},
      {R"({"version":1,"id":"req-0001","ok":false})", false, std::nullopt, "native.error.sidecarProtocol"},
      {R"({"version":1,"id":"req-0001","ok":false,"error":null})", false, std::nullopt, "native.error.sidecarProtocol"},
      {R"({"version":1,"id":"req-0001","ok":false,"error":{"key":"archive.error.notFound"}})", false, std::nullopt,
       "archive.error.notFound"},
      // The member that does not belong to the outcome is ignored.
      {R"({"version":1,"id":"req-0001","ok":false,"result":5,"error":{"key":"x.y"}})", false, Json(5), "x.y"},
      {R"({"version":1,"id":"req-0001","ok":true,"result":2,"error":{"key":"x.y"}})", true, Json(2), std::nullopt},
      // Unknown members, any member order, CR before the line feed, blanks around.
      {R"({"ok":true,"extra":[1],"result":"r","id":"req-0001","version":1})", true, Json("r"), std::nullopt},
      {"{\"version\":1,\"id\":\"req-0001\",\"ok\":true,\"result\":1}\r", true, Json(1), std::nullopt},
      {"  {\"version\":1,\"id\":\"req-0001\",\"ok\":true,\"result\":1} ", true, Json(1), std::nullopt},
      // Three of the four event members: still a response.
      {R"({"version":1,"id":"req-0001","ok":true,"result":1,"type":"event","event":"task-progress"})", true, Json(1),
       std::nullopt},
  };
  for (const auto& c : cases) {
    const auto frame = parse_incoming_line(c.line);
    const Response* r = as_response(frame);
    ASSERT_NE(r, nullptr) << c.line;
    EXPECT_EQ(r->id, "req-0001");
    EXPECT_EQ(r->ok, c.ok) << c.line;
    EXPECT_EQ(r->result, c.result) << c.line;
    const auto outcome = r->outcome();
    if (c.outcome_error) {
      ASSERT_FALSE(outcome.ok()) << c.line;
      EXPECT_EQ(outcome.error().key(), *c.outcome_error) << c.line;
    } else {
      ASSERT_TRUE(outcome.ok()) << c.line;
      EXPECT_EQ(outcome.value(), *c.result);
    }
  }
}

TEST(IncomingLine, EventsAreTriedFirst) {
  const auto e = parse_incoming_line(R"({"version":1,"type":"event","event":"task-progress","payload":{"k":1}})");
  ASSERT_TRUE(std::holds_alternative<ProgressEvent>(e));
  EXPECT_EQ(std::get<ProgressEvent>(e).payload, (Json{{"k", 1}}));

  // A line with all four event members is an event even with response members.
  const auto both = parse_incoming_line(
      R"({"version":1,"type":"event","event":"task-progress","payload":null,"id":"req-0001","ok":true,"result":1})");
  EXPECT_TRUE(std::holds_alternative<ProgressEvent>(both));
}

TEST(IncomingLine, Violations) {
  const std::string cases[] = {
      "",
      "   ",
      "plain text",
      "[1,2]",
      "null",
      R"({"version":1,"id":"req-0001","ok":true,"result":1}{"version":1})",
      R"({"version":1,"id":"req-0001","ok":true,"result":1} x)",
      // Events other than version-1 "task-progress".
      R"({"version":2,"type":"event","event":"task-progress","payload":{}})",
      R"({"version":1,"type":"event","event":"other","payload":{}})",
      R"({"version":1,"type":"notice","event":"task-progress","payload":{}})",
      // Responses: version, id rule, types, required members, error shape.
      R"({"version":2,"id":"req-0001","ok":true,"result":1})",
      R"({"version":0,"id":"req-0001","ok":true,"result":1})",
      R"({"version":256,"id":"req-0001","ok":true,"result":1})",
      R"({"version":-1,"id":"req-0001","ok":true,"result":1})",
      R"({"version":1.0,"id":"req-0001","ok":true,"result":1})",
      R"({"version":"1","id":"req-0001","ok":true,"result":1})",
      R"({"version":1,"id":"req-001","ok":true,"result":1})",
      R"({"version":1,"id":"req_0001","ok":true,"result":1})",
      R"({"version":1,"id":12345678,"ok":true,"result":1})",
      R"({"version":1,"id":"req-0001","ok":"true","result":1})",
      R"({"version":1,"id":"req-0001","result":1})",
      R"({"id":"req-0001","ok":true,"result":1})",
      R"({"version":1,"id":"req-0001","ok":false,"error":"archive.error.notFound"})",
      R"({"version":1,"id":"req-0001","ok":false,"error":{}})",
      R"({"version":1,"id":"req-0001","ok":false,"error":{"key":7}})",
      // A repeated member, at the top or inside.
      R"({"version":1,"id":"req-0001","ok":true,"ok":true,"result":1})",
      R"({"version":1,"id":"req-0001","ok":true,"result":{"a":1,"a":2}})",
  };
  for (const auto& line : cases) EXPECT_TRUE(std::holds_alternative<Violation>(parse_incoming_line(line))) << line;
}

TEST(IncomingLine, NestingLimit) {
  auto nested = [](std::size_t depth) {
    // The frame object is one level; the result adds depth - 1.
    return R"({"version":1,"id":"req-0001","ok":true,"result":)" + std::string(depth - 1, '[') +
           std::string(depth - 1, ']') + "}";
  };
  EXPECT_TRUE(as_response(parse_incoming_line(nested(128))) != nullptr);
  EXPECT_TRUE(std::holds_alternative<Violation>(parse_incoming_line(nested(129))));
}

TEST(LineFramer, SplitsAcrossChunksAndKeepsCarriageReturns) {
  LineFramer framer;
  framer.push("ab");
  EXPECT_FALSE(framer.next());
  framer.push("c\r\nde\n\nf");
  auto a = framer.next();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->line, "abc\r");
  EXPECT_EQ(framer.next()->line, "de");
  EXPECT_EQ(framer.next()->line, "");
  EXPECT_FALSE(framer.next());
  EXPECT_EQ(framer.finish(), "f");
  EXPECT_FALSE(framer.finish());
}

TEST(LineFramer, LimitCountsTheLineFeed) {
  struct Case {
    std::size_t content;  // bytes before the line feed
    bool accepted;
  };
  for (const Case c : {Case{kMaxLineBytes - 1, true}, Case{kMaxLineBytes, false}}) {
    LineFramer framer;
    const std::string line(c.content, 'x');
    // Fed in read-sized chunks, the way the reader gets it.
    for (std::size_t at = 0; at < line.size(); at += kReadChunkBytes) {
      framer.push(std::string_view(line).substr(at, kReadChunkBytes));
      const auto early = framer.next();
      if (early) {
        EXPECT_FALSE(c.accepted);
        EXPECT_EQ(early->status, LineFramer::Status::too_long);
      }
    }
    framer.push("\n{}\n");
    const auto got = framer.next();
    ASSERT_TRUE(got);
    if (c.accepted) {
      EXPECT_EQ(got->status, LineFramer::Status::line);
      EXPECT_EQ(got->line.size(), c.content);
      EXPECT_EQ(framer.next()->line, "{}");
    } else {
      EXPECT_EQ(got->status, LineFramer::Status::too_long);
    }
  }
}

TEST(LineFramer, RefusesAnOverlongLineBeforeItsEnd) {
  LineFramer framer(16);
  framer.push(std::string(17, 'x'));
  const auto got = framer.next();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, LineFramer::Status::too_long);
}
