// The database copy against real SQLite files: rows that sit only in the
// write-ahead log, a source another connection holds, a copy that fails its
// check, a copy that is not a database, and a run killed half-way, followed
// by the clean-up the README describes; a run killed just after publishing,
// whose lock the next start removes, and one still alive, whose lock stays.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "identity_migration/scratch.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zadodad::identity_migration;
using namespace zadodad::identity_migration::testing;
using Kind = IdentityMigrationErrorKind;

const std::string kCopiedDatabase = "vaultnest.sqlite3";

class DatabaseCopy : public ScratchParent {};

TEST_F(DatabaseCopy, RowsOnlyInTheWriteAheadLogAreCopiedAndTheSourceFilesStayByteIdentical) {
  const fs::path source = legacy() / kCopiedDatabase;
  make_database(source, 20);
  sqlite3* db = open_db(source);
  exec(db, "PRAGMA journal_mode=WAL");
  exec(db, "PRAGMA wal_autocheckpoint=0");
  exec(db, "INSERT INTO posts(id, body) VALUES (1001, 'only in the log'), (1002, 'this one too')");
  // Closing would otherwise move the log's pages into the database.
  ASSERT_EQ(sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr), SQLITE_OK);
  sqlite3_close(db);
  ASSERT_GT(fs::file_size(legacy() / (kCopiedDatabase + "-wal")), 0u);
  const std::string database_before = read_bytes(source);
  const std::string wal_before = read_bytes(legacy() / (kCopiedDatabase + "-wal"));

  auto result = run();
  ASSERT_TRUE(result.ok()) << describe(result);
  // The copy stands alone: it needs no log beside it.
  EXPECT_FALSE(fs::exists(current() / (kCopiedDatabase + "-wal")));
  EXPECT_EQ(count_rows(current() / kCopiedDatabase), 22);
  EXPECT_EQ(read_bytes(source), database_before);
  EXPECT_EQ(read_bytes(legacy() / (kCopiedDatabase + "-wal")), wal_before);
}

TEST_F(DatabaseCopy, ASourceHeldExclusivelyByAnotherConnectionIsWaitedFor) {
  const fs::path source = legacy() / kCopiedDatabase;
  make_database(source, 30);
  sqlite3* writer = open_db(source);
  exec(writer, "BEGIN EXCLUSIVE");
  exec(writer, "INSERT INTO posts(id, body) VALUES (5000, 'written while the copy waits')");
  std::atomic<bool> released{false};
  std::thread holder([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    released = true;
    exec(writer, "COMMIT");
  });

  auto result = run();
  holder.join();
  sqlite3_close(writer);
  ASSERT_TRUE(result.ok()) << describe(result);
  EXPECT_TRUE(released) << "the copy finished while the source was still held";
  EXPECT_EQ(count_rows(current() / kCopiedDatabase), 31);
}

TEST_F(DatabaseCopy, ACopyFailingItsCheckStaysInStagingAndNothingIsPublished) {
  make_corrupt_database(legacy() / kCopiedDatabase);
  const auto legacy_before = snapshot(legacy());
  auto result = run();
  ASSERT_FALSE(result.ok()) << describe(result);
  EXPECT_EQ(result.error().kind(), Kind::DatabaseIntegrityCheckFailed);
  EXPECT_EQ(result.error().text(), "The staged SQLite database failed its integrity check");
  ASSERT_TRUE(fs::exists(staging() / kCopiedDatabase)) << "the failed copy is kept";
  EXPECT_EQ(fs::file_size(staging() / kCopiedDatabase), fs::file_size(legacy() / kCopiedDatabase));
  EXPECT_FALSE(fs::exists(lock_file()));
  EXPECT_FALSE(fs::exists(current()));
  EXPECT_EQ(snapshot(legacy()), legacy_before);
}

TEST_F(DatabaseCopy, ASourceThatIsNotADatabaseIsASqliteError) {
  write_bytes(legacy() / kCopiedDatabase, std::string(8192, 'x'));
  auto result = run();
  ASSERT_FALSE(result.ok()) << describe(result);
  EXPECT_EQ(result.error().kind(), Kind::Sqlite);
  ASSERT_TRUE(result.error().sqlite_error().has_value());
  EXPECT_EQ(result.error().sqlite_error()->code & 0xFF, SQLITE_NOTADB);
  EXPECT_EQ(result.error().text(), "file is not a database");
  EXPECT_TRUE(fs::is_directory(staging()));
  EXPECT_FALSE(fs::exists(lock_file()));
  EXPECT_FALSE(fs::exists(current()));
}

