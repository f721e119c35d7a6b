// The default folder: the lenient file, the folder description, writing a
// choice, the Desktop from user-dirs.dirs and opening the start folder.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "commands/headless_app.hpp"
#include "default_folder/default_folder.hpp"
#include "default_folder/default_folder_commands.hpp"
#include "shell/internal.hpp"
#include "runtime/runtime.hpp"
#include "shell/user_dirs.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zadodad;
using namespace zadodad::default_folder;

void put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(dir)) out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class DefaultFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "zadodad-default-folder-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = fs::canonical(templ);
    config_ = root_ / "config" / "app.zadodad";  // not made yet: the first write makes it
    desktop_ = root_ / "home" / "Desktop";
    custom_ = root_ / "home" / "Exports";
    fs::create_directories(desktop_);
    fs::create_directories(custom_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  Places places() {
    Places p;
    p.config_dir = [this]() -> std::optional<fs::path> { return config_; };
    p.desktop = [this]() -> std::optional<fs::path> { return desktop_; };
    p.cloud_service = [this](const fs::path& folder) -> std::optional<CloudService> {
      asked_.push_back(folder);
      return folder == custom_ ? std::optional(CloudService::dropbox) : std::nullopt;
    };
    return p;
  }
  fs::path file() const { return config_ / "default-folder.json"; }
  std::string json_text(const std::string& path) { return support::Json{{"path", path}}.dump(); }

  fs::path root_, config_, desktop_, custom_;
  std::vector<fs::path> asked_;
};

TEST_F(DefaultFolderTest, TheFileIsReadLeniently) {
  const fs::path deleted = root_ / "home" / "Gone";
  struct Case {
    const char* what;
    std::optional<std::string> bytes;  // nothing: no file
    std::optional<std::string> custom_path;
    bool available;
  };
  const std::vector<Case> cases = {
      {"no file", std::nullopt, std::nullopt, false},
      {"the chosen folder", json_text(custom_.string()), custom_.string(), true},
      {"an extra key is skipped", R"({"v":[1,{"x":2}],"path":")" + custom_.string() + R"(","w":null})",
       custom_.string(), true},
      {"white space around", " \n{ \"path\" : \"" + custom_.string() + "\" }\r\n\t", custom_.string(), true},
      {"a deleted folder is still named", json_text(deleted.string()), deleted.string(), false},
      {"a file is no folder", json_text((desktop_ / "note.txt").string()), (desktop_ / "note.txt").string(), false},
      {"path \"\"", R"({"path":""})", std::nullopt, false},
      {"path null", R"({"path":null})", std::nullopt, false},
      {"path 3", R"({"path":3})", std::nullopt, false},
      {"path true", R"({"path":true})", std::nullopt, false},
      {"{}", "{}", std::nullopt, false},
      {"an array", "[\"" + custom_.string() + "\"]", std::nullopt, false},
      {"not JSON", "path=" + custom_.string(), std::nullopt, false},
      {"empty", "", std::nullopt, false},
      {"cut short", R"({"path":")" + custom_.string(), std::nullopt, false},
      {"path twice", R"({"path":null,"path":")" + custom_.string() + R"("})", std::nullopt, false},
      {"text after", json_text(custom_.string()) + "x", std::nullopt, false},
      {"not UTF-8", "{\"path\":\"" + custom_.string() + "\xFF\"}", std::nullopt, false},
      {"byte-order mark", "\xEF\xBB\xBF" + json_text(custom_.string()), std::nullopt, false},
  };
  put(desktop_ / "note.txt", "x");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    fs::remove(file(), ignored);
    if (c.bytes) put(file(), *c.bytes);
    asked_.clear();
    DefaultFolder folder = read_default_folder(places());
    EXPECT_EQ(folder.custom_path, c.custom_path);
    EXPECT_EQ(folder.custom_available, c.available);
    EXPECT_EQ(folder.desktop_path, desktop_.string());
    EXPECT_EQ(folder.desktop_cloud_service, std::nullopt);
    // The custom folder's service is asked only when it is there.
    EXPECT_EQ(folder.custom_cloud_service, c.available ? std::optional(CloudService::dropbox) : std::nullopt);
    EXPECT_EQ(asked_.size(), c.available ? 2u : 1u);
    // Dialogs start in the custom folder when it is there, else on the Desktop.
    EXPECT_EQ(dialog_directory(places()), c.available ? custom_ : desktop_);
  }
}

