// Reading a call's arguments by the table's types, with the shell's
// argument text naming the command and the key.
#include <gtest/gtest.h>

#include "commands/arguments.hpp"
#include "commands/router.hpp"

namespace {

using namespace zadodad::commands;
using zadodad::support::Json;

// Checks read_arguments against the command table. Each case names a command and its JSON
// arguments, then expects either success or an exact refusal of the form "invalid args `key` for
// command `name`: reason". Record-typed arguments go through the readers from landed_bodies(), and
// those readers' own error texts are passed on unchanged. When a record type has no reader, its
// value only has to be an object. The last tests read parsed arguments back through value, text,
// optional_text and take.
struct Case {
  const char* what;
  const char* command;
  Json args;
  // Empty: the arguments read; otherwise the whole refusal text.
  std::string refusal;
};

// A well-formed UUID for the cases that must be accepted.
const std::string kUuid = "6f1c2a9e-3b4d-4e5f-8a6b-7c8d9e0f1a2b";

TEST(CommandArguments, RefuseWithTheCommandAndTheKey) {
  // Maps record type names to their readers; the preferences and installer-cleanup cases depend on
  // this map.
  const RecordReaders records = landed_bodies().records();
  // A complete preferences record that set_app_preferences accepts. The two variants below each
  // break it in one place: one adds an undefined key, the other uses a theme outside the allowed
  // values.
  Json preferences = {{"schemaVersion", 1},
                      {"locale", "en"},
                      {"theme", "system"},
                      {"colorTheme", "paper"},
                      {"timezone", "UTC"},
                      {"followsDeviceTimezone", true},
                      {"automaticallyCheckUpdates", true},
                      {"updateNotifications", true}};
  Json extra_key = preferences;
  extra_key["fontSize"] = 12;
  Json sepia = preferences;
  sepia["theme"] = "sepia";
  // occurrence must be a JSON integer from 0 to 255, so 256, -1, 1.5 and the text "2" all get the
  // same refusal. Enumerations match case-sensitively. A list reports the zero-based index of its
  // bad element, so "everything" at index 1 is reported as element 1. The payload takes any value,
  // including null, but must be present, and keys a command does not define are ignored.
  const std::vector<Case> cases = {
      {"all present", "fetch_zadodad_ad", {{"slot", "zadodadArchive"}, {"occurrence", 2}, {"locale", "ko"}}, ""},
      {"missing required key",
       "fetch_zadodad_ad",
       {{"locale", "ko"}},
       "invalid args `slot` for command `fetch_zadodad_ad`: missing required key"},
      {"occurrence 256",
       "fetch_zadodad_ad",
       {{"slot", "zadodadArchive"}, {"occurrence", 256}, {"locale", "ko"}},
       "invalid args `occurrence` for command `fetch_zadodad_ad`: expected an integer from 0 to 255"},
      {"occurrence -1",
       "fetch_zadodad_ad",
       {{"slot", "zadodadArchive"}, {"occurrence", -1}, {"locale", "ko"}},
       "invalid args `occurrence` for command `fetch_zadodad_ad`: expected an integer from 0 to 255"},
      {"occurrence 1.5",
       "fetch_zadodad_ad",
       {{"slot", "zadodadArchive"}, {"occurrence", 1.5}, {"locale", "ko"}},
       "invalid args `occurrence` for command `fetch_zadodad_ad`: expected an integer from 0 to 255"},
      {"occurrence as text",
       "fetch_zadodad_ad",
       {{"slot", "zadodadArchive"}, {"occurrence", "2"}, {"locale", "ko"}},
       "invalid args `occurrence` for command `fetch_zadodad_ad`: expected an integer from 0 to 255"},
      {"an enumeration in another case",
       "fetch_zadodad_ad",
       {{"slot", "ZadodadArchive"}, {"locale", "ko"}},
       "invalid args `slot` for command `fetch_zadodad_ad`: unknown variant, expected one of `zadodadArchive`, "
       "`zadodadSearch`, `zadodadBookmarks`, `zadodadSync`"},
      {"a required text as null",
       "get_agreement_state",
       {{"locale", nullptr}},
       "invalid args `locale` for command `get_agreement_state`: expected a string, found null"},
      {"a required text as a number",
       "open_original",
       {{"url", 5}},
       "invalid args `url` for command `open_original`: expected a string, found number"},
      {"a text the body judges", "get_agreement_state", {{"locale", "xx"}}, ""},
      {"not a UUID",
       "open_zadodad_ad",
       {{"promotionId", "not-a-uuid"}},
       "invalid args `promotionId` for command `open_zadodad_ad`: expected a UUID (8-4-4-4-12 hexadecimal digits)"},
      {"a UUID", "open_zadodad_ad", {{"promotionId", kUuid}}, ""},
      {"an optional UUID as null",
       "track_zadodad_ad",
       {{"promotionId", kUuid}, {"deliveryId", nullptr}, {"event", "click"}},
       ""},
      {"a list element of an unknown value",
       "begin_provider_connect",
       {{"platform", "threads"}, {"capabilities", {"insights", "everything"}}},
       "invalid args `capabilities` for command `begin_provider_connect`: element 1: unknown variant, expected one of "
       "`discovery`, `insights`, `replies`"},
      {"a list that is not one",
       "begin_provider_connect",
       {{"platform", "threads"}, {"capabilities", "insights"}},
       "invalid args `capabilities` for command `begin_provider_connect`: expected a list, found string"},
      {"any payload, null included",
       "sidecar_request",
       {{"requestId", "r-12345678"}, {"operation", "archive.search"}, {"payload", nullptr}},
       ""},
      {"an absent payload",
       "sidecar_request",
       {{"requestId", "r-12345678"}, {"operation", "archive.search"}},
       "invalid args `payload` for command `sidecar_request`: missing required key"},
      {"a strict record", "set_app_preferences", {{"preferences", preferences}}, ""},
      {"a strict record with a key it does not define",
       "set_app_preferences",
       {{"preferences", extra_key}},
       "invalid args `preferences` for command `set_app_preferences`: unknown_key"},
      {"a strict record with an unknown enumeration value",
       "set_app_preferences",
       {{"preferences", sepia}},
       "invalid args `preferences` for command `set_app_preferences`: invalid_value at theme"},
      {"a record's own reader names the form it expects",
       "offer_installer_cleanup",
       {{"copy", Json::array()}},
       "invalid args `copy` for command `offer_installer_cleanup`: invalid length 0, expected struct "
       "InstallerCleanupCopy with 7 elements"},
      {"keys the command does not have are ignored", "get_app_state", {{"anything", 1}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CommandSpec* spec = command_table().find(c.command);
    ASSERT_NE(spec, nullptr);
    // The refusal has to match in full, so the command name and key are checked along with the
    // reason.
    auto read = read_arguments(command_table(), *spec, c.args, records);
    if (c.refusal.empty()) {
      EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error());
    } else {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error(), c.refusal);
    }
  }
  {
    // Without its reader the argument falls back to an object check that names the expected type,
    // so an empty array is refused as an array rather than by element count.
    SCOPED_TRACE("a record without its reader is an object");
    RecordReaders without = records;
    without.erase("InstallerCleanupCopy");
    const CommandSpec* spec = command_table().find("offer_installer_cleanup");
    ASSERT_NE(spec, nullptr);
    auto read = read_arguments(command_table(), *spec, Json{{"copy", Json::array()}}, without);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(),
              "invalid args `copy` for command `offer_installer_cleanup`: expected a InstallerCleanupCopy object, "
              "found array");
  }
}

