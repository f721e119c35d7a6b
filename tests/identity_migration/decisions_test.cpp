// The take-over of the former identity's folder, as tables: path checks, the
// four decisions, the checks when both folders exist, symbolic links and
// other odd entries, what an earlier run left behind, and the one-line texts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "identity_migration/scratch.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zadodad::identity_migration;
using namespace zadodad::identity_migration::testing;
using Kind = IdentityMigrationErrorKind;

// The two data files the take-over knows by name. Error variants that name a file use one of
// these; the SQLite side files ("-wal", "-journal") are reported under the database's name, as the
// odd-entry rows below show.
const std::string kDatabase = "vaultnest.sqlite3";
const std::string kDefaultFolder = "default-folder.json";

// ------------------------------------------------------------ texts

TEST(IdentityMigrationText, EveryVariantDisplaysItsTextAndOnlyIoAndSqliteHaveASource) {
  // Pairs each constructed error with the exact one-line text it must display.
  struct Case {
    IdentityMigrationError error;
    std::string text;
  };
  // One row per factory use: simple kinds, the path-carrying lock, staging and hide errors, the
  // file-naming data-file errors, and the Io and Sqlite errors that carry their cause.
  const std::vector<Case> cases = {
      {IdentityMigrationError::simple(Kind::InvalidPaths),
       "Current and legacy data directories must be distinct absolute siblings"},
      {IdentityMigrationError::simple(Kind::InvalidParent), "The data directory parent is not a directory"},
      {IdentityMigrationError::simple(Kind::CurrentPathSymlink), "The current data path is a symbolic link"},
      {IdentityMigrationError::simple(Kind::CurrentPathNotDirectory), "The current data path is not a directory"},
      {IdentityMigrationError::simple(Kind::LegacyPathSymlink), "The legacy data path is a symbolic link"},
      {IdentityMigrationError::simple(Kind::LegacyPathNotDirectory), "The legacy data path is not a directory"},
      {IdentityMigrationError::lock_present("/d/.zadodad-identity-migration.lock"),
       "An identity migration lock is present at \"/d/.zadodad-identity-migration.lock\"; preserving it and failing "
       "closed"},
      {IdentityMigrationError::incomplete("/d/.zadodad-identity-migration-staging"),
       "An earlier migration left staging data at \"/d/.zadodad-identity-migration-staging\"; preserving it for "
       "recovery"},
      {IdentityMigrationError::would_hide("/d/new", "/d/old"),
       "Current data at \"/d/new\" would hide legacy data at \"/d/old\"; both are preserved"},
      {IdentityMigrationError::simple(Kind::DestinationAppeared),
       "The current data directory appeared before migration could publish"},
      {IdentityMigrationError::data_file(Kind::DataFileSymlink, kDefaultFolder),
       "The default-folder.json data file is a symbolic link"},
      {IdentityMigrationError::data_file(Kind::DataFileNotRegular, kDatabase),
       "The vaultnest.sqlite3 data file is not a regular file"},
      {IdentityMigrationError::data_file(Kind::OrphanedDatabaseSidecar, kDatabase),
       "A SQLite sidecar exists without its data database"},
      {IdentityMigrationError::simple(Kind::InvalidCurrentConfiguration), "The current default-folder.json is invalid"},
      {IdentityMigrationError::simple(Kind::DatabaseIntegrityCheckFailed),
       "The staged SQLite database failed its integrity check"},
      {IdentityMigrationError::simple(Kind::InvalidStagingPath), "The migration staging path is not a real directory"},
      {IdentityMigrationError::io(std::make_error_code(std::errc::permission_denied)), "Permission denied"},
      {IdentityMigrationError::sqlite(SqliteFailure{SQLITE_NOTADB, "file is not a database"}),
       "file is not a database"},
  };
  // Pins the table at 18 rows, so a row dropped or added by accident shows up here rather than
  // silently changing the coverage.
  ASSERT_EQ(cases.size(), 18u);
  // For every row the text must match exactly, and only an Io error may expose os_error and only a
  // Sqlite error sqlite_error. For example, the permission_denied row shows "Permission denied",
  // has an os_error and has no sqlite_error.
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.text(), c.text);
    EXPECT_EQ(c.error.os_error().has_value(), c.error.kind() == Kind::Io) << c.text;
    EXPECT_EQ(c.error.sqlite_error().has_value(), c.error.kind() == Kind::Sqlite) << c.text;
  }
}

