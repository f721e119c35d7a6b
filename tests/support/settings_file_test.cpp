#include "support/settings_file.hpp"

#include "support/uuid.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace zadodad::support;
namespace fs = std::filesystem;

namespace {

const SettingsFileKeys kKeys{"settings.error.preferencesUnavailable", "settings.error.preferencesInvalid"};
constexpr const char* kName = "settings.json";

struct Prefs {
  std::uint32_t schema_version = 1;
  std::string theme;
  std::optional<std::string> locale;

  bool operator==(const Prefs&) const = default;
};

Result<Prefs, JsonError> read_prefs(const OrderedJson& v) {
  Prefs p;
  ObjectReader r(v);
  r.required("schemaVersion", p.schema_version).required("theme", p.theme).nullable("locale", p.locale);
  if (auto done = r.finish_strict(); !done.ok()) return fail(done.error());
  return p;
}

Result<void, std::string> validate_prefs(const Prefs& p) {
  if (p.schema_version != 1) return fail("settings.error.preferencesInvalid");
  if (p.theme != "light" && p.theme != "dark") return fail("settings.error.unknownTheme");
  return {};
}

OrderedJson to_json(const Prefs& p) {
  OrderedJson v = OrderedJson::object();
  v["schemaVersion"] = p.schema_version;
  v["theme"] = p.theme;
  v["locale"] = p.locale ? OrderedJson(*p.locale) : OrderedJson(nullptr);
  return v;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void put(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class SettingsFileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "zadodad-settings-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = templ;
    config_ = root_ / "config" / "app.id";
  }
  void TearDown() override { fs::remove_all(root_); }

  ConfigDirProvider provider() const {
    return [dir = config_] { return std::optional<fs::path>(dir); };
  }
  fs::path target() const { return config_ / kName; }
  Result<std::optional<Prefs>, std::string> read() const {
    return read_settings_file<Prefs>(provider(), kName, kKeys, read_prefs, validate_prefs);
  }

  fs::path root_;
  fs::path config_;
};

}  // namespace

TEST_F(SettingsFileTest, ReadClassification) {
  const std::string good = "{\n  \"schemaVersion\": 1,\n  \"theme\": \"dark\",\n  \"locale\": null\n}";
  struct Case {
    std::string what;
    std::optional<std::string> content;  // nullopt: nothing written
    std::optional<std::string> error;    // nullopt: read succeeds
  };
  const Case cases[] = {
      {"valid", good, std::nullopt},
      {"compact and surrounded by JSON whitespace",
       " \r\n\t{\"schemaVersion\":1,\"theme\":\"dark\",\"locale\":null}\n ", std::nullopt},
      {"not UTF-8", "{\"schemaVersion\":1,\"theme\":\"\xff\",\"locale\":null}", kKeys.unavailable},
      {"not UTF-8 outside a string", good + "\xc3", kKeys.unavailable},
      {"byte-order mark", "\xef\xbb\xbf" + good, kKeys.invalid},
      {"trailing text", good + "x", kKeys.invalid},
      {"second object", good + "{}", kKeys.invalid},
      {"duplicate key", R"({"schemaVersion":1,"theme":"dark","locale":null,"theme":"light"})", kKeys.invalid},
      {"unknown key", R"({"schemaVersion":1,"theme":"dark","locale":null,"extra":true})", kKeys.invalid},
      {"missing key", R"({"schemaVersion":1,"theme":"dark"})", kKeys.invalid},
      {"wrong type", R"({"schemaVersion":"1","theme":"dark","locale":null})", kKeys.invalid},
      {"fractional version", R"({"schemaVersion":1.0,"theme":"dark","locale":null})", kKeys.invalid},
      {"not an object", "[]", kKeys.invalid},
      {"empty file", "", kKeys.invalid},
      {"truncated", good.substr(0, good.size() - 1), kKeys.invalid},
      {"validator refuses", R"({"schemaVersion":1,"theme":"pink","locale":null})", "settings.error.unknownTheme"},
      {"validator refuses version", R"({"schemaVersion":2,"theme":"dark","locale":null})", kKeys.invalid},
  };
  for (const auto& c : cases) {
    fs::remove_all(config_);
    if (c.content) put(target(), *c.content);
    const auto r = read();
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.what;
      EXPECT_EQ(r.error(), *c.error) << c.what;
    } else {
      ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
      EXPECT_EQ(r.value(), (Prefs{1, "dark", std::nullopt})) << c.what;
    }
  }
}

TEST_F(SettingsFileTest, MissingFileOrFolderIsNoRecordAndCreatesNothing) {
  auto r = read();
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.value().has_value());
  EXPECT_FALSE(fs::exists(config_));
  EXPECT_FALSE(fs::exists(config_.parent_path()));

  // A dangling symbolic link is no file either.
  fs::create_directories(config_);
  fs::create_symlink(root_ / "nowhere", target());
  r = read();
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.value().has_value());
}

