#include "first_use_tour/first_use_tour.hpp"

namespace zadodad::first_use_tour {

namespace fs = std::filesystem;
using support::fail;
using support::JsonError;
using support::JsonErrorKind;
using support::OrderedJson;
using support::Result;

namespace {

const support::SettingsFileKeys& keys() {
  static const support::SettingsFileKeys k{std::string(kStorageUnavailable), std::string(kInvalidState)};
  return k;
}

Result<FirstUseTourStatus, JsonError> read_status(const OrderedJson& value) {
  if (!value.is_string()) return fail(JsonError{JsonErrorKind::wrong_type, {}});
  auto status = parse_first_use_tour_status(value.get_ref<const std::string&>());
  if (!status) return fail(JsonError{JsonErrorKind::invalid_value, {}});
  return *status;
}

}  // namespace

std::string_view to_string(FirstUseTourStatus status) {
  return status == FirstUseTourStatus::completed ? "completed" : "dismissed";
}

std::optional<FirstUseTourStatus> parse_first_use_tour_status(std::string_view text) {
  if (text == "completed") return FirstUseTourStatus::completed;
  if (text == "dismissed") return FirstUseTourStatus::dismissed;
  return std::nullopt;
}

Result<FirstUseTourState, JsonError> read_first_use_tour_state(const OrderedJson& value) {
  FirstUseTourState s;
  support::ObjectReader r(value);
  r.required("schemaVersion", s.schema_version)
      .required("tourVersion", s.tour_version)
      .required("status", s.status, read_status)
      .required("updatedAt", s.updated_at);
  if (auto done = r.finish_strict(); !done.ok()) return fail(done.error());
  return s;
}

OrderedJson to_json(const FirstUseTourState& s) {
  OrderedJson v = OrderedJson::object();
  v["schemaVersion"] = s.schema_version;
  v["tourVersion"] = s.tour_version;
  v["status"] = to_string(s.status);
  v["updatedAt"] = s.updated_at;
  return v;
}

Result<void, std::string> validate_onboarding_state(const FirstUseTourState& s) {
  if (s.schema_version != 1 || s.tour_version == 0 || !support::parse_rfc3339(s.updated_at))
    return fail(std::string(kInvalidState));
  return {};
}

Result<fs::path, std::string> onboarding_path(const support::ConfigDirProvider& config_dir) {
  return support::settings_file_path(config_dir, kOnboardingFileName, kStorageUnavailable);
}

Result<std::optional<FirstUseTourState>, std::string> read_onboarding_file(const fs::path& path) {
  return support::read_settings_record<FirstUseTourState>(path, keys(), read_first_use_tour_state,
                                                          validate_onboarding_state);
}

Result<void, std::string> write_onboarding_file(const fs::path& path, const FirstUseTourState& state,
                                                const support::AtomicWriteSteps& steps) {
  auto current = read_onboarding_file(path);
  if (!current.ok()) return fail(std::move(current).error());
  return support::replace_settings_file(path, kOnboardingFileName, to_json(state), kStorageUnavailable, steps);
}

Result<std::optional<FirstUseTourState>, std::string> get_first_use_tour_state(
    const support::ConfigDirProvider& config_dir) {
  return support::with_settings_file_lock(support::settings_file_lock(kOnboardingFileName), kStorageUnavailable,
                                          [&]() -> Result<std::optional<FirstUseTourState>, std::string> {
                                            auto path = onboarding_path(config_dir);
                                            if (!path.ok()) return fail(std::move(path).error());
                                            return read_onboarding_file(path.value());
                                          });
}

Result<void, std::string> save_first_use_tour_state(const support::ConfigDirProvider& config_dir,
                                                    FirstUseTourStatus status, const support::Clock& clock,
                                                    const support::AtomicWriteSteps& steps) {
  return support::with_settings_file_lock(
      support::settings_file_lock(kOnboardingFileName), kStorageUnavailable, [&]() -> Result<void, std::string> {
        auto path = onboarding_path(config_dir);
        if (!path.ok()) return fail(std::move(path).error());
        auto stored = read_onboarding_file(path.value());
        if (!stored.ok()) return fail(std::move(stored).error());

        // A later tour's outcome belongs to a newer build; keep it.
        if (stored.value() && stored.value()->tour_version > kCurrentTourVersion) return {};
        // Completed stays completed; a new save only renews the time.
        const bool already_completed = stored.value() && stored.value()->tour_version == kCurrentTourVersion &&
                                       stored.value()->status == FirstUseTourStatus::completed;

        FirstUseTourState next;
        next.schema_version = 1;
        next.tour_version = kCurrentTourVersion;
        next.status = already_completed ? FirstUseTourStatus::completed : status;
        auto now = support::format_rfc3339_millis(clock.now());
        if (!now) return fail(std::string(kStorageUnavailable));
        next.updated_at = *now;
        if (auto valid = validate_onboarding_state(next); !valid.ok()) return valid;
        return write_onboarding_file(path.value(), next, steps);
      });
}

}  // namespace zadodad::first_use_tour
