#include "support/json.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

using namespace zadodad::support;

namespace {

std::string nested(std::size_t depth, char open, char close) {
  return std::string(depth, open) + std::string(depth, close);
}

std::string compact(const OrderedJson& v) { return write_json_compact(v).value(); }

}  // namespace

TEST(JsonStrictReader, AcceptsAndRefuses) {
  struct Case {
    std::string text;
    std::optional<JsonErrorKind> error;  // nullopt: accepted
  };
  const Case cases[] = {
      {R"({"a":1,"b":[true,null,"x"]})", std::nullopt},
      {" \t\r\n{\"a\":1} \t\r\n", std::nullopt},
      {"\"\xc3\xa9\"", std::nullopt},
      {R"("\ud83d\ude00")", std::nullopt},
      // Duplicates at the top, nested, and the same key in sibling objects.
      {R"({"a":1,"a":1})", JsonErrorKind::duplicate_key},
      {R"({"a":{"b":1,"c":2,"b":3}})", JsonErrorKind::duplicate_key},
      {R"({"a":"\u0062","\u0061":2})", JsonErrorKind::duplicate_key},
      {R"([{"a":1},{"a":2}])", std::nullopt},
      {R"({"a":{"a":{"a":1}}})", std::nullopt},
      // Byte-order mark, even before valid JSON.
      {"\xef\xbb\xbf{}", JsonErrorKind::byte_order_mark},
      {" \xef\xbb\xbf{}", JsonErrorKind::syntax},
      // Trailing text, and whitespace that JSON does not allow.
      {"{} x", JsonErrorKind::syntax},
      {"{}{}", JsonErrorKind::syntax},
      {"{}\v", JsonErrorKind::syntax},
      {"{}\f", JsonErrorKind::syntax},
      {"{}\xc2\xa0", JsonErrorKind::syntax},
      {std::string("{}\0", 3), JsonErrorKind::syntax},
      {std::string("{}\0{\"a\":1}", 11), JsonErrorKind::syntax},
      {std::string("\"a\0b\"", 5), JsonErrorKind::syntax},
      // Malformed input of many kinds.
      {"", JsonErrorKind::syntax},
      {"   ", JsonErrorKind::syntax},
      {"{", JsonErrorKind::syntax},
      {"{\"a\":}", JsonErrorKind::syntax},
      {"{\"a\":1,}", JsonErrorKind::syntax},
      {"[1,]", JsonErrorKind::syntax},
      {"{'a':1}", JsonErrorKind::syntax},
      {"/* c */ {}", JsonErrorKind::syntax},
      {"{} // c", JsonErrorKind::syntax},
      {"NaN", JsonErrorKind::syntax},
      {"01", JsonErrorKind::syntax},
      {"\"\x01\"", JsonErrorKind::syntax},
      {"\"\xff\"", JsonErrorKind::syntax},
      {"\"\xc0\xaf\"", JsonErrorKind::syntax},
      {"\"\xed\xa0\x80\"", JsonErrorKind::syntax},
      {R"("\ud800")", JsonErrorKind::syntax},
      {R"("\x")", JsonErrorKind::syntax},
  };
  for (const auto& c : cases) {
    const auto r = parse_json_strict(c.text);
    if (!c.error) {
      EXPECT_TRUE(r.ok()) << c.text << ": " << describe(r.error());
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error().kind, *c.error) << c.text;
    }
    // The sorted variant applies exactly the same rules.
    EXPECT_EQ(parse_json_strict_sorted(c.text).ok(), r.ok()) << c.text;
  }
}

TEST(JsonStrictReader, BoundsDepth) {
  EXPECT_TRUE(parse_json_strict(nested(128, '[', ']')).ok());
  EXPECT_EQ(parse_json_strict(nested(129, '[', ']')).error().kind, JsonErrorKind::too_deep);

  std::string objects;
  for (int i = 0; i < 129; ++i) objects += "{\"k\":";
  objects += "1" + std::string(129, '}');
  EXPECT_EQ(parse_json_strict(objects).error().kind, JsonErrorKind::too_deep);

  EXPECT_TRUE(parse_json_strict(nested(3, '[', ']'), 3).ok());
  EXPECT_EQ(parse_json_strict(nested(4, '[', ']'), 3).error().kind, JsonErrorKind::too_deep);
  // Scalars have no depth.
  EXPECT_TRUE(parse_json_strict("1", 0).ok());
  EXPECT_EQ(parse_json_strict("[]", 0).error().kind, JsonErrorKind::too_deep);
  // A very deep text is refused without exhausting the stack.
  EXPECT_EQ(parse_json_strict(nested(1'000'000, '[', ']')).error().kind, JsonErrorKind::too_deep);
}

