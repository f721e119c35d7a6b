// The settings files: preferences, first-use tour state, agreement receipts
// and the default folder.

#include "agreement/agreement.hpp"
#include "default_folder/default_folder.hpp"
#include "first_use_tour/first_use_tour.hpp"
#include "fuzz/fuzz_target.hpp"
#include "preferences/preferences.hpp"
#include "support/json.hpp"
#include "support/settings_file.hpp"
#include "support/time.hpp"

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

// Preferences as the file and the command argument are read: accepted
// records survive their own file text, and the two readings agree.
ZADODAD_FUZZ_TARGET(settings, preferences) {
  const auto parsed = zadodad::support::parse_json_strict(input);
  const auto parsed_sorted = zadodad::support::parse_json_strict_sorted(input);
  if (!parsed.ok()) return;
  const auto record = zadodad::preferences::read_desktop_preferences(parsed.value());
  const auto record_sorted = zadodad::preferences::read_desktop_preferences(parsed_sorted.value());
  ZADODAD_FUZZ_CHECK(record.ok() == record_sorted.ok());
  if (!record.ok()) return;
  ZADODAD_FUZZ_CHECK(record.value() == record_sorted.value());
  const bool valid = zadodad::preferences::validate_preferences(record.value()).ok();
  const auto text = zadodad::support::write_json_pretty(zadodad::preferences::to_json(record.value()));
  ZADODAD_FUZZ_CHECK(text.ok());
  const auto reread = zadodad::support::parse_json_strict(text.value());
  ZADODAD_FUZZ_CHECK(reread.ok());
  const auto again = zadodad::preferences::read_desktop_preferences(reread.value());
  ZADODAD_FUZZ_CHECK(again.ok() && again.value() == record.value());
  ZADODAD_FUZZ_CHECK(zadodad::preferences::validate_preferences(again.value()).ok() == valid);
}

ZADODAD_FUZZ_TARGET(settings, tour_state) {
  const auto parsed = zadodad::support::parse_json_strict(input);
  if (!parsed.ok()) return;
  const auto state = zadodad::first_use_tour::read_first_use_tour_state(parsed.value());
  if (!state.ok()) return;
  const bool valid = zadodad::first_use_tour::validate_onboarding_state(state.value()).ok();
  if (valid) {
    ZADODAD_FUZZ_CHECK(state.value().tour_version != 0);
    ZADODAD_FUZZ_CHECK(zadodad::support::parse_rfc3339(state.value().updated_at).has_value());
  }
  const auto text = zadodad::support::write_json_pretty(zadodad::first_use_tour::to_json(state.value()));
  ZADODAD_FUZZ_CHECK(text.ok());
  const auto reread = zadodad::support::parse_json_strict(text.value());
  ZADODAD_FUZZ_CHECK(reread.ok());
  const auto again = zadodad::first_use_tour::read_first_use_tour_state(reread.value());
  ZADODAD_FUZZ_CHECK(again.ok() && again.value() == state.value());
  ZADODAD_FUZZ_CHECK(zadodad::first_use_tour::validate_onboarding_state(again.value()).ok() == valid);
}

// The receipts file, read from a real file: only valid receipts are ever
// handed out, and what the writer makes of them reads back the same.
ZADODAD_FUZZ_TARGET(settings, agreement_receipts) {
  const fs::path file = zadodad::fuzz::scratch_folder() / "agreement.json";
  zadodad::fuzz::write_file(file, input);
  const auto receipts = zadodad::agreement::read_receipts_file(file);
  if (!receipts.ok()) {
    ZADODAD_FUZZ_CHECK(receipts.error() == "agreement.error.invalid");
    return;
  }
  for (const auto& receipt : receipts.value()) ZADODAD_FUZZ_CHECK(zadodad::agreement::is_valid_receipt(receipt));
  const fs::path copy = zadodad::fuzz::scratch_folder() / "agreement-copy.json";
  if (zadodad::agreement::write_receipts_file(copy, receipts.value()).ok()) {
    const auto again = zadodad::agreement::read_receipts_file(copy);
    ZADODAD_FUZZ_CHECK(again.ok() && again.value() == receipts.value());
  }
}

// The lenient default-folder reader: a path is taken only from a JSON object
// whose "path" is that string.
ZADODAD_FUZZ_TARGET(settings, default_folder) {
  const auto stored = zadodad::default_folder::read_stored_default_folder(input);
  if (!stored) return;
  const auto value = zadodad::support::OrderedJson::parse(input, nullptr, false);
  ZADODAD_FUZZ_CHECK(!value.is_discarded() && value.is_object());
  const auto path = value.find("path");
  if (stored->path) {
    ZADODAD_FUZZ_CHECK(path != value.end() && path->is_string() && path->get<std::string>() == *stored->path);
  } else {
    ZADODAD_FUZZ_CHECK(path == value.end() || path->is_null());
  }
}