TEST(IdentityMigrationText, QuotedPathsEscapeQuotesBackslashesControlsAndBytesThatAreNotUtf8) {
  // Each row maps a raw path to its quoted form. Double quotes and backslashes get a backslash.
  // Control bytes become \xHH in upper-case hex, and so do bytes that are not valid UTF-8. Valid
  // non-control UTF-8 passes unchanged. So "\n" becomes \x0A, the two-byte C1 control U+0085
  // becomes \xC2\x85, and ED A0 80 (a UTF-16 surrogate, never valid UTF-8) is escaped byte by
  // byte.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/home/ana/.local/share", R"("/home/ana/.local/share")"},
      {"/a \"b\"/c", R"("/a \"b\"/c")"},
      {"/a\\b", R"("/a\\b")"},
      {"/line\nfeed\r\ttab", R"("/line\x0Afeed\x0D\x09tab")"},
      {"/del\x7f", R"("/del\x7F")"},
      {"/caf\xC3\xA9/\xE2\x82\xAC", "\"/caf\xC3\xA9/\xE2\x82\xAC\""},  // é and € stay as they are
      {"/next\xC2\x85line", R"("/next\xC2\x85line")"},                 // U+0085, a control
      {"/bad\xFF\xC3(", R"("/bad\xFF\xC3(")"},                         // not UTF-8
      {"/surrogate\xED\xA0\x80", R"("/surrogate\xED\xA0\x80")"},
  };
  // quote_path also adds the surrounding double quotes; every row is checked on its own.
  for (const auto& [path, quoted] : cases) EXPECT_EQ(quote_path(path), quoted);
}

// ------------------------------------------------------------ path checks

class PathChecks : public ScratchParent {};

// Every row must be refused with InvalidPaths. The rows are: a relative path on either side,
// different parents, the same path (also when spelled with "//" and "./"), the filesystem root, a
// last component of "..", and an empty path.
TEST_F(PathChecks, ThePathsMustBeDistinctAbsoluteSiblings) {
  // other_parent is never created, so that row must be rejected by comparing the paths alone.
  const fs::path other_parent = root_ / "elsewhere";
  struct Case {
    std::string name;
    fs::path current;
    fs::path legacy;
  };
  const std::vector<Case> cases = {
      {"relative current", "share/com.dirozuvo.zadodad.app", legacy()},
      {"relative legacy", current(), "com.dirozuvo.vaultnest"},
      {"legacy in another parent", current(), other_parent / "com.dirozuvo.vaultnest"},
      {"the same path", current(), current()},
      {"the same path spelled twice", current(), parent_.string() + "//./com.dirozuvo.zadodad.app"},
      {"the root", "/", legacy()},
      {"a last component that climbs", parent_ / "..", legacy()},
      {"empty", "", legacy()},
  };
  for (const auto& c : cases) {
    // The entry point is called directly so that each row's exact pair of paths is what gets
    // checked.
    auto result = ensure_zadodad_identity_data_dir(c.current, c.legacy);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error().kind(), Kind::InvalidPaths) << c.name;
  }
  // parent_ is still absent after every refusal, so the path checks happen before any directory is
  // made.
  EXPECT_FALSE(fs::exists(parent_)) << "refused before anything is created";
  EXPECT_FALSE(fs::exists(other_parent));
}

TEST_F(PathChecks, ParentsAreComparedByComponentsAndAddressedCanonically) {
  // The parent reached through a link and spelled with extra separators.
  fs::create_directories(root_ / "real");
  // The link points at real, so the returned canonical path must pass through real and not through
  // link.
  fs::create_directory_symlink(root_ / "real", root_ / "link");
  // The parent is spelled with a doubled separator, a "." component and a trailing slash. The
  // legacy path spells the same parent plainly, so the parents must match component by component
  // after normalising.
  const std::string spelled = root_.string() + "/link//share/./";
  auto result = ensure_zadodad_identity_data_dir(spelled + "com.dirozuvo.zadodad.app",
                                                 root_.string() + "/link/share/com.dirozuvo.vaultnest");
  // share does not exist yet; success means the missing parent was created through the link, and
  // the current folder inside it.
  ASSERT_TRUE(result.ok()) << describe(result);
  EXPECT_EQ(result.value(), fs::canonical(root_) / "real" / "share" / "com.dirozuvo.zadodad.app");
  EXPECT_TRUE(fs::is_directory(result.value()));
}

