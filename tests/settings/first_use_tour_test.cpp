#include "first_use_tour/first_use_tour.hpp"

#include "settings/config_dir_fixture.hpp"

#include <gtest/gtest.h>

using namespace zadodad;
using namespace zadodad::first_use_tour;
using namespace zadodad::settings_testing;

namespace {

std::string stored_file(std::uint32_t tour_version, std::string_view status, std::string_view updated_at) {
  return "{\n  \"schemaVersion\": 1,\n  \"tourVersion\": " + std::to_string(tour_version) + ",\n  \"status\": \"" +
         std::string(status) + "\",\n  \"updatedAt\": \"" + std::string(updated_at) + "\"\n}";
}

constexpr const char* kEarlier = "2025-12-31T23:59:59.999Z";

using FirstUseTourTest = ConfigDirTest;

}  // namespace

TEST_F(FirstUseTourTest, NoFileReadsAsNothingAndCreatesNothing) {
  auto got = get_first_use_tour_state(config_dir());
  ASSERT_TRUE(got.ok());
  EXPECT_FALSE(got.value().has_value());
  EXPECT_FALSE(fs::exists(root_ / "config"));
}

TEST_F(FirstUseTourTest, SaveFollowsTheStoredState) {
  const std::string now = "2026-03-04T05:06:07.250Z";
  const struct {
    const char* what;
    std::optional<std::string> stored;
    FirstUseTourStatus save;
    std::string expected;  // the whole file afterwards
  } cases[] = {
      {"first dismissal", std::nullopt, FirstUseTourStatus::dismissed, stored_file(1, "dismissed", now)},
      {"first completion", std::nullopt, FirstUseTourStatus::completed, stored_file(1, "completed", now)},
      {"dismissed then completed", stored_file(1, "dismissed", kEarlier), FirstUseTourStatus::completed,
       stored_file(1, "completed", now)},
      {"dismissed again renews the time", stored_file(1, "dismissed", kEarlier), FirstUseTourStatus::dismissed,
       stored_file(1, "dismissed", now)},
      {"completed stays completed", stored_file(1, "completed", kEarlier), FirstUseTourStatus::dismissed,
       stored_file(1, "completed", now)},
      {"completed again renews the time", stored_file(1, "completed", kEarlier), FirstUseTourStatus::completed,
       stored_file(1, "completed", now)},
      {"a later tour's dismissal is kept", stored_file(2, "dismissed", kEarlier), FirstUseTourStatus::completed,
       stored_file(2, "dismissed", kEarlier)},
      {"a later tour's completion is kept", stored_file(4294967295u, "completed", kEarlier),
       FirstUseTourStatus::dismissed, stored_file(4294967295u, "completed", kEarlier)},
      {"a stored offset is valid", stored_file(1, "dismissed", "2026-01-01T09:00:00+09:00"),
       FirstUseTourStatus::dismissed, stored_file(1, "dismissed", now)},
  };
  for (const auto& c : cases) {
    fs::remove_all(root_ / "config");
    if (c.stored) put(file("onboarding.json"), *c.stored);
    support::ManualClock clock(support::UtcTime{1772600767, 250'999'999});
    ASSERT_TRUE(save_first_use_tour_state(config_dir(), c.save, clock).ok()) << c.what;
    EXPECT_EQ(slurp(file("onboarding.json")), c.expected) << c.what;
    EXPECT_EQ(names_in(config_), std::vector<std::string>{"onboarding.json"}) << c.what;
  }
}

TEST_F(FirstUseTourTest, GetRepliesTheStoredStateUnchanged) {
  put(file("onboarding.json"), stored_file(2, "completed", "2026-01-01T09:00:00+09:00"));
  auto got = get_first_use_tour_state(config_dir());
  ASSERT_TRUE(got.ok());
  ASSERT_TRUE(got.value().has_value());
  EXPECT_EQ(support::write_json_compact(to_json(*got.value())).value(),
            R"({"schemaVersion":1,"tourVersion":2,"status":"completed","updatedAt":"2026-01-01T09:00:00+09:00"})");
}

