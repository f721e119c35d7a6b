#pragma once

// Whether the user completed or dismissed the first-use tour, kept in
// "onboarding.json" so the interface still knows after restarts and updates.
//
// This build knows tour version 1. "completed" is final within a tour
// version: a later "dismissed" only renews the time. A state recorded for a
// later tour version is left alone, and a file that does not read and
// validate is never replaced.

#include "support/json.hpp"
#include "support/result.hpp"
#include "support/settings_file.hpp"
#include "support/time.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zadodad::first_use_tour {

inline constexpr std::string_view kOnboardingFileName = "onboarding.json";
inline constexpr std::string_view kStorageUnavailable = "firstUseTour.error.storageUnavailable";
inline constexpr std::string_view kInvalidState = "firstUseTour.error.invalidState";
// The tour version this build shows.
inline constexpr std::uint32_t kCurrentTourVersion = 1;

enum class FirstUseTourStatus { completed, dismissed };

std::string_view to_string(FirstUseTourStatus status);
// Exactly "completed" or "dismissed"; the command argument's reader.
std::optional<FirstUseTourStatus> parse_first_use_tour_status(std::string_view text);

struct FirstUseTourState {
  std::uint8_t schema_version = 1;
  std::uint32_t tour_version = kCurrentTourVersion;
  FirstUseTourStatus status = FirstUseTourStatus::dismissed;
  std::string updated_at;  // RFC 3339, kept as stored

  bool operator==(const FirstUseTourState&) const = default;
};

// Strict: all four keys once, no other, each of its type and range.
support::Result<FirstUseTourState, support::JsonError> read_first_use_tour_state(const support::OrderedJson& value);
support::OrderedJson to_json(const FirstUseTourState& state);

// "schemaVersion" 1, "tourVersion" not 0, "updatedAt" an RFC 3339 date-time.
support::Result<void, std::string> validate_onboarding_state(const FirstUseTourState& state);

support::Result<std::filesystem::path, std::string> onboarding_path(const support::ConfigDirProvider& config_dir);
support::Result<std::optional<FirstUseTourState>, std::string> read_onboarding_file(const std::filesystem::path& path);
// Guard-reads the current file (its failure is returned, nothing written),
// then replaces it atomically.
support::Result<void, std::string> write_onboarding_file(const std::filesystem::path& path,
                                                         const FirstUseTourState& state,
                                                         const support::AtomicWriteSteps& steps = {});

// Command bodies.
support::Result<std::optional<FirstUseTourState>, std::string> get_first_use_tour_state(
    const support::ConfigDirProvider& config_dir);
support::Result<void, std::string> save_first_use_tour_state(
    const support::ConfigDirProvider& config_dir, FirstUseTourStatus status,
    const support::Clock& clock = support::SystemClock::instance(), const support::AtomicWriteSteps& steps = {});

}  // namespace zadodad::first_use_tour