TEST(JsonStrictReader, ErrorsNeverQuoteTheInput) {
  const auto r = parse_json_strict(R"({"token":"SECRET-VALUE" x})");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(describe(r.error()).find("SECRET"), std::string::npos) << describe(r.error());
}

TEST(JsonStrictReader, KeepsMemberOrder) {
  EXPECT_EQ(compact(parse_json_strict(R"({"b":1,"a":2,"c":3})").value()), R"({"b":1,"a":2,"c":3})");
  EXPECT_EQ(write_json_compact(parse_json_strict_sorted(R"({"b":1,"a":2,"c":3})").value()).value(),
            R"({"a":2,"b":1,"c":3})");
}

TEST(JsonIntegers, ExactRanges) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> u8, u32, u64;
    std::optional<std::int64_t> i64;
  };
  const Case cases[] = {
      {"0", 0, 0, 0, 0},
      {"-0", 0, 0, 0, 0},
      {"255", 255, 255, 255, 255},
      {"256", std::nullopt, 256, 256, 256},
      {"4294967295", std::nullopt, 4294967295u, 4294967295u, 4294967295},
      {"4294967296", std::nullopt, std::nullopt, 4294967296u, 4294967296},
      {"9223372036854775807", std::nullopt, std::nullopt, 9223372036854775807u, INT64_MAX},
      {"9223372036854775808", std::nullopt, std::nullopt, 9223372036854775808u, std::nullopt},
      {"18446744073709551615", std::nullopt, std::nullopt, UINT64_MAX, std::nullopt},
      {"18446744073709551616", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"-1", std::nullopt, std::nullopt, std::nullopt, -1},
      {"-9223372036854775808", std::nullopt, std::nullopt, std::nullopt, INT64_MIN},
      {"-9223372036854775809", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"1.0", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"1e2", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"0.5", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"\"1\"", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"true", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"null", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto v = parse_json_strict(c.text).value();
    const auto u8 = read_integer<std::uint8_t>(v);
    const auto u32 = read_integer<std::uint32_t>(v);
    const auto u64 = read_integer<std::uint64_t>(v);
    const auto i64 = read_integer<std::int64_t>(v);
    EXPECT_EQ(u8.ok(), c.u8.has_value()) << c.text;
    EXPECT_EQ(u32.ok(), c.u32.has_value()) << c.text;
    EXPECT_EQ(u64.ok(), c.u64.has_value()) << c.text;
    EXPECT_EQ(i64.ok(), c.i64.has_value()) << c.text;
    if (u8.ok() && c.u8) {
      EXPECT_EQ(u8.value(), *c.u8) << c.text;
    }
    if (u32.ok() && c.u32) {
      EXPECT_EQ(u32.value(), *c.u32) << c.text;
    }
    if (u64.ok() && c.u64) {
      EXPECT_EQ(u64.value(), *c.u64) << c.text;
    }
    if (i64.ok() && c.i64) {
      EXPECT_EQ(i64.value(), *c.i64) << c.text;
    }
  }
  // Out of range and wrong type are told apart.
  EXPECT_EQ(read_integer<std::uint8_t>(OrderedJson(256)).error().kind, JsonErrorKind::out_of_range);
  EXPECT_EQ(read_integer<std::uint8_t>(OrderedJson(-1)).error().kind, JsonErrorKind::out_of_range);
  EXPECT_EQ(read_integer<std::uint8_t>(OrderedJson(1.0)).error().kind, JsonErrorKind::wrong_type);
}

namespace {

struct Record {
  std::uint32_t version = 0;
  std::string name;
  std::optional<std::string> locale;
  std::optional<bool> flag;
};

Result<Record, JsonError> read_record(std::string_view text, bool strict) {
  auto parsed = parse_json_strict(text);
  if (!parsed.ok()) return fail(parsed.error());
  Record r;
  ObjectReader reader(parsed.value());
  reader.required("schemaVersion", r.version)
      .required("name", r.name)
      .nullable("locale", r.locale)
      .optional("flag", r.flag);
  auto done = strict ? reader.finish_strict() : reader.finish_lenient();
  if (!done.ok()) return fail(done.error());
  return r;
}

}  // namespace

