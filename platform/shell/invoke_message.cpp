#include "shell/invoke_message.hpp"

#include <set>
#include <utility>

#include "support/json.hpp"

namespace zadodad::shell {

namespace {

using Json = nlohmann::json;

std::optional<std::string> text_member(Json& message, const char* key) {
  auto it = message.find(key);
  if (it == message.end() || !it->is_string()) return std::nullopt;
  return std::move(it->get_ref<std::string&>());
}

// Walks a message too deep to read whole and keeps only its top-level texts.
// The parser behind it keeps its nesting on the heap, and this handler
// builds nothing, so any depth is safe.
class TopLevelTexts final : public nlohmann::json_sax<Json> {
 public:
  InvokeMessage message;
  bool unreadable = false;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool string(string_t& text) override {
    if (depth_ == 1) {
      if (key_ == "token") message.token = text;
      if (key_ == "origin") message.origin = text;
      if (key_ == "cmd") message.cmd = text;
    }
    return value();
  }
  bool start_object(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    if (depth_ != 1) return true;
    // A repeated member makes the message unreadable, as the strict reader
    // would have it.
    if (!seen_.insert(name).second) return refuse();
    key_ = name;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return refuse(); }

 private:
  bool value() { return depth_ > 0 || refuse(); }  // the message itself must be an object
  bool open(bool object) {
    if (depth_ == 0 && !object) return refuse();
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }
  bool refuse() {
    unreadable = true;
    return false;
  }

  std::size_t depth_ = 0;
  std::string key_;
  std::set<std::string> seen_;
};

}  // namespace

std::optional<InvokeMessage> read_invoke_message(std::string_view text) {
  auto parsed = support::parse_json_strict_sorted(text);
  if (parsed.ok()) {
    Json message = std::move(parsed).value();
    if (!message.is_object()) return std::nullopt;
    InvokeMessage out;
    out.token = text_member(message, "token");
    out.origin = text_member(message, "origin");
    out.cmd = text_member(message, "cmd");
    auto args = message.find("args");
    if (args != message.end() && !args->is_null()) {
      if (args->is_object()) {
        // Moved, never copied: a copy recurses once per level.
        out.args = std::move(*args);
      } else {
        out.args_state = InvokeMessage::Args::not_an_object;
      }
    }
    return out;
  }
  if (parsed.error().kind != support::JsonErrorKind::too_deep) return std::nullopt;

  TopLevelTexts scan;
  const bool read = Json::sax_parse(text.begin(), text.end(), &scan, nlohmann::json::input_format_t::json,
                                    /*strict=*/true, /*ignore_comments=*/false);
  if (!read || scan.unreadable) return std::nullopt;
  scan.message.args_state = InvokeMessage::Args::too_deep;
  return std::move(scan.message);
}

}  // namespace zadodad::shell