TEST_F(DefaultFolderTest, TheReplyInItsOrder) {
  put(file(), json_text(custom_.string()));
  Places p = places();
  p.cloud_service = [](const fs::path&) -> std::optional<CloudService> { return CloudService::one_drive; };
  EXPECT_EQ(to_json(read_default_folder(p)).dump(),
            R"({"platform":"other","desktopPath":")" + desktop_.string() + R"(","customPath":")" + custom_.string() +
                R"(","customAvailable":true,"desktopCloudService":"oneDrive","customCloudService":"oneDrive"})");
  fs::remove_all(desktop_);
  fs::remove(file());
  EXPECT_EQ(to_json(read_default_folder(p)).dump(),
            R"({"platform":"other","desktopPath":null,"customPath":null,"customAvailable":false,)"
            R"("desktopCloudService":null,"customCloudService":null})");
  EXPECT_EQ(dialog_directory(p), std::nullopt);
}

TEST_F(DefaultFolderTest, ChoosingAndResetting) {
  // Nothing chosen: nothing written.
  auto cancelled = keep_chosen_folder(places(), std::nullopt);
  ASSERT_TRUE(cancelled.ok());
  EXPECT_FALSE(cancelled.value().has_value());
  EXPECT_FALSE(fs::exists(config_));

  // A choice makes the folders and is written compact.
  const fs::path quoted = root_ / "home" / "say \"hi\" \\ 폴더";
  fs::create_directories(quoted);
  auto chosen = keep_chosen_folder(places(), quoted);
  ASSERT_TRUE(chosen.ok()) << chosen.error();
  ASSERT_TRUE(chosen.value().has_value());
  EXPECT_EQ(chosen.value()->custom_path, quoted.string());
  EXPECT_TRUE(chosen.value()->custom_available);
  EXPECT_EQ(slurp(file()), "{\"path\":\"" + (root_ / "home").string() + "/say \\\"hi\\\" \\\\ 폴더\"}");
  EXPECT_EQ(names_in(config_), std::vector<std::string>{"default-folder.json"}) << "no temporary file left";

  auto reset = reset_default_folder(places());
  ASSERT_TRUE(reset.ok());
  EXPECT_EQ(reset.value().custom_path, std::nullopt);
  EXPECT_EQ(slurp(file()), R"({"path":null})");
  EXPECT_EQ(slurp(file()).size(), 13u);
}

TEST_F(DefaultFolderTest, ARefusedChoiceKeepsThePreviousOne) {
  ASSERT_TRUE(keep_chosen_folder(places(), custom_).ok());
  const std::string before = slurp(file());

  // Removed between the dialog and the check.
  const fs::path doomed = root_ / "home" / "Doomed";
  fs::create_directories(doomed);
  fs::remove(doomed);
  // A file, a relative path, and a name that is not UTF-8 (stored as JSON
  // text it would have to change and would name another folder).
  put(root_ / "home" / "file.txt", "x");
  const fs::path latin1 = root_ / "home" / "caf\xE9";
  fs::create_directories(latin1);
  for (const fs::path& path : {doomed, root_ / "home" / "file.txt", fs::path("home/Exports"), latin1}) {
    auto kept = keep_chosen_folder(places(), path);
    ASSERT_FALSE(kept.ok()) << path;
    EXPECT_EQ(kept.error(), "settings.error.defaultFolderUnavailable");
    EXPECT_EQ(slurp(file()), before);
  }
}

TEST_F(DefaultFolderTest, AFailedWriteKeepsTheOldFile) {
  ASSERT_TRUE(keep_chosen_folder(places(), custom_).ok());
  const std::string before = slurp(file());
  Places failing = places();
  failing.write_steps.write_and_sync = [](int, std::string_view) { return false; };
  auto reset = reset_default_folder(failing);
  ASSERT_FALSE(reset.ok());
  EXPECT_EQ(reset.error(), "settings.error.defaultFolderUnavailable");
  EXPECT_EQ(slurp(file()), before);
  EXPECT_EQ(names_in(config_), std::vector<std::string>{"default-folder.json"});

  // A folder where the file belongs cannot be replaced either.
  fs::remove(file());
  fs::create_directories(file());
  EXPECT_FALSE(write_custom_folder(places(), custom_.string()).ok());
}

