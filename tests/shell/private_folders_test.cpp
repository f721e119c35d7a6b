// The application's own folders that hold what only this user may see: made
// closed to others, and closed again when an earlier run left them open,
// without touching what is not the application's.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "shell/private_folders.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zadodad;

struct Owned {
  mode_t mode = 0;  // permission bits with set-id and sticky
  uid_t uid = 0;
};

Owned owned(const fs::path& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return {};
  return {static_cast<mode_t>(info.st_mode & 07777), info.st_uid};
}

TEST(PrivateFolders, TheWebCacheFolderIsClosedToOtherUsers) {
  char pattern[] = "/tmp/zadodad-private.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path base = pattern;
  const fs::path cache = base / "cache";
  const fs::path own = cache / "com.example.app";
  const fs::path webview = own / "webview";
  const fs::path elsewhere = base / "elsewhere";
  const uid_t me = getuid();
  auto folder = [](const fs::path& path, mode_t mode) {
    fs::create_directory(path);
    fs::permissions(path, fs::perms(mode));
  };
  struct Case {
    const char* name;
    std::function<void()> prepare;
    // After: the cache home, the application's folder, the web view's.
    Owned cache, own, webview;
  };
  std::vector<Case> cases = {
      {"nothing there yet", [] {}, {0700, me}, {0700, me}, {0700, me}},
      {"left open by an earlier run",
       [&] {
         folder(cache, 0755);
         folder(own, 0755);
         folder(webview, 0755);
         folder(webview / "WebKitCache", 0755);
       },
       {0755, me},
       {0700, me},
       {0700, me}},
      {"shared with a group, set-group-id",
       [&] {
         folder(cache, 0755);
         folder(own, 0755);
         folder(webview, 02770);
       },
       {0755, me},
       {0700, me},
       {0700, me}},
      {"a link the user put there",
       [&] {
         folder(cache, 0755);
         folder(own, 0700);
         folder(elsewhere, 0755);
         fs::create_directory_symlink(elsewhere, webview);
       },
       {0755, me},
       {0700, me},
       {0777, me}},
  };
  if (geteuid() == 0) {
    cases.push_back({"made by another user",
                     [&] {
                       folder(cache, 0755);
                       folder(own, 0755);
                       folder(webview, 0755);
                       ASSERT_EQ(chown(own.c_str(), 65534, 65534), 0);
                       ASSERT_EQ(chown(webview.c_str(), 65534, 65534), 0);
                     },
                     {0755, me},
                     {0755, 65534},
                     {0755, 65534}});
  }
  for (const Case& c : cases) {
    fs::remove_all(cache);
    fs::remove_all(elsewhere);
    c.prepare();
    EXPECT_EQ(shell::prepare_web_cache_dir(cache, "com.example.app"), webview) << c.name;
    for (const auto& [path, expected] : {std::pair{cache, c.cache}, {own, c.own}, {webview, c.webview}}) {
      const Owned found = owned(path);
      EXPECT_EQ(found.mode, expected.mode) << c.name << " " << path;
      EXPECT_EQ(found.uid, expected.uid) << c.name << " " << path;
    }
    // A link is left as it is, and so is what it names.
    if (fs::exists(elsewhere)) {
      EXPECT_EQ(owned(elsewhere).mode, 0755u) << c.name;
    }
    // What the folders hold is WebKit's, behind a closed folder.
    if (fs::exists(webview / "WebKitCache")) {
      EXPECT_EQ(owned(webview / "WebKitCache").mode, 0755u) << c.name;
    }
  }
  fs::remove_all(base);
}

TEST(PrivateFolders, AFolderThatCannotBeMadeIsNamed) {
  char pattern[] = "/tmp/zadodad-private.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path base = pattern;
  std::ofstream(base / "file") << "x";
  auto failed = shell::make_folders(base / "file" / "inside");
  ASSERT_TRUE(failed);
  EXPECT_EQ(*failed, "the folder " + (base / "file" / "inside").string() + " cannot be made: Not a directory");
  EXPECT_EQ(shell::make_folders(base / "a" / "b"), std::nullopt);
  EXPECT_EQ(owned(base / "a").mode, 0700u);
  EXPECT_EQ(owned(base / "a" / "b").mode, 0700u);
  fs::remove_all(base);
}

}  // namespace