TEST_F(DatabaseCopy, AProbeKilledMidCopyStopsLaterStartsUntilTheNamedItemsAreRemoved) {
  make_database(legacy() / kCopiedDatabase, 2000);  // well over one step of 64 pages
  write_bytes(legacy() / "default-folder.json", R"({"path":"/home/ana/Archive"})");
  const auto legacy_before = snapshot(legacy());

  pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // The probe: killed right after the first step of the copy.
    MigrationHooks hooks;
    hooks.after_backup_step = [](int remaining, int) {
      if (remaining > 0) ::kill(::getpid(), SIGKILL);
    };
    (void)run(hooks);
    ::_exit(3);  // reached only when the kill did not happen
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  EXPECT_TRUE(fs::exists(lock_file()));
  EXPECT_TRUE(fs::exists(staging() / kCopiedDatabase));

  auto locked = run();
  ASSERT_FALSE(locked.ok()) << describe(locked);
  EXPECT_EQ(locked.error().kind(), Kind::MigrationLockPresent);
  EXPECT_TRUE(fs::exists(lock_file()));

  // The README: check the former data, remove the named item, start again.
  EXPECT_EQ(snapshot(legacy()), legacy_before);
  ASSERT_TRUE(fs::remove(locked.error().path()));
  auto staged = run();
  ASSERT_FALSE(staged.ok()) << describe(staged);
  EXPECT_EQ(staged.error().kind(), Kind::IncompleteMigration);
  fs::remove_all(staged.error().path());

  auto migrated = run();
  ASSERT_TRUE(migrated.ok()) << describe(migrated);
  EXPECT_EQ(count_rows(current() / kCopiedDatabase), 2000);
  EXPECT_EQ(read_bytes(current() / "default-folder.json"), R"({"path":"/home/ana/Archive"})");
  EXPECT_EQ(snapshot(legacy()), legacy_before);
}

// A probe killed once the current folder is there, before it removed its
// lock: the next start finds the published folder whole and takes the lock
// away, so that it cannot stop a start later (after the current folder is
// removed, say).
TEST_F(DatabaseCopy, AProbeKilledJustAfterPublishingLeavesALockTheNextStartRemoves) {
  make_database(legacy() / kCopiedDatabase, 300);
  write_bytes(legacy() / "default-folder.json", R"({"path":null})");
  const auto legacy_before = snapshot(legacy());

  pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    MigrationHooks hooks;
    hooks.after_publish = [] { ::kill(::getpid(), SIGKILL); };
    (void)run(hooks);
    ::_exit(3);  // reached only when the kill did not happen
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  ASSERT_TRUE(fs::is_directory(current()));
  ASSERT_TRUE(fs::exists(lock_file()));

  auto started = run();
  ASSERT_TRUE(started.ok()) << describe(started);
  EXPECT_EQ(started.value(), fs::canonical(current()));
  EXPECT_FALSE(fs::exists(fs::symlink_status(lock_file())));
  EXPECT_FALSE(fs::exists(fs::symlink_status(staging())));
  EXPECT_EQ(count_rows(current() / kCopiedDatabase), 300);
  EXPECT_EQ(snapshot(legacy()), legacy_before);
}

// A start beside a current folder removes only a lock file it can tell is
// abandoned: the whole marker, held by no process. The lock of a run still
// alive (here paused just after publishing), and a file it cannot read as a
// whole marker, stay.
TEST_F(DatabaseCopy, OnlyAnAbandonedWholeLockIsRemovedBesideTheCurrentFolder) {
  struct Case {
    const char* name;
    std::string content;
    bool held;
    bool removed;
  };
  const std::vector<Case> cases = {
      {"whole, held by no process", std::string(kLockFileContent), false, true},
      {"whole, held by a live process", std::string(kLockFileContent), true, false},
      {"empty, as just made", "", false, false},
      {"another content", "another run's lock", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(parent_);
    fs::create_directories(current());
    write_bytes(lock_file(), c.content);
    // Another open file description holds the advisory lock, as a live run's does.
    zadodad::support::UniqueFd holder;
    if (c.held) {
      holder = zadodad::support::UniqueFd(::open(lock_file().c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);
    }
    auto started = run();
    ASSERT_TRUE(started.ok()) << describe(started);
    EXPECT_EQ(fs::exists(lock_file()), !c.removed);
    if (!c.removed) EXPECT_EQ(read_bytes(lock_file()), c.content);
  }
}

// A live run, paused once its current folder is there: a start meanwhile
// keeps the run's lock, which the run removes itself when it ends.
TEST_F(DatabaseCopy, ALiveRunsLockStaysUntilTheRunEnds) {
  make_database(legacy() / kCopiedDatabase, 50);
  int published[2];
  int resume[2];
  ASSERT_EQ(::pipe(published), 0);
  ASSERT_EQ(::pipe(resume), 0);
  pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    ::close(published[0]);
    ::close(resume[1]);
    MigrationHooks hooks;
    hooks.after_publish = [&] {
      char byte = 'p';
      if (::write(published[1], &byte, 1) != 1) ::_exit(4);
      if (::read(resume[0], &byte, 1) != 1) ::_exit(5);
    };
    ::_exit(run(hooks).ok() ? 0 : 6);
  }
  ::close(published[1]);
  ::close(resume[0]);
  char byte = 0;
  ASSERT_EQ(::read(published[0], &byte, 1), 1) << "the run never published";

  auto started = run();
  EXPECT_TRUE(started.ok()) << describe(started);
  EXPECT_EQ(read_bytes(lock_file()), kLockFileContent) << "the live run's lock stays";

  ASSERT_EQ(::write(resume[1], "r", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_FALSE(fs::exists(lock_file()));
  EXPECT_EQ(count_rows(current() / kCopiedDatabase), 50);
  ::close(published[0]);
  ::close(resume[1]);
}

}  // namespace
