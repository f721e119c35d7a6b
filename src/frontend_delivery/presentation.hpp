#pragma once

// The interface's display choices mirrored in the core ("frontend-
// presentation.json" in the configuration directory), so the compiled-in
// interface and a remote release see the same locale, theme, time zone,
// banner state and column layouts whatever their web storage holds.
//
// A write merges into what is stored and never removes an entry. Only keys
// the delivery contract allows are kept. A file that breaks a rule is left
// untouched and makes every read and write fail with the invalid key until
// it is repaired or removed by hand.

#include "support/json.hpp"
#include "support/result.hpp"
#include "support/settings_file.hpp"

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zadodad::frontend_delivery::presentation {

inline constexpr std::string_view kPresentationFileName = "frontend-presentation.json";
inline constexpr std::string_view kPresentationUnavailable = "frontend.presentation.unavailable";
inline constexpr std::string_view kPresentationInvalid = "frontend.presentation.invalid";

inline constexpr std::size_t kMaxEntries = 200;
inline constexpr std::size_t kMaxKeyBytes = 256;
inline constexpr std::size_t kMaxValueBytes = 65536;
inline constexpr std::size_t kMaxFileBytes = 524288;

struct FrontendPresentationEntry {
  std::string key;
  std::string value;
  bool operator==(const FrontendPresentationEntry&) const = default;
};

struct FrontendPresentationSnapshot {
  std::vector<FrontendPresentationEntry> entries;  // ascending byte order of keys
  bool initialized = false;
  bool operator==(const FrontendPresentationSnapshot&) const = default;
};

// Strict: {"key": string, "value": string}, nothing else.
support::Result<FrontendPresentationEntry, support::JsonError> read_presentation_entry(
    const support::OrderedJson& value);
// An array of such entries (the "entries" argument of the write command).
support::Result<std::vector<FrontendPresentationEntry>, support::JsonError> read_presentation_entries(
    const support::OrderedJson& value);

// {"entries": [{"key", "value"}...], "initialized"}.
support::OrderedJson to_json(const FrontendPresentationSnapshot& snapshot);

using EntryMap = std::map<std::string, std::string>;

// The limits on a stored or merged map: the invalid key or nothing.
support::Result<void, std::string> validate_map(const EntryMap& entries);
// The snapshot of the file at `path` (not initialized when it is missing).
support::Result<FrontendPresentationSnapshot, std::string> read_presentation_file(const std::filesystem::path& path);
// The file's exact text for a map: pretty, entries in key order.
support::Result<std::string, std::string> presentation_file_text(const EntryMap& entries);

// Command bodies, each under the file's lock.
support::Result<FrontendPresentationSnapshot, std::string> read_frontend_presentation(
    const support::ConfigDirProvider& config_dir);
support::Result<void, std::string> write_frontend_presentation(const support::ConfigDirProvider& config_dir,
                                                               const std::vector<FrontendPresentationEntry>& entries,
                                                               const support::AtomicWriteSteps& steps = {});

}  // namespace zadodad::frontend_delivery::presentation
