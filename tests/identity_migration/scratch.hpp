#pragma once

// A scratch parent folder holding the current and the former identity's
// folders, and small helpers to fill them and to compare what is on disk.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "identity_migration/identity_migration.hpp"

namespace zadodad::identity_migration::testing {

namespace fs = std::filesystem;

inline std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_bytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Every entry under `root`, with its kind and, for files, its bytes: equal
// snapshots mean nothing was added, removed or changed.
inline std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  auto status = fs::symlink_status(root);
  if (!fs::exists(status)) return entries;
  if (fs::is_symlink(status)) return {{"", "link -> " + fs::read_symlink(root).string()}};
  if (!fs::is_directory(status)) return {{"", "file: " + read_bytes(root)}};
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string name = fs::relative(entry.path(), root).string();
    if (entry.is_symlink()) {
      entries[name] = "link -> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      entries[name] = "directory";
    } else {
      entries[name] = "file: " + read_bytes(entry.path());
    }
  }
  return entries;
}

// Runs SQL on a database, failing the test on an error.
inline void exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (message != nullptr ? message : "");
  sqlite3_free(message);
}

inline sqlite3* open_db(const fs::path& path) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK) << path;
  return db;
}

// A rollback-journal database with `rows` rows of 200 bytes each.
inline void make_database(const fs::path& path, int rows) {
  fs::create_directories(path.parent_path());
  sqlite3* db = open_db(path);
  exec(db, "CREATE TABLE posts(id INTEGER PRIMARY KEY, body TEXT NOT NULL)");
  exec(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
               ") INSERT INTO posts(id, body) SELECT i, printf('%200d', i) FROM n");
  sqlite3_close(db);
}

inline long long count_rows(const fs::path& path) {
  sqlite3* db = nullptr;
  long long count = -1;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM posts", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      count = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return count;
}

// A database whose table pages hold garbage past their headers: it opens,
// and its quick check reports the damage.
inline void make_corrupt_database(const fs::path& path) {
  make_database(path, 400);
  std::string bytes = read_bytes(path);
  const std::size_t page = 4096;
  const std::string garbage("\xFF\x13\x77\x00garb", 8);
  for (std::size_t at = 2 * page + 100; at + 8 < bytes.size() && at < 6 * page; at += 97) {
    bytes.replace(at, garbage.size(), garbage);
  }
  write_bytes(path, bytes);
}

class ScratchParent : public ::testing::Test {
 public:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("zadodad-identity-migration-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    parent_ = root_ / "share";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  fs::path current() const { return parent_ / "com.dirozuvo.zadodad.app"; }
  fs::path legacy() const { return parent_ / "com.dirozuvo.vaultnest"; }
  fs::path lock_file() const { return parent_ / ".zadodad-identity-migration.lock"; }
  fs::path staging() const { return parent_ / ".zadodad-identity-migration-staging"; }

  MigrationResult<fs::path> run(const MigrationHooks& hooks = {}) {
    return ensure_zadodad_identity_data_dir(current(), legacy(), hooks);
  }

  fs::path root_;
  fs::path parent_;
};

inline std::string describe(const MigrationResult<fs::path>& result) {
  return result.ok() ? "ok: " + result.value().string() : "error: " + result.error().text();
}

}  // namespace zadodad::identity_migration::testing
