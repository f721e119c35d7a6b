// Prints how long the first start takes to copy a large former archive: a
// generated WAL database (256 MiB unless a size in MiB is given) migrated with
// a pause after every step, with a pause only after busy steps (what the
// application does), and by the sqlite3 shell's ".backup" as the baseline;
// one run of each. Figures only: no target.
//
//   build-bench/bench/identity_migration/bench_identity_migration [MiB]

#include "common/report.hpp"
#include "identity_migration/identity_migration.hpp"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace zadodad::identity_migration;
using Clock = std::chrono::steady_clock;

namespace {

bool exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  std::fprintf(stderr, "bench: %s: %s\n", sql, message != nullptr ? message : "");
  sqlite3_free(message);
  return false;
}

// An archive-like WAL database of about `mebibytes` MiB: rows of 1 KiB text
// with an index, written in transactions of 4,096 rows.
bool generate(const fs::path& path, int mebibytes) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  bool ok = exec(db, "PRAGMA journal_mode=WAL") && exec(db, "PRAGMA synchronous=OFF") &&
            exec(db, "CREATE TABLE posts(id INTEGER PRIMARY KEY, account TEXT, body TEXT)") &&
            exec(db, "CREATE INDEX posts_account ON posts(account)");
  const long long rows = static_cast<long long>(mebibytes) * 1024 * 1024 / 1045;
  for (long long first = 1; ok && first <= rows; first += 4096) {
    std::string sql = "WITH RECURSIVE n(i) AS (SELECT " + std::to_string(first) +
                      " UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(std::min(rows, first + 4095)) +
                      ") INSERT INTO posts SELECT i, 'account-' || (i % 7), hex(randomblob(500)) FROM n";
    ok = exec(db, "BEGIN") && exec(db, sql.c_str()) && exec(db, "COMMIT");
  }
  sqlite3_close(db);
  return ok;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One migration into a fresh current folder; seconds, or a negative value.
double migrate(const fs::path& parent, bool pause_after_every_step) {
  fs::remove_all(parent / "com.dirozuvo.zadodad.app");
  MigrationHooks hooks;
  hooks.pause_after_every_step = pause_after_every_step;
  const auto start = Clock::now();
  auto result =
      ensure_zadodad_identity_data_dir(parent / "com.dirozuvo.zadodad.app", parent / "com.dirozuvo.vaultnest", hooks);
  const double elapsed = seconds_since(start);
  if (!result.ok()) {
    std::fprintf(stderr, "bench: migration failed: %s\n", result.error().text().c_str());
    return -1;
  }
  return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  const int mebibytes = argc > 1 ? std::atoi(argv[1]) : 256;
  if (mebibytes <= 0) {
    std::fprintf(stderr, "usage: %s [MiB]\n", argv[0]);
    return 2;
  }
  const fs::path root = fs::temp_directory_path() / ("zadodad-bench-identity-" + std::to_string(getpid()));
  const fs::path parent = root / "share";
  const fs::path legacy = parent / "com.dirozuvo.vaultnest";
  fs::create_directories(legacy);
  const fs::path database = legacy / std::string(kDatabaseFileName);

  zadodad::bench::Report report("bench_identity_migration",
                                "one run of each over a generated " + std::to_string(mebibytes) + " MiB WAL archive",
                                "the sqlite3 shell's \".backup\" of the same archive");
  auto start = Clock::now();
  if (!generate(database, mebibytes)) return 1;
  const double size = static_cast<double>(fs::file_size(database)) / (1024.0 * 1024.0);
  std::printf("generated a WAL archive of %.1f MiB in %.2f s\n", size, seconds_since(start));

  const double busy_only = migrate(parent, false);
  const double every_step = migrate(parent, true);

  const fs::path shell_copy = root / "shell-backup.sqlite3";
  const std::string command = std::string(ZADODAD_BENCH_SQLITE3) + " -readonly '" + database.string() +
                              "' \".backup '" + shell_copy.string() + "'\"";
  start = Clock::now();
  const int shell_status = std::system(command.c_str());
  const double shell = seconds_since(start);

  fs::remove_all(root);
  if (busy_only < 0 || every_step < 0 || shell_status != 0) {
    report.failed("a migration or the baseline's copy");
    return report.finish();
  }
  std::printf("pause after every step of 64 pages: %8.2f s\n", every_step);
  std::printf("pause only after a busy step:       %8.2f s  (the application)\n", busy_only);
  std::printf("sqlite3 .backup (baseline):         %8.2f s\n", shell);
  return report.finish();
}