// root_/file is a regular file, so creating a folder beneath it fails in the OS. The error must be
// Io, carry that error code, and display exactly its message.
TEST_F(PathChecks, AParentThatCannotBeMadeIsAnIoError) {
  write_bytes(root_ / "file", "not a folder");
  auto result = ensure_zadodad_identity_data_dir(root_ / "file" / "com.dirozuvo.zadodad.app",
                                                 root_ / "file" / "com.dirozuvo.vaultnest");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), Kind::Io);
  ASSERT_TRUE(result.error().os_error().has_value());
  EXPECT_EQ(result.error().text(), result.error().os_error()->message());
}

// ------------------------------------------------------------ the four decisions

class Decisions : public ScratchParent {};

// Each row arranges the folders, runs the take-over, applies the checks common to every decision,
// and then the row's own check.
TEST_F(Decisions, EachCombinationOfFoldersIsKeptCreatedOrMigrated) {
  struct Case {
    std::string name;
    std::function<void(Decisions&)> arrange;
    std::function<void(Decisions&)> check;
  };
  const std::vector<Case> cases = {
      {"current only: returned without looking inside, a corrupt database too",
       [](Decisions& t) {
         make_corrupt_database(t.current() / kDatabase);
         write_bytes(t.current() / kDefaultFolder, "[not even json");
         // A corrupt database beside an empty "-wal" would fail any inspection, so this row
         // passing shows the current folder is returned unopened.
         write_bytes(t.current() / (kDatabase + "-wal"), "");
       },
       nullptr},
      {"both: kept when the current folder hides nothing",
       [](Decisions& t) {
         // The current folder holds both known files, so no legacy file would be hidden. The
         // current folder is kept with its 3 rows, not the legacy folder's 5.
         make_database(t.current() / kDatabase, 3);
         write_bytes(t.current() / kDefaultFolder, R"({"path":"/home/ana/Archive"})");
         make_database(t.legacy() / kDatabase, 5);
         write_bytes(t.legacy() / kDefaultFolder, R"({"path":"/home/ana/Old"})");
       },
       [](Decisions& t) { EXPECT_EQ(count_rows(t.current() / kDatabase), 3); }},
      {"neither: an empty current folder, owner only", [](Decisions&) {},
       [](Decisions& t) {
         EXPECT_TRUE(fs::is_empty(t.current()));
         // Zero-initialised so that a failed stat leaves no garbage in st_mode.
         struct stat info {};
         ASSERT_EQ(::stat(t.current().c_str(), &info), 0);
         // 0777 masks off the file-type bits, leaving only the permission bits, which must be
         // exactly owner read, write and search.
         EXPECT_EQ(info.st_mode & 0777, 0700u);
       }},
      {"legacy only: its database and default folder are copied",
       [](Decisions& t) {
         make_database(t.legacy() / kDatabase, 50);
         write_bytes(t.legacy() / kDefaultFolder, R"({"path":"/home/ana/Archive"})");
         // notes.txt is not a known file: it stays in the legacy folder and is not copied.
         write_bytes(t.legacy() / "notes.txt", "not a known file");
       },
       [](Decisions& t) {
         EXPECT_EQ(count_rows(t.current() / kDatabase), 50);
         EXPECT_EQ(read_bytes(t.current() / kDefaultFolder), R"({"path":"/home/ana/Archive"})");
         EXPECT_FALSE(fs::exists(t.current() / "notes.txt")) << "only the known files move";
       }},
      {"legacy only, holding neither known file: an empty current folder",
       [](Decisions& t) { write_bytes(t.legacy() / "notes.txt", "kept where it is"); },
       [](Decisions& t) { EXPECT_TRUE(fs::is_empty(t.current())); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from an empty parent_ so that earlier rows leave nothing behind.
    fs::remove_all(parent_);
    fs::create_directories(parent_);
    c.arrange(*this);
    // Recorded before the run, because every decision ends with a current folder. Only a folder
    // that already existed is compared by snapshot.
    const bool had_current = fs::exists(current());
    const auto current_before = snapshot(current());
    const auto legacy_before = snapshot(legacy());

    auto result = run();
    ASSERT_TRUE(result.ok()) << describe(result);
    // The returned path is canonical, under the canonical parent, whatever the decision.
    EXPECT_EQ(result.value(), fs::canonical(parent_) / "com.dirozuvo.zadodad.app");
    EXPECT_TRUE(fs::is_directory(current()));
    if (had_current) {
      EXPECT_EQ(snapshot(current()), current_before);
    }
    // The legacy folder is compared byte for byte. Lock and staging must be gone after every
    // successful decision.
    EXPECT_EQ(snapshot(legacy()), legacy_before) << "the former folder is only read";
    EXPECT_FALSE(fs::exists(lock_file()));
    EXPECT_FALSE(fs::exists(staging()));
    // Rows with a null check rely on the common checks alone.
    if (c.check) c.check(*this);
  }
}

// lstat reports a link's own mode, not its target's. Masking with 07777 keeps the set-id and
// sticky bits, so a copy carrying any of them would fail a 0600 comparison.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// The copies are the owner's to read and write and no one else's, whatever
// the former files' modes and the file-creation mask: never readable by
// others, and never read-only, which the worker could not open.
TEST_F(Decisions, CopiesAreTheOwnersToReadAndWriteAlone) {
  struct Case {
    mode_t former;
    mode_t copied;
  };
  // Each former mode from 0400 to 0700 must end up as 0600: 0400 gains owner write, and 0644, 0640
  // and 0666 lose group and other access.
  const Case cases[] = {{0600, 0600}, {0644, 0600}, {0640, 0600}, {0666, 0600}, {0400, 0600}, {0700, 0600}};
  // Nothing narrows what the migration asks for.
  const mode_t saved_mask = ::umask(0);
  // Every mode is tried with a rollback-journal database and again in write-ahead-log mode.
  for (const bool write_ahead_log : {false, true}) {
    for (const auto& c : cases) {
      // A write-ahead-log database is read through its shared-memory file,
      // which an owner without write permission cannot open.
      if (write_ahead_log && (c.former & 0200) == 0) continue;
      SCOPED_TRACE(std::to_string(c.former) + (write_ahead_log ? " with a write-ahead log" : ""));
      fs::remove_all(parent_);
      make_database(legacy() / kDatabase, 20);
      if (write_ahead_log) {
        sqlite3* db = open_db(legacy() / kDatabase);
        // WAL mode is recorded in the database file itself, so it persists after the connection
        // closes.
        exec(db, "PRAGMA journal_mode=WAL");
        sqlite3_close(db);
      }
      write_bytes(legacy() / kDefaultFolder, R"({"path":null})");
      // chmod after creation makes the former mode exact, whatever the mask did at creation.
      ASSERT_EQ(::chmod((legacy() / kDatabase).c_str(), c.former), 0);
      ASSERT_EQ(::chmod((legacy() / kDefaultFolder).c_str(), c.former), 0);

      auto result = run();
      ASSERT_TRUE(result.ok()) << describe(result);
      EXPECT_EQ(count_rows(current() / kDatabase), 20);
      EXPECT_EQ(mode_of(current() / kDatabase), c.copied);
      EXPECT_EQ(mode_of(current() / kDefaultFolder), c.copied);
      // Every entry in the current folder is checked, not just the two known files, so any side
      // file the copy leaves must also be closed to group and others.
      for (const auto& entry : fs::directory_iterator(current())) {
        EXPECT_EQ(mode_of(entry.path()) & 0077, 0u) << entry.path();
      }
      // The take-over must not touch the former database's mode, not even to read it.
      EXPECT_EQ(mode_of(legacy() / kDatabase), c.former) << "the former files are only read";
    }
  }
  ::umask(saved_mask);
}

// ------------------------------------------------------------ coexistence

class Coexistence : public ScratchParent {};

TEST_F(Coexistence, TheCurrentFolderIsCheckedAndMayNotHideLegacyData) {
  struct Case {
    std::string name;
    std::function<void(Coexistence&)> arrange;
    // An empty expected kind means the run must succeed.
    std::optional<Kind> expected;  // none: returned
  };
  // Builds an arrange step that gives both folders a settings file, the current one with the given
  // content. Legacy's settings then has a counterpart and nothing is hidden, so the row's outcome
  // depends only on whether the current JSON is accepted.
  auto both_configurations = [](const std::string& current_json) {
    return [current_json](Coexistence& t) {
      write_bytes(t.current() / kDefaultFolder, current_json);
      write_bytes(t.legacy() / kDefaultFolder, R"({"path":"/old"})");
    };
  };
  const std::vector<Case> cases = {
      {"legacy database, none current",
       [](Coexistence& t) {
         // An empty current folder beside a legacy database: keeping it would hide that database.
         fs::create_directories(t.current());
         make_database(t.legacy() / kDatabase, 2);
       },
       Kind::CurrentDirectoryWouldHideLegacyData},
      {"legacy default folder, current database only",
       [](Coexistence& t) {
         // The current folder has a database but no settings, while the legacy folder has
         // settings, so the legacy settings would be hidden.
         make_database(t.current() / kDatabase, 2);
         write_bytes(t.legacy() / kDefaultFolder, R"({"path":"/old"})");
       },
       Kind::CurrentDirectoryWouldHideLegacyData},
      {"default-folder.json as an array", both_configurations("[]"), Kind::InvalidCurrentConfiguration},
      {"a number path", both_configurations(R"({"path":5})"), Kind::InvalidCurrentConfiguration},
      {"not JSON", both_configurations("{\"path\":"), Kind::InvalidCurrentConfiguration},
      {"a null path", both_configurations(R"({"path": null})"), std::nullopt},
      {"extra members", both_configurations(R"({"path":"/x","theme":[1,2],"other":{}})"), std::nullopt},
      {"no path member", both_configurations("{}"), std::nullopt},
      {"a current database failing its quick check, before the hide check",
       [](Coexistence& t) {
         // The corrupt current database also hides legacy settings. The integrity kind wins, so
         // the quick check runs before the hide check.
         make_corrupt_database(t.current() / kDatabase);
         write_bytes(t.legacy() / kDefaultFolder, R"({"path":"/old"})");
       },
       Kind::DatabaseIntegrityCheckFailed},
      {"an invalid current configuration, before the hide check",
       [](Coexistence& t) {
         // The invalid settings are reported ahead of the hidden legacy database, so configuration
         // validation also precedes the hide check.
         write_bytes(t.current() / kDefaultFolder, "[]");
         make_database(t.legacy() / kDatabase, 2);
       },
       Kind::InvalidCurrentConfiguration},
      {"a current file that is not a database",
       [](Coexistence& t) {
         // 8192 bytes of 'x' is not a SQLite file, and the empty legacy folder hides nothing. The
         // error is Sqlite rather than a failed integrity check.
         write_bytes(t.current() / kDatabase, std::string(8192, 'x'));
         fs::create_directories(t.legacy());
       },
       Kind::Sqlite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(parent_);
    fs::create_directories(parent_);
    c.arrange(*this);
    const auto current_before = snapshot(current());
    const auto legacy_before = snapshot(legacy());

    auto result = run();
    // A set expected kind means the run must fail with exactly that kind.
    if (c.expected) {
      ASSERT_FALSE(result.ok()) << describe(result);
      EXPECT_EQ(result.error().kind(), *c.expected) << result.error().text();
    } else {
      ASSERT_TRUE(result.ok()) << describe(result);
    }
    EXPECT_EQ(snapshot(legacy()), legacy_before);
    // A read-only quick check may leave SQLite's own side files; the known
    // files stay as they were.
    for (const auto& name : {kDatabase, kDefaultFolder}) {
      // The whole folder is not compared, because SQLite side files may appear. Instead, each
      // known file must exist afterwards exactly when it existed before, and then be
      // byte-identical.
      auto before = current_before.find(name);
      auto after = snapshot(current());
      EXPECT_EQ(before == current_before.end(), after.find(name) == after.end()) << name;
      if (before != current_before.end()) {
        EXPECT_EQ(after[name], before->second) << name;
      }
    }
    // No lock or staging remains in any of these rows, whether they pass or fail.
    EXPECT_FALSE(fs::exists(lock_file()));
    EXPECT_FALSE(fs::exists(staging()));
  }
}

// Both folders are named through the canonical parent and quoted with quote_path.
TEST_F(Coexistence, TheHideErrorNamesBothFoldersQuoted) {
  fs::create_directories(current());
  make_database(legacy() / kDatabase, 1);
  auto result = run();
  ASSERT_FALSE(result.ok());
  const fs::path canonical = fs::canonical(parent_);
  EXPECT_EQ(result.error().text(), "Current data at " + quote_path(canonical / "com.dirozuvo.zadodad.app") +
                                       " would hide legacy data at " +
                                       quote_path(canonical / "com.dirozuvo.vaultnest") + "; both are preserved");
  // The refusal copies nothing into the current folder.
  EXPECT_FALSE(fs::exists(current() / kDatabase)) << "nothing is copied";
}

// ------------------------------------------------------------ links and odd entries

class OddEntries : public ScratchParent {};

TEST_F(OddEntries, LinksAndEntriesOfTheWrongKindAreRefused) {
  struct Case {
    std::string name;
    std::function<void(OddEntries&)> arrange;
    Kind expected;
    // Empty for the path-level kinds, which name no data file.
    std::string file;  // the named data file, for the file variants
  };
  const std::vector<Case> cases = {
      {"current path links to a folder",
       [](OddEntries& t) {
         fs::create_directories(t.root_ / "target");
         fs::create_directories(t.parent_);
         // The current path itself is a link to a real folder, which is refused even though the
         // target is a directory.
         fs::create_directory_symlink(t.root_ / "target", t.current());
       },
       Kind::CurrentPathSymlink, ""},
      {"legacy path links to a folder, the current folder existing",
       [](OddEntries& t) {
         fs::create_directories(t.current());
         fs::create_directories(t.root_ / "target");
         // The legacy link is refused even with a real current folder present, so both paths are
         // checked whenever both exist.
         fs::create_directory_symlink(t.root_ / "target", t.legacy());
       },
       Kind::LegacyPathSymlink, ""},
      {"current path is a file", [](OddEntries& t) { write_bytes(t.current(), "x"); }, Kind::CurrentPathNotDirectory,
       ""},
      {"legacy path is a file", [](OddEntries& t) { write_bytes(t.legacy(), "x"); }, Kind::LegacyPathNotDirectory, ""},
      {"legacy default folder is a link",
       [](OddEntries& t) {
         write_bytes(t.root_ / "elsewhere.json", R"({"path":null})");
         fs::create_directories(t.legacy());
         // The settings link points at a valid file elsewhere; its being a link is enough to
         // refuse it.
         fs::create_symlink(t.root_ / "elsewhere.json", t.legacy() / kDefaultFolder);
       },
       Kind::DataFileSymlink, kDefaultFolder},
      {"legacy database is a link",
       [](OddEntries& t) {
         make_database(t.root_ / "elsewhere.sqlite3", 1);
         fs::create_directories(t.legacy());
         fs::create_symlink(t.root_ / "elsewhere.sqlite3", t.legacy() / kDatabase);
       },
       Kind::DataFileSymlink, kDatabase},
      {"legacy -wal is a link: named by its database",
       [](OddEntries& t) {
         make_database(t.legacy() / kDatabase, 1);
         write_bytes(t.root_ / "elsewhere-wal", "");
         // The link is the "-wal" side file, yet the error names the database it belongs to.
         fs::create_symlink(t.root_ / "elsewhere-wal", t.legacy() / (kDatabase + "-wal"));
       },
       Kind::DataFileSymlink, kDatabase},
      {"legacy database is a folder", [](OddEntries& t) { fs::create_directories(t.legacy() / kDatabase); },
       Kind::DataFileNotRegular, kDatabase},
      {"legacy -journal is a folder",
       [](OddEntries& t) {
         make_database(t.legacy() / kDatabase, 1);
         // A "-journal" that is a folder is reported as DataFileNotRegular under the database's
         // name.
         fs::create_directories(t.legacy() / (kDatabase + "-journal"));
       },
       Kind::DataFileNotRegular, kDatabase},
      {"a current data file that is a link, both existing",
       [](OddEntries& t) {
         write_bytes(t.root_ / "elsewhere.json", "{}");
         fs::create_directories(t.current());
         // Data files in the current folder are checked for links too, when both folders exist.
         fs::create_symlink(t.root_ / "elsewhere.json", t.current() / kDefaultFolder);
         fs::create_directories(t.legacy());
       },
       Kind::DataFileSymlink, kDefaultFolder},
      {"an orphaned -wal: no lock or staging made",
       [](OddEntries& t) { write_bytes(t.legacy() / (kDatabase + "-wal"), std::string(32, '\0')); },
       Kind::OrphanedDatabaseSidecar, kDatabase},
      {"an orphaned -journal", [](OddEntries& t) { write_bytes(t.legacy() / (kDatabase + "-journal"), ""); },
       Kind::OrphanedDatabaseSidecar, kDatabase},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(parent_);
    // target is removed along with parent_ so each row starts without an earlier row's link
    // target.
    fs::remove_all(root_ / "target");
    c.arrange(*this);
    const auto current_before = snapshot(current());
    const auto legacy_before = snapshot(legacy());
    auto result = run();
    ASSERT_FALSE(result.ok()) << describe(result);
    EXPECT_EQ(result.error().kind(), c.expected) << result.error().text();
    // The file is empty for the path-level kinds and names the data file for the rest.
    EXPECT_EQ(result.error().file(), c.file);
    if (c.expected == Kind::DataFileSymlink || c.expected == Kind::DataFileNotRegular) {
      // rfind with position 0 is a prefix test: the text must begin with the named file's
      // sentence.
      EXPECT_EQ(result.error().text().rfind("The " + c.file + " data file is ", 0), 0u) << result.error().text();
    }
    EXPECT_EQ(snapshot(current()), current_before);
    EXPECT_EQ(snapshot(legacy()), legacy_before);
    // symlink_status counts a dangling link as present. Neither a lock nor staging may exist in
    // any form, so each refusal happens before either is made.
    EXPECT_FALSE(fs::exists(fs::symlink_status(lock_file())));
    EXPECT_FALSE(fs::exists(fs::symlink_status(staging())));
  }
}

// ------------------------------------------------------------ what an earlier run left

class Leftovers : public ScratchParent {
 protected:
  // Every Leftovers test starts with a legacy folder of 10 rows and null-path settings, and no
  // current folder, so a run attempts a full migration.
  void SetUp() override {
    ScratchParent::SetUp();
    make_database(legacy() / kDatabase, 10);
    write_bytes(legacy() / kDefaultFolder, R"({"path":null})");
  }
};

TEST_F(Leftovers, ALockFromAnEarlierRunIsKeptAndNamed) {
  // The content is foreign to the take-over, and it must be kept byte for byte.
  write_bytes(lock_file(), "another run's lock");
  const auto legacy_before = snapshot(legacy());
  auto result = run();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), Kind::MigrationLockPresent);
  // The error carries the lock's canonical path, which the text then quotes.
  EXPECT_EQ(result.error().path(), fs::canonical(parent_) / ".zadodad-identity-migration.lock");
  EXPECT_EQ(result.error().text(), "An identity migration lock is present at " + quote_path(result.error().path()) +
                                       "; preserving it and failing closed");
  EXPECT_EQ(read_bytes(lock_file()), "another run's lock");
  EXPECT_FALSE(fs::exists(staging()));
  EXPECT_FALSE(fs::exists(current()));
  EXPECT_EQ(snapshot(legacy()), legacy_before);
}

TEST_F(Leftovers, StagingFromAnEarlierRunIsKeptAndTheLockRemoved) {
  // Staging with content and no lock: the run must fail as incomplete without touching the
  // leftover copy.
  write_bytes(staging() / kDatabase, "half a copy");
  const auto legacy_before = snapshot(legacy());
  auto result = run();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), Kind::IncompleteMigration);
  EXPECT_EQ(result.error().path(), fs::canonical(parent_) / ".zadodad-identity-migration-staging");
  EXPECT_EQ(result.error().text(), "An earlier migration left staging data at " + quote_path(result.error().path()) +
                                       "; preserving it for recovery");
  EXPECT_EQ(read_bytes(staging() / kDatabase), "half a copy");
  // No lock remains after this failure, while the leftover staging content stays unchanged.
  EXPECT_FALSE(fs::exists(lock_file()));
  EXPECT_FALSE(fs::exists(current()));
  EXPECT_EQ(snapshot(legacy()), legacy_before);
}

