#pragma once

// The lookup an installation makes before it downloads anything: the signed
// publication time of the release the feed offers, or nothing when the
// feed's signed metadata does not verify.

#include "support/json.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace zadodad::updater {

// Note the argument order: artefact signature before the key.
std::optional<std::int64_t> signed_release_timestamp(const support::Json& feed, std::string_view artifact_signature,
                                                     std::string_view public_key_text, std::string_view version);

}  // namespace zadodad::updater
