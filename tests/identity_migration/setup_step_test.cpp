// Set-up's first step with the real take-over: the data folder and then the
// configuration folder (only when it is another path), the database
// addressed in the returned folder, and a refusal ending the start with its
// text before anything else is made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "commands/headless_app.hpp"
#include "identity_migration/scratch.hpp"
#include "lib/app_config.hpp"
#include "lib/setup.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zadodad;
using namespace zadodad::identity_migration::testing;

// Text the stubbed sidecar step returns. A test that gets exactly this back from run_setup knows
// setup passed both folder take-overs and reached the step that addresses the database.
constexpr const char* kStopped = "stopped after the folders";

class SetupStepOne : public ScratchParent {
 protected:
  // SetUp runs before each test, so every test starts with empty migrations_ and database_ and the
  // environment variables pointing into its own scratch root.
  void SetUp() override {
    ScratchParent::SetUp();
    // With XDG_DATA_HOME and XDG_CONFIG_HOME inside root_, the tests expect the identity folders
    // at root_/data/<id> and root_/config/<id>, the paths data() and config() build.
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    services_ = lib::default_setup_services();
    // The real take-over is kept, so the wrapper only records each call as "current <- former" and
    // then does the real work. The tests compare the order of these entries.
    auto real = services_.migrate_directory;
    // Recording happens before the real call, so a take-over that is refused is still counted.
    services_.migrate_directory = [this, real](const fs::path& current, const fs::path& former) {
      migrations_.push_back(current.string() + " <- " + former.string());
      return real(current, former);
    };
    // The step after the folders: note where the database is addressed and
    // stop there.
    services_.create_sidecar = [this](
                                   const shell::AppHandle&,
                                   const fs::path& database) -> support::Result<sidecar::SidecarManager, std::string> {
      // The database path is recorded and the step fails with kStopped, so setup ends here and
      // nothing after the folders is created.
      database_ = database;
      return support::fail(std::string(kStopped));
    };
  }

  shell::Status run_setup() {
    shell::AppHandle app = zadodad::testing::headless_app(lib::build_app_config(lib::compiled_update_public_key()));
    return lib::run_setup(app, services_);
  }

  fs::path data(const std::string& id) const { return root_ / "data" / id; }
  fs::path config(const std::string& id) const { return root_ / "config" / id; }
  const std::string current_id = std::string(lib::kBundleIdentifier);
  const std::string former_id = std::string(lib::kFormerBundleIdentifier);

  lib::SetupServices services_;
  std::vector<std::string> migrations_;
  std::optional<fs::path> database_;
};

// Setup should take over the data folder first and then the configuration folder. The database
// should be addressed inside the current data folder with its rows intact, and the former folders
// should be left where they were.
TEST_F(SetupStepOne, TakesOverTheDataFolderThenTheConfigurationFolder) {
  make_database(data(former_id) / "vaultnest.sqlite3", 12);
  write_bytes(config(former_id) / "default-folder.json", R"({"path":"/home/ana/Archive"})");

  EXPECT_EQ(run_setup(), std::string(kStopped));
  EXPECT_EQ(migrations_, (std::vector<std::string>{
                             data(current_id).string() + " <- " + data(former_id).string(),
                             config(current_id).string() + " <- " + config(former_id).string(),
                         }));
  ASSERT_TRUE(database_.has_value());
  // The expected path starts from the canonical data root, so the returned folder is expected in
  // resolved form, not as built from XDG_DATA_HOME.
  EXPECT_EQ(*database_, fs::canonical(root_ / "data") / current_id / "vaultnest.sqlite3");
  EXPECT_EQ(count_rows(*database_), 12);
  EXPECT_EQ(read_bytes(config(current_id) / "default-folder.json"), R"({"path":"/home/ana/Archive"})");
  // The former identity's files still exist after the take-over, so it copies rather than moves
  // them.
  EXPECT_TRUE(fs::exists(data(former_id) / "vaultnest.sqlite3"));
  EXPECT_TRUE(fs::exists(config(former_id) / "default-folder.json"));
}

// When both variables name the same folder, only one take-over runs, and the configuration file
// comes across with the data.
TEST_F(SetupStepOne, OneDataAndConfigurationPathIsTakenOverOnce) {
  setenv("XDG_CONFIG_HOME", (root_ / "data").c_str(), 1);
  make_database(data(former_id) / "vaultnest.sqlite3", 3);
  write_bytes(data(former_id) / "default-folder.json", R"({"path":null})");
  EXPECT_EQ(run_setup(), std::string(kStopped));
  EXPECT_EQ(migrations_.size(), 1u);
  EXPECT_EQ(count_rows(data(current_id) / "vaultnest.sqlite3"), 3);
  EXPECT_EQ(read_bytes(data(current_id) / "default-folder.json"), R"({"path":null})");
}

// A lock file in either parent must end setup with the refusal text, and the database step must
// not run. With the lock in the config parent, the data take-over (first call) has already been
// recorded before the refused second one, which is why that case expects 2.
TEST_F(SetupStepOne, ARefusalEndsTheStartWithItsTextBeforeTheBridge) {
  struct Case {
    std::string name;
    fs::path lock_parent;
    size_t migrations;
  };
  const std::vector<Case> cases = {
      {"in the data folder's parent", root_ / "data", 1},
      {"in the configuration folder's parent", root_ / "config", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case rebuilds both roots and clears what the wrappers recorded, so the first case's
    // lock and folders cannot affect the second.
    fs::remove_all(root_ / "data");
    fs::remove_all(root_ / "config");
    migrations_.clear();
    database_.reset();
    fs::create_directories(data(former_id));
    fs::create_directories(config(former_id));
    // An empty lock file at the parent of the identity folders, with the same name as
    // ScratchParent's lock_file().
    write_bytes(c.lock_parent / ".zadodad-identity-migration.lock", "");

    // The refusal text names the lock by its canonical path, so the expectation resolves the
    // parent the same way.
    const fs::path lock = fs::canonical(c.lock_parent) / ".zadodad-identity-migration.lock";
    EXPECT_EQ(run_setup(),
              "An identity migration lock is present at \"" + lock.string() + "\"; preserving it and failing closed");
    EXPECT_EQ(migrations_.size(), c.migrations);
    EXPECT_FALSE(database_.has_value()) << "nothing after the folders ran";
    // The refusal leaves the lock in place.
    EXPECT_TRUE(fs::exists(lock));
  }
}

}  // namespace