TEST_F(DefaultFolderTest, UnknownConfigurationFolder) {
  Places p = places();
  p.config_dir = [] { return std::optional<fs::path>(); };
  EXPECT_EQ(default_folder_file(p), std::nullopt);
  DefaultFolder folder = read_default_folder(p);
  EXPECT_EQ(folder.custom_path, std::nullopt);
  EXPECT_EQ(folder.desktop_path, desktop_.string());
  EXPECT_EQ(dialog_directory(p), desktop_);
  auto picked = keep_chosen_folder(p, custom_);
  ASSERT_FALSE(picked.ok());
  EXPECT_EQ(picked.error(), "settings.error.defaultFolderUnavailable");
  auto reset = reset_default_folder(p);
  ASSERT_FALSE(reset.ok());
  EXPECT_EQ(reset.error(), "settings.error.defaultFolderUnavailable");
}

// --- Through an application handle: the path resolver and the opener --------

class RecordingOpener final : public shell::Opener {
 public:
  std::optional<std::string> open_url(const std::string& url) override {
    opened.push_back(url);
    return std::nullopt;
  }
  // As the desktop's: a folder that is not there is refused first; one that
  // is there, when no application handles folders.
  std::optional<std::string> open_folder(const fs::path& folder) override {
    opened.push_back(folder.string());
    if (remove_first) fs::remove_all(folder);
    std::error_code error;
    if (!fs::is_directory(folder, error)) return std::string("not an existing folder");
    return fail ? std::optional<std::string>("no file manager") : std::nullopt;
  }
  std::vector<std::string> opened;
  bool fail = false;
  // The folder goes between the command finding it and the desktop opening it.
  bool remove_first = false;
};

class AppFoldersTest : public DefaultFolderTest {
 protected:
  void SetUp() override {
    DefaultFolderTest::SetUp();
    home_ = root_ / "home";
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    shell::AppConfig config;
    config.identifier = "app.zadodad";
    app_.emplace(zadodad::testing::headless_app(std::move(config)));
    auto opener = std::make_unique<RecordingOpener>();
    opener_ = opener.get();
    app_->core()->opener = std::move(opener);
  }
  void TearDown() override {
    app_.reset();
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    DefaultFolderTest::TearDown();
  }

  fs::path home_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  std::optional<shell::AppHandle> app_;
  RecordingOpener* opener_ = nullptr;
};

TEST_F(AppFoldersTest, TheDesktopFromUserDirs) {
  const fs::path user_dirs = root_ / "config" / "user-dirs.dirs";
  EXPECT_EQ(app_->home_dir(), home_);
  // No user-dirs.dirs: ~/Desktop.
  EXPECT_EQ(app_->desktop_dir(), desktop_);
  EXPECT_EQ(desktop_folder(places_of(*app_)), desktop_);

  put(user_dirs,
      "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
      "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
  EXPECT_EQ(app_->desktop_dir(), home_ / "Schreibtisch");
  EXPECT_EQ(desktop_folder(places_of(*app_)), std::nullopt) << "named but missing";
  fs::create_directories(home_ / "Schreibtisch");
  EXPECT_EQ(desktop_folder(places_of(*app_)), home_ / "Schreibtisch");
  EXPECT_FALSE(fs::exists(home_ / "Downloads")) << "resolving creates nothing";

  put(user_dirs, "XDG_MUSIC_DIR=\"$HOME/Music\"\n");
  EXPECT_EQ(app_->desktop_dir(), desktop_) << "absent: ~/Desktop";

  // Without a home folder from $HOME the account's entry serves.
  ::setenv("HOME", "relative/home", 1);
  EXPECT_TRUE(app_->home_dir().has_value());
  EXPECT_TRUE(app_->home_dir()->is_absolute());
}

TEST_F(AppFoldersTest, TheCommandsAskTheCloudDetectionForTheHomeFolder) {
  put(home_ / ".dropbox" / "info.json", R"({"personal": {"path": ")" + desktop_.string() + R"("}})");
  put(root_ / "config" / "app.zadodad" / "default-folder.json", json_text(custom_.string()));
  runtime::Runtime runtime(runtime::RuntimeOptions().with_worker_threads(1).with_blocking_threads(1));
  auto got = runtime.block_on(get_default_folder(*app_));
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value()["desktopCloudService"], "dropbox");
  EXPECT_EQ(got.value()["customCloudService"], nullptr);
  auto reset = runtime.block_on(default_folder::reset_default_folder(*app_));
  ASSERT_TRUE(reset.ok());
  EXPECT_EQ(reset.value()["customPath"], nullptr);
  EXPECT_EQ(slurp(root_ / "config" / "app.zadodad" / "default-folder.json"), R"({"path":null})");
}