TEST_F(FirstUseTourTest, WrittenTimeHasExactlyThreeFractionDigits) {
  const struct {
    support::UtcTime now;
    const char* expected;
  } cases[] = {
      {support::UtcTime{1772600767, 0}, "2026-03-04T05:06:07.000Z"},
      {support::UtcTime{1772600767, 999'999'999}, "2026-03-04T05:06:07.999Z"},
      {support::UtcTime{1772600767, 5'000'000}, "2026-03-04T05:06:07.005Z"},
  };
  for (const auto& c : cases) {
    support::ManualClock clock(c.now);
    ASSERT_TRUE(save_first_use_tour_state(config_dir(), FirstUseTourStatus::dismissed, clock).ok());
    auto got = get_first_use_tour_state(config_dir());
    ASSERT_TRUE(got.ok() && got.value().has_value());
    EXPECT_EQ(got.value()->updated_at, c.expected);
  }
}

TEST_F(FirstUseTourTest, DamagedFileFailsBothCommandsAndIsKept) {
  const struct {
    const char* what;
    std::string stored;
    std::string_view key;
  } cases[] = {
      {"tourVersion 0", stored_file(0, "completed", kEarlier), kInvalidState},
      {"schemaVersion 2",
       "{\n  \"schemaVersion\": 2,\n  \"tourVersion\": 1,\n  \"status\": \"completed\",\n"
       "  \"updatedAt\": \"2025-12-31T23:59:59.999Z\"\n}",
       kInvalidState},
      {"tourVersion beyond 32 bits",
       "{\"schemaVersion\":1,\"tourVersion\":4294967296,\"status\":\"completed\","
       "\"updatedAt\":\"2025-12-31T23:59:59.999Z\"}",
       kInvalidState},
      {"negative tourVersion",
       "{\"schemaVersion\":1,\"tourVersion\":-1,\"status\":\"completed\","
       "\"updatedAt\":\"2025-12-31T23:59:59.999Z\"}",
       kInvalidState},
      {"extra key",
       "{\"schemaVersion\":1,\"tourVersion\":1,\"status\":\"completed\","
       "\"updatedAt\":\"2025-12-31T23:59:59.999Z\",\"step\":3}",
       kInvalidState},
      {"missing key", "{\"schemaVersion\":1,\"tourVersion\":1,\"status\":\"completed\"}", kInvalidState},
      {"status with a capital", stored_file(1, "Completed", kEarlier), kInvalidState},
      {"updatedAt not a date-time", stored_file(1, "dismissed", "yesterday"), kInvalidState},
      {"updatedAt without an offset", stored_file(1, "dismissed", "2025-12-31T23:59:59"), kInvalidState},
      {"not JSON", "completed", kInvalidState},
      {"not UTF-8", stored_file(1, "dismissed\xC3", kEarlier), kStorageUnavailable},
  };
  for (const auto& c : cases) {
    put(file("onboarding.json"), c.stored);
    auto got = get_first_use_tour_state(config_dir());
    ASSERT_FALSE(got.ok()) << c.what;
    EXPECT_EQ(got.error(), c.key) << c.what;
    support::ManualClock clock(at_millis(0));
    for (auto status : {FirstUseTourStatus::completed, FirstUseTourStatus::dismissed}) {
      auto saved = save_first_use_tour_state(config_dir(), status, clock);
      ASSERT_FALSE(saved.ok()) << c.what;
      EXPECT_EQ(saved.error(), c.key) << c.what;
    }
    EXPECT_EQ(slurp(file("onboarding.json")), c.stored) << c.what;
    EXPECT_EQ(names_in(config_), std::vector<std::string>{"onboarding.json"}) << c.what;
  }
}

TEST_F(FirstUseTourTest, UnknownConfigDirOrFolderAtThePathIsUnavailable) {
  support::ManualClock clock(at_millis(0));
  EXPECT_EQ(get_first_use_tour_state(no_config_dir()).error(), kStorageUnavailable);
  EXPECT_EQ(save_first_use_tour_state(no_config_dir(), FirstUseTourStatus::completed, clock).error(),
            kStorageUnavailable);
  fs::create_directories(file("onboarding.json"));
  EXPECT_EQ(get_first_use_tour_state(config_dir()).error(), kStorageUnavailable);
  EXPECT_EQ(save_first_use_tour_state(config_dir(), FirstUseTourStatus::completed, clock).error(), kStorageUnavailable);
}

TEST(FirstUseTourStatusText, OnlyTheTwoExactWords) {
  EXPECT_EQ(parse_first_use_tour_status("completed"), FirstUseTourStatus::completed);
  EXPECT_EQ(parse_first_use_tour_status("dismissed"), FirstUseTourStatus::dismissed);
  for (const char* text : {"Completed", "DISMISSED", "completed ", "", "skipped"})
    EXPECT_FALSE(parse_first_use_tour_status(text).has_value()) << text;
}