TEST(JsonObjectReader, StrictAndLenientRecords) {
  struct Case {
    std::string text;
    std::optional<JsonErrorKind> strict, lenient;  // nullopt: read
  };
  const Case cases[] = {
      {R"({"schemaVersion":1,"name":"a","locale":"de","flag":true})", std::nullopt, std::nullopt},
      {R"({"schemaVersion":1,"name":"a","locale":null})", std::nullopt, std::nullopt},
      {R"({"schemaVersion":1,"name":"a","locale":null,"flag":null})", std::nullopt, std::nullopt},
      {R"({"flag":false,"locale":"x","name":"a","schemaVersion":1})", std::nullopt, std::nullopt},
      {R"({"schemaVersion":1,"name":"a","locale":null,"extra":0})", JsonErrorKind::unknown_key, std::nullopt},
      {R"({"schemaVersion":1,"name":"a"})", JsonErrorKind::missing_key, JsonErrorKind::missing_key},
      {R"({"schemaVersion":1,"locale":null})", JsonErrorKind::missing_key, JsonErrorKind::missing_key},
      {R"({"schemaVersion":null,"name":"a","locale":null})", JsonErrorKind::wrong_type, JsonErrorKind::wrong_type},
      {R"({"schemaVersion":"1","name":"a","locale":null})", JsonErrorKind::wrong_type, JsonErrorKind::wrong_type},
      {R"({"schemaVersion":1.0,"name":"a","locale":null})", JsonErrorKind::wrong_type, JsonErrorKind::wrong_type},
      {R"({"schemaVersion":-1,"name":"a","locale":null})", JsonErrorKind::out_of_range, JsonErrorKind::out_of_range},
      {R"({"schemaVersion":1,"name":5,"locale":null})", JsonErrorKind::wrong_type, JsonErrorKind::wrong_type},
      {R"({"schemaVersion":1,"name":"a","locale":1})", JsonErrorKind::wrong_type, JsonErrorKind::wrong_type},
      {R"({"schemaVersion":1,"name":"a","locale":null,"flag":"yes"})", JsonErrorKind::wrong_type,
       JsonErrorKind::wrong_type},
      {R"([1])", JsonErrorKind::wrong_type, JsonErrorKind::wrong_type},
      {R"("x")", JsonErrorKind::wrong_type, JsonErrorKind::wrong_type},
      {R"({"schemaVersion":1,"name":"a","locale":null,"name":"b"})", JsonErrorKind::duplicate_key,
       JsonErrorKind::duplicate_key},
  };
  for (const auto& c : cases) {
    const auto strict = read_record(c.text, true);
    const auto lenient = read_record(c.text, false);
    EXPECT_EQ(strict.ok() ? std::nullopt : std::optional(strict.error().kind), c.strict) << c.text;
    EXPECT_EQ(lenient.ok() ? std::nullopt : std::optional(lenient.error().kind), c.lenient) << c.text;
  }
  const auto full = read_record(R"({"schemaVersion":7,"name":"n","locale":"de","flag":false})", true).value();
  EXPECT_EQ(full.version, 7u);
  EXPECT_EQ(full.name, "n");
  EXPECT_EQ(full.locale, "de");
  EXPECT_EQ(full.flag, false);
}

TEST(JsonObjectReader, ConvertersAndNestedPaths) {
  const auto v = parse_json_strict(R"({"inner":{"mode":"loud"}})").value();
  std::string mode;
  const auto read_inner = [&](const OrderedJson& inner) -> Result<std::string, JsonError> {
    std::string m;
    ObjectReader r(inner);
    r.required("mode", m, [](const OrderedJson& x) -> Result<std::string, JsonError> {
      if (!x.is_string()) return fail(JsonError{JsonErrorKind::wrong_type, {}});
      if (x != "quiet" && x != "normal") return fail(JsonError{JsonErrorKind::invalid_value, {}});
      return x.get<std::string>();
    });
    if (auto done = r.finish_strict(); !done.ok()) return fail(done.error());
    return m;
  };
  ObjectReader reader(v);
  reader.required("inner", mode, read_inner);
  const auto done = reader.finish_strict();
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error(), (JsonError{JsonErrorKind::invalid_value, "inner.mode"}));
}

TEST(JsonWriter, EscapesExactly) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\0\x01\x1f\x0b", 4), R"("\u0000\u0001\u001f\u000b")"},
      {"\x1a\x1b", R"("\u001a\u001b")"},
      {"a/b</script>", R"("a/b</script>")"},
      {"\x7f", "\"\x7f\""},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
      {"\xc2\x85", "\"\xc2\x85\""},  // C1 controls are text, written raw
      {"\xe2\x80\xa8", "\"\xe2\x80\xa8\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compact(OrderedJson(c.in)), c.out);
    EXPECT_EQ(write_json_pretty(OrderedJson(c.in)).value(), c.out);
    // Escaped keys too.
    EXPECT_EQ(compact(OrderedJson::object({{c.in, 1}})), "{" + c.out + ":1}");
  }
}

