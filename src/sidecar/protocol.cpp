#include "sidecar/protocol.hpp"

#include "support/request_id.hpp"

#include <cstdint>

namespace zadodad::sidecar {

using support::Json;

namespace {

std::optional<std::string> json_string(std::string_view text) {
  auto written = support::write_json_compact(Json(std::string(text)));
  if (!written.ok()) return std::nullopt;
  return std::move(written).value();
}

// "version" reads as an unsigned 8-bit number; anything else does not read.
std::optional<std::uint8_t> read_version(const Json& value) {
  auto v = support::read_integer<std::uint8_t>(value);
  if (!v.ok()) return std::nullopt;
  return v.value();
}

}  // namespace

// The payload is written by the core's JSON writer, which refuses a value
// nested deeper than this: a request the worker's reader could not take back
// is refused with Protocol before anything is written.
static_assert(kMaxJsonDepth == support::kDefaultJsonMaxDepth);

support::Result<std::string, SidecarError> encode_request_frame(std::string_view id, std::string_view operation,
                                                                const Json& payload) {
  auto id_text = json_string(id);
  auto operation_text = json_string(operation);
  auto payload_text = support::write_json_sorted(payload);
  if (!id_text || !operation_text || !payload_text.ok()) return support::fail(SidecarError::protocol());

  static constexpr std::string_view kHead = R"({"version":1,"id":)";
  static constexpr std::string_view kOperation = R"(,"operation":)";
  static constexpr std::string_view kPayload = R"(,"payload":)";
  const std::size_t json_size = kHead.size() + id_text->size() + kOperation.size() + operation_text->size() +
                                kPayload.size() + payload_text.value().size() + 1;
  if (json_size > kMaxLineBytes) return support::fail(SidecarError::request_too_large());

  std::string frame;
  frame.reserve(json_size + 1);
  frame.append(kHead).append(*id_text).append(kOperation).append(*operation_text);
  frame.append(kPayload).append(payload_text.value()).append("}\n");
  return frame;
}

std::optional<std::string> encode_cancel_frame(std::string_view id) {
  auto id_text = json_string(id);
  if (!id_text) return std::nullopt;
  std::string frame;
  frame.reserve(128);
  frame.append(R"({"version":1,"type":"cancel","id":)").append(*id_text).append("}\n");
  return frame;
}

support::Result<Json, SidecarError> Response::outcome() const& { return Response(*this).outcome(); }

support::Result<Json, SidecarError> Response::outcome() && {
  if (ok) {
    if (!result) return support::fail(SidecarError::protocol());
    return std::move(*result);
  }
  return support::fail(SidecarError::operation(error_key ? std::move(*error_key) : std::string(kProtocolKey)));
}

IncomingFrame parse_incoming_line(std::string_view line) {
  auto parsed = support::parse_json_strict_sorted(line, kMaxJsonDepth);
  if (!parsed.ok() || !parsed.value().is_object()) return Violation{};
  // Members are moved out of the parsed frame, not copied: a result may be large.
  Json& frame = parsed.value();

  // An event first: all four members, each of its type.
  const auto version = frame.find("version");
  const auto type = frame.find("type");
  const auto event = frame.find("event");
  const auto payload = frame.find("payload");
  if (version != frame.end() && type != frame.end() && event != frame.end() && payload != frame.end()) {
    const auto v = read_version(*version);
    if (v && type->is_string() && event->is_string()) {
      if (*v == 1 && type->get_ref<const std::string&>() == "event" &&
          event->get_ref<const std::string&>() == "task-progress") {
        return ProgressEvent{std::move(*payload)};
      }
      return Violation{};
    }
  }

  // Then a response.
  const auto id = frame.find("id");
  const auto ok = frame.find("ok");
  if (version == frame.end() || id == frame.end() || ok == frame.end()) return Violation{};
  const auto v = read_version(*version);
  if (!v || !id->is_string() || !ok->is_boolean()) return Violation{};

  Response response;
  if (const auto error = frame.find("error"); error != frame.end() && !error->is_null()) {
    if (!error->is_object()) return Violation{};
    const auto key = error->find("key");
    if (key == error->end() || !key->is_string()) return Violation{};
    response.error_key = std::move(key->get_ref<std::string&>());
  }
  if (*v != 1) return Violation{};
  response.id = std::move(id->get_ref<std::string&>());
  if (!support::is_valid_request_id(response.id)) return Violation{};
  response.ok = ok->get<bool>();
  if (const auto result = frame.find("result"); result != frame.end()) response.result = std::move(*result);
  return response;
}

void LineFramer::push(std::string_view bytes) {
  if (start_ > 0 && start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
    scanned_ = 0;
  } else if (start_ > kReadChunkBytes && start_ * 2 > buffer_.size()) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(bytes);
}

std::optional<LineFramer::Next> LineFramer::next() {
  const std::size_t from = start_ + scanned_;
  const std::size_t feed = buffer_.find('\n', from);
  if (feed == std::string::npos) {
    scanned_ = buffer_.size() - start_;
    if (scanned_ > max_) return Next{Status::too_long, {}};
    return std::nullopt;
  }
  const std::size_t length = feed - start_;  // without the line feed
  if (length + 1 > max_) return Next{Status::too_long, {}};
  Next line{Status::line, buffer_.substr(start_, length)};
  start_ = feed + 1;
  scanned_ = 0;
  return line;
}

std::optional<std::string> LineFramer::finish() {
  if (start_ >= buffer_.size()) return std::nullopt;
  std::string rest = buffer_.substr(start_);
  buffer_.clear();
  start_ = 0;
  scanned_ = 0;
  if (rest.size() > max_) return std::nullopt;
  return rest;
}

}  // namespace zadodad::sidecar
