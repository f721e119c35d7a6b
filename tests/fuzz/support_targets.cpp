// The strict JSON reader, the record reader and the URL parser.

#include "fuzz/fuzz_target.hpp"
#include "support/json.hpp"
#include "support/url.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace {

using zadodad::support::Json;
using zadodad::support::JsonErrorKind;
using zadodad::support::OrderedJson;
using zadodad::support::Url;

bool starts_with_bom(std::string_view text) { return text.starts_with("\xEF\xBB\xBF"); }

}  // namespace

// A text the strict reader accepts, written back and read again, gives the
// same value, in each of the three written forms.
ZADODAD_FUZZ_TARGET(support, json_strict) {
  const auto parsed = zadodad::support::parse_json_strict(input, 16);
  const auto sorted = zadodad::support::parse_json_strict_sorted(input, 16);
  ZADODAD_FUZZ_CHECK(parsed.ok() == sorted.ok());
  if (!parsed.ok()) {
    ZADODAD_FUZZ_CHECK(parsed.error().kind == sorted.error().kind);
    return;
  }
  ZADODAD_FUZZ_CHECK(!starts_with_bom(input));
  ZADODAD_FUZZ_CHECK(input.find('\0') == std::string_view::npos);
  // The lenient library reading must agree on the value of every accepted text.
  ZADODAD_FUZZ_CHECK(OrderedJson::parse(input, nullptr, false) == parsed.value());

  const auto compact = zadodad::support::write_json_compact(parsed.value());
  ZADODAD_FUZZ_CHECK(compact.ok());
  const auto again = zadodad::support::parse_json_strict(compact.value(), 16);
  ZADODAD_FUZZ_CHECK(again.ok());
  ZADODAD_FUZZ_CHECK(again.value() == parsed.value());
  // Written once more, the text is the same: the written form is a fixed point.
  ZADODAD_FUZZ_CHECK(zadodad::support::write_json_compact(again.value()).value() == compact.value());

  const auto pretty = zadodad::support::write_json_pretty(parsed.value());
  ZADODAD_FUZZ_CHECK(pretty.ok());
  const auto from_pretty = zadodad::support::parse_json_strict(pretty.value(), 16);
  ZADODAD_FUZZ_CHECK(from_pretty.ok() && from_pretty.value() == parsed.value());

  const auto sorted_text = zadodad::support::write_json_sorted(sorted.value());
  ZADODAD_FUZZ_CHECK(sorted_text.ok());
  const auto from_sorted = zadodad::support::parse_json_strict_sorted(sorted_text.value(), 16);
  ZADODAD_FUZZ_CHECK(from_sorted.ok() && from_sorted.value() == sorted.value());
  ZADODAD_FUZZ_CHECK(zadodad::support::write_json_sorted(parsed.value()).value() == sorted_text.value());
}

// The record reader over any value: a strict finish means every member was
// asked for, and every integer it handed out fits its type exactly.
ZADODAD_FUZZ_TARGET(support, json_record) {
  const auto parsed = zadodad::support::parse_json_strict(input, 8);
  if (!parsed.ok()) return;
  const OrderedJson& value = parsed.value();

  std::int32_t count = 0;
  std::optional<std::string> label;
  std::optional<std::uint8_t> small;
  std::optional<bool> flag;
  std::optional<OrderedJson> extra;
  zadodad::support::ObjectReader reader(value);
  reader.required("count", count)
      .nullable("label", label)
      .optional("small", small)
      .optional("flag", flag)
      .optional("extra", extra);
  const auto strict = reader.finish_strict();
  const auto lenient = reader.finish_lenient();
  if (strict.ok()) {
    ZADODAD_FUZZ_CHECK(lenient.ok());
    for (auto it = value.begin(); it != value.end(); ++it) {
      const auto& key = it.key();
      ZADODAD_FUZZ_CHECK(key == "count" || key == "label" || key == "small" || key == "flag" || key == "extra");
    }
  }
  if (lenient.ok()) {
    const auto& given = value.at("count");
    // Exact: an integer in the text, the same number out.
    ZADODAD_FUZZ_CHECK(given.is_number_integer());
    ZADODAD_FUZZ_CHECK(given.dump() == std::to_string(count));
    if (small) ZADODAD_FUZZ_CHECK(value.at("small").dump() == std::to_string(*small));
    if (label) ZADODAD_FUZZ_CHECK(value.at("label").get<std::string>() == *label);
    if (!strict.ok()) ZADODAD_FUZZ_CHECK(strict.error().kind == JsonErrorKind::unknown_key);
  } else {
    ZADODAD_FUZZ_CHECK(!strict.ok());
    ZADODAD_FUZZ_CHECK(strict.error() == lenient.error());
  }
}

// A URL that parses serialises to a text that parses to the same URL, and
// the serialisation is a fixed point; likewise against a base (the input is
// "<input>\n<base>" when it holds a line feed... which the parser itself
// would strip, so the split uses a byte that is kept: 0x01 separates).
ZADODAD_FUZZ_TARGET(support, url) {
  const auto parts = zadodad::fuzz::split_input(input, '\x01', 2);
  std::optional<Url> url;
  std::optional<Url> base;
  if (input.find('\x01') == std::string_view::npos) {
    url = Url::parse(input);
  } else {
    base = Url::parse(parts[1]);
    url = Url::parse(parts[0], base ? &*base : nullptr);
  }
  if (!url) return;
  const std::string href = url->href();
  const auto again = Url::parse(href);
  ZADODAD_FUZZ_CHECK(again.has_value());
  ZADODAD_FUZZ_CHECK(again->href() == href);
  ZADODAD_FUZZ_CHECK(*again == *url);
  // The parts read back from the serialisation agree with the whole.
  ZADODAD_FUZZ_CHECK(url->href(true) + (url->fragment() ? "#" + *url->fragment() : std::string()) == href);
  const auto origin = url->origin().serialize();
  ZADODAD_FUZZ_CHECK(origin == again->origin().serialize());
  // Every serialisation is ASCII without spaces or controls, except the
  // opaque path of a non-special URL, which keeps its spaces.
  for (const char c : href) {
    const auto byte = static_cast<unsigned char>(c);
    ZADODAD_FUZZ_CHECK(byte > 0x20 || (byte == 0x20 && url->has_opaque_path()));
    ZADODAD_FUZZ_CHECK(byte < 0x7F);
  }
  // The query read as a form survives its own serialisation.
  if (url->query()) {
    const auto pairs = url->query_pairs();
    const auto text = zadodad::support::serialize_form_urlencoded(pairs);
    ZADODAD_FUZZ_CHECK(zadodad::support::parse_form_urlencoded(text) == pairs);
  }
}