TEST(CommandArguments, AbsentAndNullOptionalArgumentsReadAlike) {
  const CommandSpec* spec = command_table().find("fetch_zadodad_ad");
  ASSERT_NE(spec, nullptr);
  // An empty reader map is enough here, since this command's arguments read without one.
  auto absent = read_arguments(command_table(), *spec, {{"slot", "zadodadSync"}, {"locale", "ja"}}, {});
  auto null =
      read_arguments(command_table(), *spec, {{"slot", "zadodadSync"}, {"occurrence", nullptr}, {"locale", "ja"}}, {});
  ASSERT_TRUE(absent.ok());
  ASSERT_TRUE(null.ok());
  // A null optional argument and a missing one leave identical values. Both read back as null, and
  // optional_text returns nullopt for them.
  EXPECT_EQ(absent->values(), null->values());
  EXPECT_TRUE(absent->value("occurrence").is_null());
  EXPECT_EQ(absent->text("slot"), "zadodadSync");
  EXPECT_EQ(absent->optional_text("occurrence"), std::nullopt);
}

TEST(CommandArguments, TakeMovesTheValueOut) {
  const CommandSpec* spec = command_table().find("fetch_zadodad_ad");
  ASSERT_NE(spec, nullptr);
  auto args = read_arguments(command_table(), *spec, {{"slot", "zadodadSync"}, {"locale", "ja"}}, {});
  ASSERT_TRUE(args.ok());
  // take returns the value and leaves null in its place. An unknown key also gives null rather
  // than a failure.
  EXPECT_EQ(args->take("slot"), "zadodadSync");
  EXPECT_TRUE(args->value("slot").is_null());
  EXPECT_TRUE(args->take("no such key").is_null());
}

}  // namespace
