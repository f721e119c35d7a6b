// The worker's line protocol (framing and frame reading) and task progress.

#include "fuzz/fuzz_target.hpp"
#include "sidecar/protocol.hpp"
#include "sidecar/task_progress.hpp"
#include "support/json.hpp"
#include "support/request_id.hpp"

#include <string>
#include <variant>
#include <vector>

namespace {

using zadodad::support::Json;

bool member_is(const Json& frame, const char* key, const Json& want) {
  const auto it = frame.find(key);
  return it != frame.end() && *it == want;
}

}  // namespace

// One line of the worker's output is one event, one response or one
// violation, and each kind holds exactly what its frame said.
ZADODAD_FUZZ_TARGET(sidecar, sidecar_line) {
  const auto frame = zadodad::sidecar::parse_incoming_line(input);
  const auto strict = zadodad::support::parse_json_strict_sorted(input, 64);
  if (const auto* event = std::get_if<zadodad::sidecar::ProgressEvent>(&frame)) {
    ZADODAD_FUZZ_CHECK(strict.ok() && strict.value().is_object());
    const Json& value = strict.value();
    ZADODAD_FUZZ_CHECK(member_is(value, "version", 1) && member_is(value, "type", "event") &&
                       member_is(value, "event", "task-progress"));
    ZADODAD_FUZZ_CHECK(value.at("payload") == event->payload);
    return;
  }
  if (const auto* response = std::get_if<zadodad::sidecar::Response>(&frame)) {
    ZADODAD_FUZZ_CHECK(strict.ok() && strict.value().is_object());
    const Json& value = strict.value();
    ZADODAD_FUZZ_CHECK(member_is(value, "version", 1));
    ZADODAD_FUZZ_CHECK(member_is(value, "id", response->id));
    ZADODAD_FUZZ_CHECK(zadodad::support::is_valid_request_id(response->id));
    ZADODAD_FUZZ_CHECK(member_is(value, "ok", response->ok));
    const auto result = value.find("result");
    ZADODAD_FUZZ_CHECK(response->result.has_value() == (result != value.end()));
    if (response->result) ZADODAD_FUZZ_CHECK(*response->result == *result);
    if (response->error_key) ZADODAD_FUZZ_CHECK(value.at("error").at("key") == *response->error_key);
    // The outcome of a response never throws and is one of its two sides.
    const auto outcome = response->outcome();
    if (outcome.ok()) ZADODAD_FUZZ_CHECK(response->ok);
    return;
  }
  // A violation: nothing of it is used. A well-formed progress event is
  // never one.
  if (strict.ok() && strict.value().is_object()) {
    const Json& value = strict.value();
    ZADODAD_FUZZ_CHECK(!(member_is(value, "version", 1) && member_is(value, "type", "event") &&
                         member_is(value, "event", "task-progress") && value.contains("payload")));
  }
}

// The framer cuts any byte stream, however it arrives, into the same lines,
// none longer than the limit; a too-long line is reported only when the
// line in progress really cannot fit.
ZADODAD_FUZZ_TARGET(sidecar, sidecar_framer) {
  if (input.empty()) return;
  // The first byte chooses the chunk size, the rest is the stream.
  const std::size_t chunk = 1 + static_cast<unsigned char>(input[0]) % 17;
  const std::string_view stream = input.substr(1);
  constexpr std::size_t kLimit = 48;
  zadodad::sidecar::LineFramer framer(kLimit);
  std::string consumed;
  bool too_long = false;
  for (std::size_t at = 0; at < stream.size() && !too_long; at += chunk) {
    framer.push(stream.substr(at, chunk));
    while (auto next = framer.next()) {
      if (next->status == zadodad::sidecar::LineFramer::Status::too_long) {
        too_long = true;
        break;
      }
      ZADODAD_FUZZ_CHECK(next->line.find('\n') == std::string::npos);
      ZADODAD_FUZZ_CHECK(next->line.size() + 1 <= kLimit);
      consumed += next->line;
      consumed += '\n';
    }
  }
  ZADODAD_FUZZ_CHECK(stream.substr(0, consumed.size()) == consumed);
  const std::string_view rest = stream.substr(consumed.size());
  if (too_long) {
    const auto feed = rest.find('\n');
    ZADODAD_FUZZ_CHECK(feed == std::string_view::npos || feed + 1 > kLimit);
    ZADODAD_FUZZ_CHECK(rest.size() + 1 > kLimit);
    return;
  }
  // Every complete line was handed out; the rest has no line feed.
  ZADODAD_FUZZ_CHECK(rest.find('\n') == std::string_view::npos);
  const auto last = framer.finish();
  if (rest.empty() || rest.size() > kLimit) {
    ZADODAD_FUZZ_CHECK(!last.has_value());
  } else {
    ZADODAD_FUZZ_CHECK(last.has_value() && *last == rest);
  }
}

// A progress payload the strict reader takes is written back to the same
// payload, and its validity does not depend on how it was read.
ZADODAD_FUZZ_TARGET(sidecar, task_progress) {
  const auto parsed = zadodad::support::parse_json_strict_sorted(input, 16);
  if (!parsed.ok()) return;
  const auto progress = zadodad::sidecar::TaskProgress::read(parsed.value());
  if (!progress) return;
  const bool valid = progress->is_valid();
  const auto text = zadodad::support::write_json_compact(progress->to_json());
  ZADODAD_FUZZ_CHECK(text.ok());
  const auto reread = zadodad::support::parse_json_strict_sorted(text.value(), 16);
  ZADODAD_FUZZ_CHECK(reread.ok());
  const auto again = zadodad::sidecar::TaskProgress::read(reread.value());
  ZADODAD_FUZZ_CHECK(again.has_value() && *again == *progress);
  ZADODAD_FUZZ_CHECK(again->is_valid() == valid);
  if (valid) {
    ZADODAD_FUZZ_CHECK(!progress->kind.empty() && !progress->id.empty() && !progress->phase.empty());
  }
}
