#include "preferences/preferences.hpp"
#include "preferences/time_zones.hpp"

#include "settings/config_dir_fixture.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace zadodad;
using namespace zadodad::preferences;
using namespace zadodad::settings_testing;

namespace {

DesktopPreferences sample(std::string timezone = "Asia/Seoul") {
  DesktopPreferences p;
  p.schema_version = 1;
  p.locale = DesktopLocale::ko;
  p.theme = DesktopThemePreference::dark;
  p.color_theme = DesktopColorTheme::espresso;
  p.timezone = std::move(timezone);
  p.follows_device_timezone = true;
  p.automatically_check_updates = false;
  p.update_notifications = true;
  return p;
}

constexpr const char* kSampleFile =
    "{\n"
    "  \"schemaVersion\": 1,\n"
    "  \"locale\": \"ko\",\n"
    "  \"theme\": \"dark\",\n"
    "  \"colorTheme\": \"espresso\",\n"
    "  \"timezone\": \"Asia/Seoul\",\n"
    "  \"followsDeviceTimezone\": true,\n"
    "  \"automaticallyCheckUpdates\": false,\n"
    "  \"updateNotifications\": true\n"
    "}";

// A stored file with one member's text replaced.
std::string sample_file_with(const std::string& from, const std::string& to) {
  std::string text = kSampleFile;
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

using PreferencesFileTest = ConfigDirTest;

}  // namespace

TEST(TimeZoneList, HoldsTheFourHundredNineteenNamesUtcFirstThenInCodePointOrder) {
  const auto& list = compiled_timezones();
  ASSERT_TRUE(list.ok());
  const auto& names = list.value();
  ASSERT_EQ(names.size(), 419u);
  EXPECT_EQ(names.front().name, "UTC");
  for (std::size_t i = 2; i < names.size(); ++i)
    EXPECT_LT(names[i - 1].name, names[i].name) << "out of order or repeated at " << i;

  // Per area, so a lost or doubled line shows where it happened.
  std::map<std::string, int> per_area;
  for (std::size_t i = 1; i < names.size(); ++i) per_area[names[i].name.substr(0, names[i].name.find('/'))]++;
  const std::map<std::string, int> expected{{"Africa", 52}, {"America", 144}, {"Antarctica", 11}, {"Arctic", 1},
                                            {"Asia", 82},   {"Atlantic", 10}, {"Australia", 11},  {"Europe", 58},
                                            {"Indian", 11}, {"Pacific", 38}};
  EXPECT_EQ(per_area, expected);
}

TEST(TimeZoneList, CompiledBytesAreTheSharedDataFile) {
  // What is compiled in is the data file itself, byte for byte, never a
  // stale copy of it.
  EXPECT_EQ(std::string(time_zones_json()), slurp(std::string(ZADODAD_SOURCE_DIR) + "/data/time-zones.json"));
}

TEST(TimeZoneList, MembershipIsExactAndCaseSensitive) {
  const struct {
    std::string name;
    bool known;
  } cases[] = {
      {"UTC", true},
      {"utc", false},
      {"Etc/UTC", false},
      {"GMT", false},
      {"Asia/Calcutta", true},
      {"Asia/Kolkata", false},
      {"Europe/Kiev", true},
      {"Europe/Kyiv", false},
      {"America/Buenos_Aires", true},
      {"America/Argentina/Buenos_Aires", false},
      {"Pacific/Truk", true},
      {"Asia/Saigon", true},
      {"Asia/Ho_Chi_Minh", false},
      {"Pacific/Wallis", true},
      {"asia/seoul", false},
      {"Asia/Seoul ", false},
      {" Asia/Seoul", false},
      {std::string("Asia/Seoul\0", 11), false},
      {"Asia", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto known = is_known_timezone(c.name);
    ASSERT_TRUE(known.ok());
    EXPECT_EQ(known.value(), c.known) << c.name;
    auto valid = validate_preferences(sample(c.name));
    if (c.known)
      EXPECT_TRUE(valid.ok()) << c.name;
    else
      EXPECT_EQ(valid.error(), kPreferencesInvalid) << c.name;
  }
}

TEST(TimeZoneList, ReaderSkipsOtherKeysButNeedsAName) {
  auto list = read_timezone_list(R"([{"name":"UTC","offset":0},{"name":"Asia/Seoul"}])");
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list.value(), (std::vector<TimezoneEntry>{{"UTC"}, {"Asia/Seoul"}}));
  EXPECT_FALSE(read_timezone_list(R"([{"name":"UTC"},{"zone":"Asia/Seoul"}])").ok());
  EXPECT_FALSE(read_timezone_list(R"({"name":"UTC"})").ok());
  EXPECT_FALSE(read_timezone_list(R"([{"name":"UTC"})").ok());
}

TEST(PreferencesArgument, StrictReaderRefusesWhatIsNotTheRecord) {
  const support::Json good = support::Json::parse(kSampleFile);
  ASSERT_TRUE(read_desktop_preferences(good).ok());
  EXPECT_EQ(read_desktop_preferences(good).value(), sample());

  const struct {
    const char* what;
    const char* key;
    support::Json value;  // null value with `remove` removes the key
    bool remove;
  } cases[] = {
      {"schemaVersion above 8 bits", "schemaVersion", 256, false},
      {"negative schemaVersion", "schemaVersion", -1, false},
      {"fractional schemaVersion", "schemaVersion", 1.5, false},
      {"theme with a capital", "theme", "Light", false},
      {"unknown colour theme", "colorTheme", "crimson", false},
      {"locale outside the three", "locale", "fr", false},
      {"boolean as text", "updateNotifications", "true", false},
      {"timezone as a number", "timezone", 9, false},
      {"missing key", "followsDeviceTimezone", nullptr, true},
      {"null member", "locale", nullptr, false},
      {"extra key", "fontSize", 14, false},
  };
  for (const auto& c : cases) {
    support::Json arg = good;
    if (c.remove)
      arg.erase(c.key);
    else
      arg[c.key] = c.value;
    EXPECT_FALSE(read_desktop_preferences(arg).ok()) << c.what;
  }

  // schemaVersion 2 is a well-formed record that validation refuses.
  support::Json v2 = good;
  v2["schemaVersion"] = 2;
  auto record = read_desktop_preferences(v2);
  ASSERT_TRUE(record.ok());
  EXPECT_EQ(validate_preferences(record.value()).error(), kPreferencesInvalid);
}

TEST_F(PreferencesFileTest, NoFileReadsAsNothingAndCreatesNothing) {
  auto got = get_app_preferences(config_dir());
  ASSERT_TRUE(got.ok());
  EXPECT_FALSE(got.value().has_value());
  EXPECT_FALSE(fs::exists(root_ / "config"));
}

TEST_F(PreferencesFileTest, SaveWritesThePrettyRecordAndReadsItBack) {
  ASSERT_TRUE(set_app_preferences(config_dir(), sample()).ok());
  EXPECT_EQ(slurp(file("settings.json")), kSampleFile);
  EXPECT_EQ(names_in(config_), std::vector<std::string>{"settings.json"});

  auto got = get_app_preferences(config_dir());
  ASSERT_TRUE(got.ok());
  ASSERT_TRUE(got.value().has_value());
  EXPECT_EQ(*got.value(), sample());
  EXPECT_EQ(support::write_json_compact(to_json(*got.value())).value(),
            R"({"schemaVersion":1,"locale":"ko","theme":"dark","colorTheme":"espresso","timezone":"Asia/Seoul",)"
            R"("followsDeviceTimezone":true,"automaticallyCheckUpdates":false,"updateNotifications":true})");

  // The same record again: the same bytes.
  ASSERT_TRUE(set_app_preferences(config_dir(), sample()).ok());
  EXPECT_EQ(slurp(file("settings.json")), kSampleFile);

  DesktopPreferences changed = sample("UTC");
  changed.theme = DesktopThemePreference::system;
  ASSERT_TRUE(set_app_preferences(config_dir(), changed).ok());
  EXPECT_EQ(*get_app_preferences(config_dir()).value(), changed);
}

TEST_F(PreferencesFileTest, RefusedArgumentWritesNothing) {
  DesktopPreferences v2 = sample();
  v2.schema_version = 2;
  EXPECT_EQ(set_app_preferences(config_dir(), v2).error(), kPreferencesInvalid);
  EXPECT_EQ(set_app_preferences(config_dir(), sample("Asia/Kolkata")).error(), kPreferencesInvalid);
  EXPECT_FALSE(fs::exists(root_ / "config"));
}

TEST_F(PreferencesFileTest, GuardReadNeverOverwritesAFileItCannotRead) {
  const struct {
    const char* what;
    std::string stored;
    std::string_view key;
  } cases[] = {
      {"schemaVersion 2", sample_file_with("\"schemaVersion\": 1", "\"schemaVersion\": 2"), kPreferencesInvalid},
      {"cut short", std::string(kSampleFile).substr(0, 60), kPreferencesInvalid},
      {"empty", "", kPreferencesInvalid},
      {"extra key", sample_file_with("\"locale\"", "\"fontSize\": 14,\n  \"locale\""), kPreferencesInvalid},
      {"repeated key", sample_file_with("\"locale\"", "\"locale\": \"en\",\n  \"locale\""), kPreferencesInvalid},
      {"byte-order mark", "\xEF\xBB\xBF" + std::string(kSampleFile), kPreferencesInvalid},
      {"text after the object", std::string(kSampleFile) + "\n{}", kPreferencesInvalid},
      {"unlisted time zone", sample_file_with("Asia/Seoul", "Asia/Kolkata"), kPreferencesInvalid},
      {"theme with a capital", sample_file_with("\"dark\"", "\"Dark\""), kPreferencesInvalid},
      {"not UTF-8", sample_file_with("Asia/Seoul", "Asia/Se\xFFoul"), kPreferencesUnavailable},
  };
  for (const auto& c : cases) {
    put(file("settings.json"), c.stored);
    auto got = get_app_preferences(config_dir());
    ASSERT_FALSE(got.ok()) << c.what;
    EXPECT_EQ(got.error(), c.key) << c.what;
    auto set = set_app_preferences(config_dir(), sample("UTC"));
    ASSERT_FALSE(set.ok()) << c.what;
    EXPECT_EQ(set.error(), c.key) << c.what;
    EXPECT_EQ(slurp(file("settings.json")), c.stored) << c.what;
    EXPECT_EQ(names_in(config_), std::vector<std::string>{"settings.json"}) << c.what;
  }

  // Trailing white space is allowed, and such a file may be replaced.
  put(file("settings.json"), std::string(kSampleFile) + " \r\n\t");
  EXPECT_TRUE(get_app_preferences(config_dir()).ok());
  EXPECT_TRUE(set_app_preferences(config_dir(), sample("UTC")).ok());
}

TEST_F(PreferencesFileTest, FolderAtThePathOrUnknownConfigDirIsUnavailable) {
  fs::create_directories(file("settings.json"));
  EXPECT_EQ(get_app_preferences(config_dir()).error(), kPreferencesUnavailable);
  EXPECT_EQ(set_app_preferences(config_dir(), sample()).error(), kPreferencesUnavailable);
  EXPECT_EQ(names_in(config_), std::vector<std::string>{"settings.json"});

  EXPECT_EQ(get_app_preferences(no_config_dir()).error(), kPreferencesUnavailable);
  EXPECT_EQ(set_app_preferences(no_config_dir(), sample()).error(), kPreferencesUnavailable);
}

TEST_F(PreferencesFileTest, FailedWriteKeepsTheOldFile) {
  ASSERT_TRUE(set_app_preferences(config_dir(), sample()).ok());
  support::AtomicWriteSteps failing;
  failing.write_and_sync = [](int, std::string_view) { return false; };
  EXPECT_EQ(set_app_preferences(config_dir(), sample("UTC"), failing).error(), kPreferencesUnavailable);
  EXPECT_EQ(slurp(file("settings.json")), kSampleFile);
  EXPECT_EQ(names_in(config_), std::vector<std::string>{"settings.json"});
}