TEST(JsonWriter, RefusesWhatHasNoText) {
  for (const std::string bad : {"\xff", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"}) {
    EXPECT_EQ(write_json_compact(OrderedJson(bad)).error().kind, JsonErrorKind::unwritable);
    EXPECT_FALSE(write_json_compact(OrderedJson::object({{bad, 1}})).ok());
  }
  EXPECT_FALSE(write_json_compact(OrderedJson(std::numeric_limits<double>::quiet_NaN())).ok());
  EXPECT_FALSE(write_json_compact(OrderedJson(std::numeric_limits<double>::infinity())).ok());
  EXPECT_FALSE(write_json_compact(OrderedJson::binary({1, 2})).ok());
}

// The writer has the reader's depth limit: what it writes, the reader takes
// back, and a value built deeper in memory is refused instead of running the
// recursive writer off the stack.
TEST(JsonWriter, BoundsDepthLikeTheReader) {
  // Built one level at a time: copying or comparing such a value would
  // recurse as deep as it is.
  const auto deep = [](std::size_t depth, bool objects) {
    OrderedJson value = objects ? OrderedJson::object() : OrderedJson::array();
    for (std::size_t i = 1; i < depth; ++i) {
      OrderedJson outer = objects ? OrderedJson::object() : OrderedJson::array();
      if (objects) {
        outer["k"] = std::move(value);
      } else {
        outer.push_back(std::move(value));
      }
      value = std::move(outer);
    }
    return value;
  };
  using Writer = Result<std::string, JsonError> (*)(const OrderedJson&);
  const Writer writers[] = {static_cast<Writer>(&write_json_compact), &write_json_sorted, &write_json_pretty};
  for (const bool objects : {false, true}) {
    SCOPED_TRACE(objects ? "objects" : "arrays");
    const OrderedJson at_limit = deep(kDefaultJsonMaxDepth, objects);
    for (const Writer write : writers) {
      const auto text = write(at_limit);
      ASSERT_TRUE(text.ok());
      EXPECT_TRUE(parse_json_strict(text.value()).ok());
    }
    for (const std::size_t depth : {kDefaultJsonMaxDepth + 1, std::size_t{100'000}}) {
      const OrderedJson value = deep(depth, objects);
      for (const Writer write : writers) EXPECT_EQ(write(value).error().kind, JsonErrorKind::too_deep) << depth;
    }
  }
}

TEST(JsonWriter, CompactAndSortedOrders) {
  OrderedJson v = OrderedJson::object();
  v["zeta"] = 1;
  v["Alpha"] = OrderedJson::array({nullptr, true, false, -5, 18446744073709551615u, "s"});
  v["\xc3\xa9"] = OrderedJson::object({{"b", 1}, {"a", OrderedJson::object()}, {"_", OrderedJson::array()}});
  v["alpha"] = 2.5;
  EXPECT_EQ(compact(v),
            "{\"zeta\":1,\"Alpha\":[null,true,false,-5,18446744073709551615,\"s\"],"
            "\"\xc3\xa9\":{\"b\":1,\"a\":{},\"_\":[]},\"alpha\":2.5}");
  // Sorted byte order: upper case before lower case, non-ASCII last, at every level.
  EXPECT_EQ(write_json_sorted(v).value(),
            "{\"Alpha\":[null,true,false,-5,18446744073709551615,\"s\"],\"alpha\":2.5,\"zeta\":1,"
            "\"\xc3\xa9\":{\"_\":[],\"a\":{},\"b\":1}}");
  EXPECT_EQ(write_json_compact(Json(v)).value(), write_json_sorted(v).value());
}

TEST(JsonWriter, PrettySettingsLayout) {
  OrderedJson v = OrderedJson::object();
  v["schemaVersion"] = 1;
  v["name"] = "a\tb";
  v["empty"] = OrderedJson::object();
  v["none"] = OrderedJson::array();
  v["list"] = OrderedJson::array({1, OrderedJson::object({{"k", nullptr}}), OrderedJson::array({"x"})});
  v["nested"] = OrderedJson::object({{"inner", OrderedJson::object({{"deep", true}})}, {"last", "/"}});
  EXPECT_EQ(write_json_pretty(v).value(),
            "{\n"
            "  \"schemaVersion\": 1,\n"
            "  \"name\": \"a\\tb\",\n"
            "  \"empty\": {},\n"
            "  \"none\": [],\n"
            "  \"list\": [\n"
            "    1,\n"
            "    {\n"
            "      \"k\": null\n"
            "    },\n"
            "    [\n"
            "      \"x\"\n"
            "    ]\n"
            "  ],\n"
            "  \"nested\": {\n"
            "    \"inner\": {\n"
            "      \"deep\": true\n"
            "    },\n"
            "    \"last\": \"/\"\n"
            "  }\n"
            "}");
  EXPECT_EQ(write_json_pretty(OrderedJson::object()).value(), "{}");
  // What is written reads back as the same value.
  EXPECT_EQ(parse_json_strict(write_json_pretty(v).value()).value(), v);
}