TEST(UserDirs, ReadAsGlibReadsThem) {
  const fs::path home = "/home/someone";
  const std::vector<std::pair<std::string, std::optional<fs::path>>> cases = {
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"", home / "Desktop"},
      {"  XDG_DESKTOP_DIR = \"$HOME/Bureau/\"  # comment", home / "Bureau"},
      {"XDG_DESKTOP_DIR=\"/srv/desk\"", fs::path("/srv/desk")},
      {"XDG_DESKTOP_DIR=\"$HOME\"", home},
      {"XDG_DESKTOP_DIR=\"$HOME/바탕 화면\"", home / "바탕 화면"},
      {"XDG_DESKTOP_DIR=\"relative/desk\"", std::nullopt},
      {"XDG_DESKTOP_DIR=$HOME/Desktop", std::nullopt},
      {"XDG_DESKTOP_DIR=\"$HOMEX/Desktop\"", std::nullopt},
      {"#XDG_DESKTOP_DIR=\"$HOME/Desktop\"", std::nullopt},
      {"XDG_DESKTOP_DIR=\"$HOME/One\"\nXDG_DESKTOP_DIR=\"$HOME/Two\"", home / "Two"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/Documents\"", std::nullopt},
      {"", std::nullopt},
      // A NUL would cut the name short where it is used (it once read as "/sr").
      {std::string("XDG_DESKTOP_DIR=\"/sr\0v/desk\"", 28), std::nullopt},
      {std::string("XDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_DESKTOP_DIR=\"$HOME/a\0b\"", 56), home / "Desk"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(shell::desktop_dir_from_user_dirs(text, home), expected) << text;
}

TEST_F(AppFoldersTest, OpenTheFolderTheDialogsStartIn) {
  EXPECT_EQ(open_default_folder(*app_).value(), support::OrderedJson(nullptr));
  put(root_ / "config" / "app.zadodad" / "default-folder.json", json_text(custom_.string()));
  EXPECT_TRUE(open_default_folder(*app_).ok());
  EXPECT_EQ(opener_->opened, (std::vector<std::string>{desktop_.string(), custom_.string()}));

  // A folder that is there but that no application opens is not a missing
  // folder; one that went in the meantime is.
  struct Case {
    const char* name;
    bool fail;
    bool remove_first;
    const char* key;
  };
  const Case cases[] = {
      {"no application handles folders", true, false, "settings.error.defaultFolderOpenFailed"},
      {"the folder went before it opened", false, true, "settings.error.defaultFolderUnavailable"},
  };
  for (const auto& c : cases) {
    fs::create_directories(custom_);
    opener_->fail = c.fail;
    opener_->remove_first = c.remove_first;
    auto failed = open_default_folder(*app_);
    ASSERT_FALSE(failed.ok()) << c.name;
    EXPECT_EQ(failed.error(), c.key) << c.name;
  }
  opener_->remove_first = false;

  // Neither a custom folder nor a Desktop.
  opener_->fail = false;
  fs::remove_all(custom_);
  fs::remove_all(desktop_);
  opener_->opened.clear();
  auto none = open_default_folder(*app_);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "settings.error.defaultFolderUnavailable");
  EXPECT_TRUE(opener_->opened.empty());
}

}  // namespace
