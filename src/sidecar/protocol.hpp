#pragma once

// The worker's line protocol, version 1: one compact JSON object per line.
// The core writes request and cancel frames; the worker writes response and
// event frames. Everything here is pure (no I/O) so that the framing rules
// can be checked byte for byte.

#include "sidecar/data_worker_protocol.hpp"
#include "sidecar/error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zadodad::sidecar {

// kMaxLineBytes (data/worker-protocol.json, which the worker reads too), in
// both directions: an outgoing frame may hold this many bytes of JSON (its
// line feed not counted); an incoming line this many bytes, its line feed
// counted.
// Deeper JSON is malformed.
inline constexpr std::size_t kMaxJsonDepth = 128;
// The read buffer of the worker's output.
inline constexpr std::size_t kReadChunkBytes = 8'192;

// {"version":1,"id":…,"operation":…,"payload":…} followed by a line feed.
// Objects inside the payload are written with their keys in sorted byte
// order. Fails with Protocol when the frame cannot be written as JSON (the
// payload nests deeper than kMaxJsonDepth, for one) and with RequestTooLarge
// when its JSON text exceeds kMaxLineBytes.
support::Result<std::string, SidecarError> encode_request_frame(std::string_view id, std::string_view operation,
                                                                const support::Json& payload);

// {"version":1,"type":"cancel","id":…} followed by a line feed; none when
// the id cannot be written as JSON.
std::optional<std::string> encode_cancel_frame(std::string_view id);

// A "task-progress" event; its payload is checked later, against the
// progress contract.
struct ProgressEvent {
  support::Json payload;
};

// A well-formed response frame.
struct Response {
  std::string id;
  bool ok = false;
  // Absent "result" and "result": null are different: the first is no value.
  std::optional<support::Json> result;
  // The "key" of "error", when "error" is an object.
  std::optional<std::string> error_key;

  // The request's outcome: the result value, or the failure it carries.
  support::Result<support::Json, SidecarError> outcome() const&;
  // The same, moving the result out instead of copying it.
  support::Result<support::Json, SidecarError> outcome() &&;
};

// Anything that ends the worker's session: malformed JSON, a repeated
// member, an event other than "task-progress", another version, a response
// id outside the request-id rule, or any other text.
struct Violation {};

using IncomingFrame = std::variant<Violation, ProgressEvent, Response>;

// Reads one line of the worker's output, without its line feed. The line is
// tried as an event first: one that carries all four event members is an
// event, whatever else it holds.
IncomingFrame parse_incoming_line(std::string_view line);

// Cuts the worker's output into lines and enforces the incoming limit.
//
//   framer.push(chunk);
//   while (auto next = framer.next()) { ... }   // a line, or too_long
//   ... at end of output: framer.finish() gives a last line without a line feed
class LineFramer {
 public:
  enum class Status { line, too_long };
  struct Next {
    Status status;
    std::string line;  // without its line feed
  };

  explicit LineFramer(std::size_t max_line_bytes = kMaxLineBytes) : max_(max_line_bytes) {}

  void push(std::string_view bytes);
  // The next complete line; too_long as soon as the line in progress cannot
  // fit any more; none while more bytes are needed.
  std::optional<Next> next();
  // At end of output: the unterminated rest, if any.
  std::optional<std::string> finish();

 private:
  std::size_t max_;
  std::string buffer_;
  std::size_t start_ = 0;    // first byte of the line in progress
  std::size_t scanned_ = 0;  // bytes after start_ known to hold no line feed
};

}  // namespace zadodad::sidecar
