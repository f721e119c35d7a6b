#include "updater/policy.hpp"

#include "current_release/update_envelope.hpp"

namespace zadodad::updater {

std::optional<std::int64_t> signed_release_timestamp(const support::Json& feed, std::string_view artifact_signature,
                                                     std::string_view public_key_text, std::string_view version) {
  auto verified = current_release::verify_update_metadata(feed, public_key_text, version, artifact_signature);
  if (!verified.ok()) return std::nullopt;
  return verified->signed_timestamp;
}

}  // namespace zadodad::updater
