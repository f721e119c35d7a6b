#include "current_release/provenance.hpp"

#include "minisign/base64.hpp"
#include "minisign/minisign.hpp"
#include "support/time.hpp"
#include "support/unicode.hpp"

#include <limits>
#include <optional>
#include <vector>

namespace zadodad::current_release {

namespace {

using Error = ReleaseVerificationError;
using support::fail;

std::optional<std::string> decode_file_text(std::string_view text) {
  auto bytes = minisign::decode_base64(trim_trailing_line_ends(text));
  if (!bytes || !support::is_valid_utf8(*bytes)) return std::nullopt;
  return bytes;
}

std::vector<std::string_view> split_fields(std::string_view comment) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = comment.find('\t', start);
    if (tab == std::string_view::npos) {
      fields.push_back(comment.substr(start));
      return fields;
    }
    fields.push_back(comment.substr(start, tab - start));
    start = tab + 1;
  }
}

// An optional single sign, then one or more digits, nothing else; nothing on
// overflow.
std::optional<std::int64_t> parse_decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulate as a negative number so that the minimum fits too.
  std::int64_t value = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    if (value == kMin) return std::nullopt;
    value = -value;
  }
  return value;
}

bool is_lower_hex_commit(std::string_view text) {
  if (text.size() != 40) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

std::string_view to_string(ReleaseVerificationError error) {
  switch (error) {
    case Error::InvalidDescriptor:
      return "InvalidDescriptor";
    case Error::InvalidSignature:
      return "InvalidSignature";
    case Error::InvalidPublicKey:
      return "InvalidPublicKey";
    case Error::ProductMismatch:
      return "ProductMismatch";
    case Error::VersionMismatch:
      return "VersionMismatch";
    case Error::InvalidSourceCommit:
      return "InvalidSourceCommit";
    case Error::InvalidTrustedComment:
      return "InvalidTrustedComment";
    case Error::MissingEnvelope:
      return "MissingEnvelope";
    case Error::InvalidEnvelope:
      return "InvalidEnvelope";
    case Error::ArtifactSignatureMismatch:
      return "ArtifactSignatureMismatch";
  }
  return "InvalidSignature";
}

std::string_view trim_trailing_line_ends(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  return text;
}

support::OrderedJson to_json(const ReleaseDescriptor& descriptor) {
  support::OrderedJson out = support::OrderedJson::object();
  out["product"] = descriptor.product;
  out["version"] = descriptor.version;
  out["sourceCommit"] = descriptor.source_commit;
  return out;
}

support::Result<ReleaseDescriptor, support::JsonError> read_release_descriptor(const support::OrderedJson& value) {
  ReleaseDescriptor descriptor;
  support::ObjectReader r(value);
  r.required("product", descriptor.product)
      .required("version", descriptor.version)
      .required("sourceCommit", descriptor.source_commit);
  if (auto done = r.finish_strict(); !done.ok()) return fail(done.error());
  return descriptor;
}

Verified<std::int64_t> verify_signed_payload(std::string_view payload, std::string_view signature_text,
                                             std::string_view public_key_text, std::string_view expected_version) {
  const auto signature_file = decode_file_text(signature_text);
  if (!signature_file) return fail(Error::InvalidSignature);
  const auto signature = minisign::parse_signature(*signature_file);
  if (!signature) return fail(Error::InvalidSignature);

  const auto key_file = decode_file_text(public_key_text);
  if (!key_file) return fail(Error::InvalidPublicKey);
  const auto key = minisign::parse_public_key(*key_file);
  if (!key) return fail(Error::InvalidPublicKey);

  if (!minisign::verify(*key, *signature, payload)) return fail(Error::InvalidSignature);

  std::optional<std::string_view> timestamp;
  std::optional<std::string_view> version;
  constexpr std::string_view kTimestamp = "timestamp:";
  constexpr std::string_view kVersion = "version:";
  for (std::string_view field : split_fields(signature->trusted_comment)) {
    if (field.size() >= kTimestamp.size() && field.substr(0, kTimestamp.size()) == kTimestamp) {
      if (timestamp) return fail(Error::InvalidTrustedComment);
      timestamp = field.substr(kTimestamp.size());
    } else if (field.size() >= kVersion.size() && field.substr(0, kVersion.size()) == kVersion) {
      if (version) return fail(Error::InvalidTrustedComment);
      version = field.substr(kVersion.size());
    }
  }
  if (!timestamp || timestamp->empty()) return fail(Error::InvalidTrustedComment);
  const auto seconds = parse_decimal(*timestamp);
  if (!seconds || *seconds < 1 || *seconds > kMaxSignedTimestamp) return fail(Error::InvalidTrustedComment);
  if (!version || *version != expected_version) return fail(Error::VersionMismatch);
  return *seconds;
}

Verified<VerifiedRelease> verify_candidate_release_descriptor(std::string_view descriptor_bytes,
                                                              std::string_view signature_text,
                                                              std::string_view public_key_text,
                                                              std::string_view expected_version) {
  auto timestamp = verify_signed_payload(descriptor_bytes, signature_text, public_key_text, expected_version);
  if (!timestamp.ok()) return fail(timestamp.error());

  auto parsed = support::parse_json_strict(descriptor_bytes);
  if (!parsed.ok()) return fail(Error::InvalidDescriptor);
  auto descriptor = read_release_descriptor(parsed.value());
  if (!descriptor.ok()) return fail(Error::InvalidDescriptor);
  auto written = support::write_json_compact(to_json(descriptor.value()));
  if (!written.ok() || written.value() != descriptor_bytes) return fail(Error::InvalidDescriptor);

  if (descriptor->product != kProductName) return fail(Error::ProductMismatch);
  if (descriptor->version != expected_version) return fail(Error::VersionMismatch);
  if (!is_lower_hex_commit(descriptor->source_commit)) return fail(Error::InvalidSourceCommit);
  return VerifiedRelease{descriptor->product, descriptor->version, descriptor->source_commit, timestamp.value()};
}

}  // namespace zadodad::current_release
