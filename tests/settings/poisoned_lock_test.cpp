#include "agreement/agreement.hpp"
#include "first_use_tour/first_use_tour.hpp"
#include "preferences/preferences.hpp"

#include "settings/config_dir_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

using namespace zadodad;
using namespace zadodad::settings_testing;

namespace {

using PoisonedLockDeathTest = ConfigDirTest;

// Cuts an operation short while it holds the file's lock, as an unexpected
// internal failure would.
void poison(std::string_view file_name) {
  auto r = support::with_settings_file_lock(
      support::settings_file_lock(file_name), "x",
      []() -> support::Result<void, std::string> { throw std::runtime_error("cut short"); });
  (void)r;
}

}  // namespace

// Each case runs in a child process: a poisoned lock stays poisoned for the
// rest of the process.
TEST_F(PoisonedLockDeathTest, AgreementLockRefusesEveryQuestionWhileOtherFilesWork) {
  EXPECT_EXIT(
      {
        support::ManualClock clock(at_millis(0));
        poison(agreement::kAgreementFileName);
        const auto texts = agreement::compiled_document_texts();
        const auto hash = agreement::sha256(texts[1].text).value();
        bool ok = agreement::has_current_agreement(config_dir()).error() == agreement::kAgreementUnavailable &&
                  agreement::get_agreement_state(config_dir(), "en").error() == agreement::kAgreementUnavailable &&
                  agreement::accept_agreement(config_dir(), "en", agreement::kAgreementVersion, hash, clock).error() ==
                      agreement::kAgreementUnavailable &&
                  !std::filesystem::exists(file("agreement.json"));
        ok = ok && preferences::get_app_preferences(config_dir()).ok() &&
             first_use_tour::save_first_use_tour_state(config_dir(), first_use_tour::FirstUseTourStatus::completed,
                                                       clock)
                 .ok();
        std::_Exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(PoisonedLockDeathTest, PreferencesAndTourLocksGiveTheirUnavailableKeys) {
  EXPECT_EXIT(
      {
        support::ManualClock clock(at_millis(0));
        poison(preferences::kPreferencesFileName);
        poison(first_use_tour::kOnboardingFileName);
        preferences::DesktopPreferences p;
        p.timezone = "UTC";
        bool ok =
            preferences::get_app_preferences(config_dir()).error() == preferences::kPreferencesUnavailable &&
            preferences::set_app_preferences(config_dir(), p).error() == preferences::kPreferencesUnavailable &&
            first_use_tour::get_first_use_tour_state(config_dir()).error() == first_use_tour::kStorageUnavailable &&
            first_use_tour::save_first_use_tour_state(config_dir(), first_use_tour::FirstUseTourStatus::dismissed,
                                                      clock)
                    .error() == first_use_tour::kStorageUnavailable &&
            !std::filesystem::exists(root_ / "config");
        ok = ok && agreement::has_current_agreement(config_dir()).ok();
        std::_Exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}