TEST_F(Leftovers, TheNewLockHoldsItsMarkerOwnerOnlyWhileTheCopyRuns) {
  std::string seen_content;
  unsigned seen_mode = 0;
  bool seen_staging = false;
  MigrationHooks hooks;
  hooks.after_backup_step = [&](int, int) {
    // Only the first step is recorded. The marker is not empty, so seen_content stays filled after
    // the first call.
    if (!seen_content.empty()) return;
    seen_content = read_bytes(lock_file());
    struct stat info {};
    // 0777 keeps only the permission bits, which must read 0600 while the copy runs.
    if (::stat(lock_file().c_str(), &info) == 0) seen_mode = info.st_mode & 0777;
    seen_staging = fs::is_directory(staging());
  };
  auto result = run(hooks);
  ASSERT_TRUE(result.ok()) << describe(result);
  // During the copy the lock holds its marker and staging exists; both are gone once the run
  // succeeds.
  EXPECT_EQ(seen_content, "zadodad-identity-migration-v1");
  EXPECT_EQ(seen_mode, 0600u);
  EXPECT_TRUE(seen_staging);
  EXPECT_FALSE(fs::exists(lock_file()));
  EXPECT_FALSE(fs::exists(staging()));
}

TEST_F(Leftovers, ACurrentFolderThatAppearsDuringTheCopyIsNeverReplaced) {
  // Another process makes the (empty) current folder while the copy runs:
  // seen by the check before publishing, or refused by the rename itself.
  for (bool at_rename : {false, true}) {
    SCOPED_TRACE(at_rename ? "at the rename" : "during the copy");
    // Each pass clears the current folder and staging left by the previous pass.
    fs::remove_all(current());
    fs::remove_all(staging());
    MigrationHooks hooks;
    // create_directories does nothing when the folder already exists, so calling it after every
    // backup step is harmless.
    auto appear = [&] { fs::create_directories(current()); };
    if (at_rename) {
      // Here the folder appears after the pre-publish check, so only the rename itself can refuse
      // it.
      hooks.before_publish = appear;
    } else {
      hooks.after_backup_step = [&](int, int) { appear(); };
    }
    auto result = run(hooks);
    ASSERT_FALSE(result.ok()) << describe(result);
    // Both timings report the same kind, and the empty folder made by the other process is left as
    // it is.
    EXPECT_EQ(result.error().kind(), Kind::DestinationAppeared);
    EXPECT_TRUE(fs::is_directory(current()));
    EXPECT_TRUE(fs::is_empty(current())) << "the other process's folder stays as it is";
    // Staging still holds all 10 copied rows, so the work is not lost.
    EXPECT_EQ(count_rows(staging() / kDatabase), 10) << "the copy is kept for recovery";
    EXPECT_FALSE(fs::exists(lock_file()));
  }
}

// ------------------------------------------------------------ one-line texts

TEST_F(Leftovers, APathWithALineFeedStaysOnOneLine) {
  // The parent's name holds a line feed and double quotes, both of which must be escaped in the
  // error text.
  fs::path odd_parent = root_ / "line\nfeed \"quoted\"";
  fs::create_directories(odd_parent);
  // An empty lock file still counts as present, so the run fails with a text that quotes this
  // path.
  write_bytes(odd_parent / ".zadodad-identity-migration.lock", "");
  fs::create_directories(odd_parent / "com.dirozuvo.vaultnest");
  auto result =
      ensure_zadodad_identity_data_dir(odd_parent / "com.dirozuvo.zadodad.app", odd_parent / "com.dirozuvo.vaultnest");
  ASSERT_FALSE(result.ok());
  const std::string text = result.error().text();
  // The line feed appears as \x0A and the quotes as \", so the text stays on one line.
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  EXPECT_NE(text.find(R"(line\x0Afeed \"quoted\"/.zadodad-identity-migration.lock")"), std::string::npos) << text;
}

}  // namespace