TEST_F(SettingsFileTest, UnreadablePathsAreUnavailable) {
  // A folder at the path.
  fs::create_directories(target());
  auto r = read();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kKeys.unavailable);

  // A FIFO at the path: refused at once, never waited on.
  fs::remove_all(target());
  ASSERT_EQ(::mkfifo(target().c_str(), 0600), 0);
  r = read();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kKeys.unavailable);

  // Opening fails for a reason other than a missing file (a symbolic link
  // that points at itself): unavailable, never "no record".
  fs::remove_all(target());
  fs::create_symlink(target(), target());
  r = read();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kKeys.unavailable);

  // No configuration folder could be found.
  const ConfigDirProvider none = [] { return std::optional<fs::path>(); };
  r = read_settings_file<Prefs>(none, kName, kKeys, read_prefs, validate_prefs);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kKeys.unavailable);
}

TEST_F(SettingsFileTest, ReadFileTextLimit) {
  put(target(), "12345");
  EXPECT_EQ(read_file_text(target(), 5).status, FileTextStatus::read);
  EXPECT_EQ(read_file_text(target(), 5).text, "12345");
  EXPECT_EQ(read_file_text(target(), 4).status, FileTextStatus::too_large);
  put(target(), "\xc3");
  EXPECT_EQ(read_file_text(target()).status, FileTextStatus::not_utf8);
  fs::remove(target());
  fs::create_directory(target());
  EXPECT_EQ(read_file_text(target()).status, FileTextStatus::not_regular);
}

TEST_F(SettingsFileTest, FirstWriteCreatesFoldersAndWritesPrettyText) {
  const mode_t old_mask = ::umask(022);
  const auto w = replace_settings_file(target(), kName, to_json(Prefs{1, "light", "de/AT \"x\""}), kKeys.unavailable);
  ::umask(old_mask);
  ASSERT_TRUE(w.ok()) << w.error();

  const std::string expected =
      "{\n  \"schemaVersion\": 1,\n  \"theme\": \"light\",\n  \"locale\": \"de/AT \\\"x\\\"\"\n}";
  EXPECT_EQ(slurp(target()), expected);
  EXPECT_EQ(names_in(config_), std::vector<std::string>{kName});  // no temporary file left

  struct stat st {};
  ASSERT_EQ(::stat(target().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);  // 0666 under the umask
  ASSERT_EQ(::stat(config_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);  // 0777 under the umask

  // Writing the same record again gives the same bytes; the next read sees it.
  ASSERT_TRUE(
      replace_settings_file(target(), kName, to_json(Prefs{1, "light", "de/AT \"x\""}), kKeys.unavailable).ok());
  EXPECT_EQ(slurp(target()), expected);
  EXPECT_EQ(read().value(), (Prefs{1, "light", "de/AT \"x\""}));
}

TEST_F(SettingsFileTest, TemporaryFileIsNamedAfterTheTargetAndCreatedExclusively) {
  std::string temp_name;
  AtomicWriteSteps steps;
  steps.write_and_sync = [&](int fd, std::string_view bytes) {
    char buf[4096];
    const auto link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    if (n > 0) temp_name = fs::path(std::string(buf, static_cast<std::size_t>(n))).filename().string();
    return write_and_sync(fd, bytes);
  };
  // A leftover from an interrupted write is neither reused nor disturbed.
  put(config_ / "settings.json.0f8fad5b-d9cb-469f-a165-70867728950e.tmp", "old");
  ASSERT_TRUE(
      replace_settings_file(target(), kName, to_json(Prefs{1, "dark", std::nullopt}), kKeys.unavailable, steps).ok());

  const std::string prefix = std::string(kName) + ".";
  ASSERT_EQ(temp_name.size(), prefix.size() + 36 + 4) << temp_name;
  EXPECT_EQ(temp_name.substr(0, prefix.size()), prefix);
  EXPECT_TRUE(is_uuid_v4(temp_name.substr(prefix.size(), 36))) << temp_name;
  EXPECT_EQ(temp_name.substr(prefix.size() + 36), ".tmp");
  EXPECT_EQ(slurp(config_ / "settings.json.0f8fad5b-d9cb-469f-a165-70867728950e.tmp"), "old");
  EXPECT_EQ(names_in(config_).size(), 2u);
}

TEST_F(SettingsFileTest, FailedRenameRemovesTheTemporaryFile) {
  // A folder at the target: reading and writing are unavailable, nothing is left behind.
  fs::create_directories(target());
  put(target() / "inside", "kept");
  const auto w = replace_settings_file(target(), kName, to_json(Prefs{1, "dark", std::nullopt}), kKeys.unavailable);
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error(), kKeys.unavailable);
  EXPECT_EQ(names_in(config_), std::vector<std::string>{kName});
  EXPECT_EQ(slurp(target() / "inside"), "kept");
  EXPECT_EQ(read().error(), kKeys.unavailable);
}

TEST_F(SettingsFileTest, FailedWriteRemovesTheTemporaryFileAndKeepsTheOldContent) {
  ASSERT_TRUE(replace_settings_file(target(), kName, to_json(Prefs{1, "dark", std::nullopt}), kKeys.unavailable).ok());
  const std::string before = slurp(target());
  AtomicWriteSteps steps;
  steps.write_and_sync = [](int fd, std::string_view bytes) {
    (void)!::write(fd, bytes.data(), bytes.size() / 2);  // a partial write, then the flush fails
    return false;
  };
  const auto w =
      replace_settings_file(target(), kName, to_json(Prefs{1, "light", std::nullopt}), kKeys.unavailable, steps);
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error(), kKeys.unavailable);
  EXPECT_EQ(slurp(target()), before);
  EXPECT_EQ(names_in(config_), std::vector<std::string>{kName});
}

TEST_F(SettingsFileTest, FailedFolderSyncReportsFailureWithTheNewContentInPlace) {
  ASSERT_TRUE(replace_settings_file(target(), kName, to_json(Prefs{1, "dark", std::nullopt}), kKeys.unavailable).ok());
  AtomicWriteSteps steps;
  bool asked = false;
  steps.sync_parent_directory = [&](const fs::path& dir) {
    asked = dir == config_;
    return false;
  };
  const auto w = replace_settings_file(target(), kName, to_json(Prefs{1, "light", "fr"}), kKeys.unavailable, steps);
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error(), kKeys.unavailable);
  EXPECT_TRUE(asked);
  EXPECT_EQ(read().value(), (Prefs{1, "light", "fr"}));
  EXPECT_EQ(names_in(config_), std::vector<std::string>{kName});
}

TEST_F(SettingsFileTest, FailuresBeforeTheTemporaryFileCreateNothing) {
  // The folder cannot be created: a file stands where a parent folder should be.
  put(config_.parent_path(), "a file");
  auto w = replace_settings_file(target(), kName, to_json(Prefs{}), kKeys.unavailable);
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error(), kKeys.unavailable);
  EXPECT_EQ(slurp(config_.parent_path()), "a file");
  fs::remove(config_.parent_path());

  // A record that has no JSON text (not UTF-8) fails before anything is made.
  OrderedJson bad = to_json(Prefs{});
  bad["theme"] = "\xff";
  w = replace_settings_file(target(), kName, bad, kKeys.unavailable);
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(names_in(config_), std::vector<std::string>{});

  // A bare file name has no folder to write into.
  w = replace_settings_file(fs::path(kName), kName, to_json(Prefs{}), kKeys.unavailable);
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error(), kKeys.unavailable);
}

TEST_F(SettingsFileTest, PoisonedLockRefusesItsFileAndSparesTheOthers) {
  // Names unique to this test: the locks live for the whole process.
  PoisonableMutex& poisoned = settings_file_lock("poison-test-a.json");
  PoisonableMutex& other = settings_file_lock("poison-test-b.json");
  ASSERT_EQ(&poisoned, &settings_file_lock("poison-test-a.json"));
  ASSERT_NE(&poisoned, &other);

  const auto write = [&](const std::string& theme) {
    return replace_settings_file(target(), kName, to_json(Prefs{1, theme, std::nullopt}), kKeys.unavailable);
  };
  ASSERT_TRUE(with_settings_file_lock(poisoned, kKeys.unavailable, [&] { return write("dark"); }).ok());

  // An operation cut short by an exception: its caller gets the key, not the exception.
  const auto cut = with_settings_file_lock(
      poisoned, kKeys.unavailable, [&]() -> Result<void, std::string> { throw std::runtime_error("unexpected"); });
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error(), kKeys.unavailable);
  EXPECT_TRUE(poisoned.is_poisoned());

  // Every later operation on that file fails at once without running.
  bool ran = false;
  for (int i = 0; i < 2; ++i) {
    const auto r = with_settings_file_lock(poisoned, kKeys.unavailable, [&] {
      ran = true;
      return write("light");
    });
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), kKeys.unavailable);
  }
  EXPECT_FALSE(ran);
  EXPECT_EQ(read().value()->theme, "dark");  // the file was not touched

  // Another file's lock keeps working, from another thread too.
  Result<std::optional<Prefs>, std::string> from_thread = fail("not run");
  std::thread t([&] { from_thread = with_settings_file_lock(other, "other.unavailable", [&] { return read(); }); });
  t.join();
  ASSERT_TRUE(from_thread.ok());
  EXPECT_EQ(from_thread.value()->theme, "dark");
}

TEST_F(SettingsFileTest, LockedWritersNeverInterleave) {
  PoisonableMutex& lock = settings_file_lock("interleave-test.json");
  std::atomic<bool> all_ok{true};
  std::vector<std::thread> threads;
  for (int w = 0; w < 4; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < 10; ++i) {
        const Prefs p{1, w % 2 ? "dark" : "light", std::string(static_cast<std::size_t>(w * 50 + i), 'x')};
        const auto r = with_settings_file_lock(lock, kKeys.unavailable, [&]() -> Result<void, std::string> {
          auto written = replace_settings_file(target(), kName, to_json(p), kKeys.unavailable);
          if (!written.ok()) return written;
          // Under the lock the file holds exactly what was just written.
          auto back = read();
          if (!back.ok() || back.value() != std::optional<Prefs>(p)) return fail("mismatch");
          return {};
        });
        if (!r.ok()) all_ok = false;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_TRUE(all_ok);
  EXPECT_EQ(names_in(config_), std::vector<std::string>{kName});
}
