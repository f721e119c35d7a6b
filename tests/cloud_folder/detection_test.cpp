// Cloud-synced folder detection: the Linux sources on a fake home, the
// matching rules and the macOS half with recorded tool outputs.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cloud_folder/cloud_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zadodad::cloud_folder;

// Creates the parent folders and replaces any earlier content.
void put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class FakeHome : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, and canonical resolves any links in the temporary
    // folder, so roots compare equal to canonical paths.
    std::string templ = (fs::temp_directory_path() / "zadodad-cloud-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = fs::canonical(templ);
    home_ = root_ / "home";
    config_ = root_ / "config";
    fs::create_directories(home_);
    fs::create_directories(config_);
    // The mount table starts with only the root filesystem, which yields no synced root.
    put(mountinfo(), "22 1 0:21 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n");
  }
  void TearDown() override {
    std::error_code ignored;
    // The error_code overload keeps cleanup from throwing.
    fs::remove_all(root_, ignored);
  }

  fs::path mountinfo() const { return root_ / "mountinfo"; }
  RootSources sources() const { return RootSources{home_, config_, mountinfo()}; }
  std::vector<SyncedRoot> roots() const { return linux_synced_roots(sources()); }
  // Asks about a file that does not exist yet in `folder`, matched against the roots as
  // canonicalised now.
  std::optional<CloudService> service_of_new_file(const fs::path& folder) const {
    return save_path_synced_service(folder / "zadodad.csv", current_canonical_roots(sources()));
  }
  fs::path folder(const fs::path& path) const {
    fs::create_directories(path);
    return path;
  }
  // Appends a mountinfo line with the type and source after " - "; the mount point must already be
  // escaped as mountinfo writes it, for example a space as \040.
  void add_mount(const std::string& escaped_mount_point, const std::string& type, const std::string& source) {
    std::ofstream(mountinfo(), std::ios::app)
        << "40 22 0:50 / " << escaped_mount_point << " rw,nosuid,nodev,relatime shared:30 - " << type << " " << source
        << " rw,user_id=1000,group_id=1000\n";
  }

  fs::path root_, home_, config_;
};

TEST_F(FakeHome, EachClientNamesItsRoots) {
  // Dropbox: the personal and business paths count, while the non-object entry "other" and the
  // relative "Dropbox3" add nothing.
  put(home_ / ".dropbox" / "info.json", R"({"personal": {"path": ")" + (home_ / "Dropbox").string() +
                                            R"(", "host": 1, "is_team": false}, "business": {"path": ")" +
                                            (home_ / "Dropbox (Work)").string() +
                                            R"("}, "other": 5, "relative": {"path": "Dropbox3"}})");
  // OneDrive: the commented line is skipped, surrounding spaces are trimmed and ~ becomes the home
  // folder.
  put(config_ / "onedrive" / "config",
      "# skip_file = \"~*\"\n  sync_dir = \"~/Cloud/OneDrive\"  \nmonitor_interval = \"300\"\n");
  // Nextcloud: only [Accounts] localPath entries count, from both Folders and
  // FoldersWithPlaceholders; quotes are removed, a trailing slash is kept and the [General]
  // localPath is ignored.
  put(config_ / "Nextcloud" / "nextcloud.cfg",
      "[General]\nlocalPath=/not/an/account\n[Accounts]\n0\\Folders\\1\\localPath=" + (home_ / "Nextcloud").string() +
          "/\n0\\Folders\\1\\journalPath=.sync.db\n1\\FoldersWithPlaceholders\\2\\localPath=\"" +
          (home_ / "Work, Files").string() + "\"\n0\\url=https://cloud.example\n");
  put(config_ / "ownCloud" / "owncloud.cfg",
      "[Accounts]\n0\\Folders\\1\\localPath=" + (home_ / "ownCloud").string() + "\n");

  // The order is Dropbox, OneDrive, Nextcloud, then ownCloud.
  std::vector<SyncedRoot> expected = {
      {home_ / "Dropbox", CloudService::dropbox},
      {home_ / "Dropbox (Work)", CloudService::dropbox},
      {home_ / "Cloud" / "OneDrive", CloudService::one_drive},
      {fs::path(home_.string() + "/Nextcloud/"), CloudService::other},
      {home_ / "Work, Files", CloudService::other},
      {home_ / "ownCloud", CloudService::other},
  };
  EXPECT_EQ(roots(), expected);
}

TEST_F(FakeHome, MissingOrMalformedSourcesAddNothing) {
  EXPECT_TRUE(roots().empty()) << "no client has left anything";
  // An unterminated object, an array, a byte-order mark before {}, and an object after 70 KiB of
  // padding each add no root.
  for (const std::string& text : {std::string("{\"personal\": {\"path\": \"/x\"}"), std::string("[]"),
                                  std::string("\xEF\xBB\xBF{}"), std::string(70 * 1024, ' ') + "{}"}) {
    put(home_ / ".dropbox" / "info.json", text);
    EXPECT_TRUE(roots().empty());
  }
  // A NUL in a path would be cut short when canonicalised, naming the folder above.
  put(home_ / ".dropbox" / "info.json", R"({"personal": {"path": ")" + home_.string() + R"(/Drop\u0000box"}})");
  EXPECT_TRUE(roots().empty());
  fs::remove(home_ / ".dropbox" / "info.json");
  fs::create_directories(home_ / ".dropbox" / "info.json");  // a folder where the file belongs
  EXPECT_TRUE(roots().empty());
  // A Nextcloud folder without a localPath and a mount table of malformed lines also add nothing.
  put(config_ / "Nextcloud" / "nextcloud.cfg", "[Accounts]\n0\\Folders\\1\\journalPath=x\n");
  put(mountinfo(), "not a mount table\n\n1 2 3\n");
  EXPECT_TRUE(roots().empty());
  // With no home, there are no roots even though the config folder exists.
  EXPECT_TRUE(linux_synced_roots(RootSources{std::nullopt, config_, mountinfo()}).empty()) << "no home, no roots";
}

TEST_F(FakeHome, OneDriveWithoutSyncDirUsesItsDefault) {
  // A commented sync_dir is ignored, so the default ~/OneDrive applies; an absolute sync_dir is
  // used as written, whether or not it exists.
  put(config_ / "onedrive" / "config", "# sync_dir = \"/elsewhere\"\nupload_only = \"false\"\n");
  EXPECT_EQ(roots(), (std::vector<SyncedRoot>{{home_ / "OneDrive", CloudService::one_drive}}));
  put(config_ / "onedrive" / "config", "sync_dir = \"/srv/od\"\n");
  EXPECT_EQ(roots(), (std::vector<SyncedRoot>{{"/srv/od", CloudService::one_drive}}));
}

// Set up as it comes, the client writes no configuration file, only its
// sign-in and records in its folder; it then syncs ~/OneDrive.
TEST_F(FakeHome, OneDriveWithoutAConfigurationFileUsesItsDefault) {
  const std::vector<SyncedRoot> default_root = {{home_ / "OneDrive", CloudService::one_drive}};
  put(config_ / "onedrive" / "refresh_token", "token");
  put(config_ / "onedrive" / "items.sqlite3", "");
  EXPECT_EQ(roots(), default_root);
  // An empty client folder alone still implies the default root.
  fs::remove_all(config_ / "onedrive");
  fs::create_directories(config_ / "onedrive");
  EXPECT_EQ(roots(), default_root) << "the client's folder alone";
  EXPECT_EQ(service_of_new_file(folder(home_ / "OneDrive" / "Documents")), CloudService::one_drive);
  // A configuration file that cannot be read says nothing, as before.
  put(config_ / "onedrive" / "config", std::string(70 * 1024, '#'));
  EXPECT_TRUE(roots().empty());
  fs::remove_all(config_ / "onedrive");
  // A plain file where the client's folder belongs also gives no root.
  put(config_ / "onedrive", "not the client's folder");
  EXPECT_TRUE(roots().empty());
}

TEST_F(FakeHome, MountsByRcloneRemoteTypeAndGvfsAccounts) {
  // Remote types map to services: drive to Google Drive, onedrive and dropbox to their own, and
  // any other type, such as s3, to other.
  put(config_ / "rclone" / "rclone.conf",
      "[gdrive]\ntype = drive\nscope = drive\n\n[od]\ntype = onedrive\n[db]\ntype = dropbox\n[bucket]\ntype = s3\n");
  const fs::path spaced = folder(root_ / "mnt" / "My Drive");
  add_mount((root_ / "mnt").string() + "/My\\040Drive", "fuse.rclone", "gdrive:");
  add_mount("/media/od", "fuse.rclone", "od:Documents");
  // The remote name ends at the comma, so "db" is found in the configuration.
  add_mount("/media/db", "fuse.rclone", "db,chunk_size=8M:");
  add_mount("/media/bucket", "fuse.rclone", "bucket:photos");
  // A remote missing from the configuration counts as other, and the vfat mount is no root at all.
  add_mount("/media/unknown", "fuse.rclone", "nowhere:");
  add_mount("/media/usb", "vfat", "/dev/sdb1");
  const fs::path gvfs = folder(root_ / "run" / "gvfs");
  // Of the gvfs entries, only the google-drive one becomes a root; neither the smb share nor the
  // gvfs mount point itself does.
  folder(gvfs / "google-drive:host=gmail.com,user=someone");
  folder(gvfs / "smb-share:server=nas,share=home");
  add_mount(gvfs.string(), "fuse.gvfsd-fuse", "gvfsd-fuse");

  std::vector<SyncedRoot> expected = {
      {spaced, CloudService::google_drive},
      {"/media/od", CloudService::one_drive},
      {"/media/db", CloudService::dropbox},
      {"/media/bucket", CloudService::other},
      {"/media/unknown", CloudService::other},
      {gvfs / "google-drive:host=gmail.com,user=someone", CloudService::google_drive},
  };
  EXPECT_EQ(roots(), expected);
  EXPECT_EQ(service_of_new_file(spaced / "Backups"), CloudService::google_drive);

  // Without a readable rclone configuration every rclone mount is "other".
  fs::remove(config_ / "rclone" / "rclone.conf");
  for (const SyncedRoot& root : roots()) {
    if (root.path.string().starts_with("/media")) {
      EXPECT_EQ(root.service, CloudService::other) << root.path;
    }
  }
}

TEST_F(FakeHome, NextcloudInsideDropboxTheDeeperRootWins) {
  const fs::path dropbox = folder(home_ / "Dropbox");
  const fs::path nextcloud = folder(dropbox / "Nextcloud");
  put(home_ / ".dropbox" / "info.json", R"({"personal": {"path": ")" + dropbox.string() + R"("}})");
  put(config_ / "Nextcloud" / "nextcloud.cfg", "[Accounts]\n0\\Folders\\1\\localPath=" + nextcloud.string() + "/\n");

  // The Nextcloud root lies inside Dropbox, and paths under it report the deeper root's service.
  EXPECT_EQ(service_of_new_file(nextcloud), CloudService::other);
  EXPECT_EQ(service_of_new_file(folder(nextcloud / "deep")), CloudService::other);
  EXPECT_EQ(service_of_new_file(dropbox), CloudService::dropbox);
  // "Next" shares only a prefix with "Nextcloud", so it stays Dropbox.
  EXPECT_EQ(service_of_new_file(folder(dropbox / "Next")), CloudService::dropbox);
  EXPECT_EQ(service_of_new_file(home_), std::nullopt);
}

TEST_F(FakeHome, MatchingByWholeComponents) {
  const fs::path dropbox = folder(home_ / "Dropbox");
  const fs::path dropbox2 = folder(home_ / "Dropbox2");
  const std::vector<SyncedRoot> roots = {{dropbox, CloudService::dropbox}};
  EXPECT_EQ(canonical_folder_service(dropbox, roots), CloudService::dropbox) << "the root itself";
  EXPECT_EQ(canonical_folder_service(dropbox2, roots), std::nullopt) << "Dropbox is no prefix of Dropbox2";
  // A folder that does not exist is matched as given, without canonicalisation.
  EXPECT_EQ(canonical_folder_service(dropbox / "a" / "b", roots), CloudService::dropbox) << "missing: used as given";
  EXPECT_EQ(canonical_folder_service(home_, roots), std::nullopt);
  // The ".." is resolved, so the path names Dropbox2 and is not under Dropbox.
  EXPECT_EQ(canonical_folder_service(home_ / "Dropbox" / ".." / "Dropbox2", roots), std::nullopt);

  // Two roots for one folder: the later one in the list wins.
  const std::vector<SyncedRoot> tie = {{dropbox, CloudService::dropbox}, {dropbox, CloudService::one_drive}};
  // For two roots on the same folder, the later one in the list wins.
  EXPECT_EQ(canonical_folder_service(dropbox, tie), CloudService::one_drive);
  const std::vector<SyncedRoot> deeper_first = {{dropbox / "x", CloudService::other}, {dropbox, CloudService::dropbox}};
  // The deeper root wins even when it is listed first, so depth decides before order does.
  EXPECT_EQ(canonical_folder_service(folder(dropbox / "x"), deeper_first), CloudService::other);

  // A new file in a synced folder, an existing one, a file in a folder
  // beside it, and a path without a folder.
  EXPECT_EQ(save_path_synced_service(dropbox / "new.csv", roots), CloudService::dropbox);
  put(dropbox / "old.csv", "x");
  EXPECT_EQ(save_path_synced_service(dropbox / "old.csv", roots), CloudService::dropbox);
  EXPECT_EQ(save_path_synced_service(dropbox2 / "new.csv", roots), std::nullopt);
  EXPECT_EQ(save_path_synced_service("new.csv", roots), std::nullopt);
}

TEST_F(FakeHome, ALinkOnTheDesktopIntoDropboxIsSynced) {
  const fs::path dropbox = folder(home_ / "Dropbox");
  const fs::path desktop = folder(home_ / "Desktop");
  put(dropbox / "target.json", "{}");
  fs::create_symlink(dropbox / "target.json", desktop / "zadodad.backup.json");
  fs::create_directory_symlink(dropbox, desktop / "Shared");
  put(home_ / ".dropbox" / "info.json", R"({"personal": {"path": ")" + dropbox.string() + R"("}})");
  const auto roots = current_canonical_roots(sources());

  // The Desktop link resolves into Dropbox, and so does a new file under a linked folder; a plain
  // Desktop file does not.
  EXPECT_EQ(save_path_synced_service(desktop / "zadodad.backup.json", roots), CloudService::dropbox);
  EXPECT_EQ(save_path_synced_service(desktop / "Shared" / "new.json", roots), CloudService::dropbox);
  EXPECT_EQ(save_path_synced_service(desktop / "plain.json", roots), std::nullopt);
  // A root reached through a link is canonicalised too.
  fs::create_directory_symlink(dropbox, home_ / "DropboxLink");
  put(home_ / ".dropbox" / "info.json", R"({"personal": {"path": ")" + (home_ / "DropboxLink").string() + R"("}})");
  // The root is configured through a link and still matches the real Dropbox folder.
  EXPECT_EQ(service_of_new_file(dropbox), CloudService::dropbox);
}

TEST_F(FakeHome, NoHomeNothingIsSynced) {
  const fs::path dropbox = folder(home_ / "Dropbox");
  put(home_ / ".dropbox" / "info.json", R"({"personal": {"path": ")" + dropbox.string() + R"("}})");
  // Without a home there is neither a root nor a service.
  EXPECT_EQ(folder_cloud_service(dropbox, std::nullopt), std::nullopt);
  EXPECT_TRUE(current_canonical_roots(std::optional<fs::path>()).empty());
  // From the environment: $XDG_CONFIG_HOME when absolute, else home/.config.
  ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
  EXPECT_EQ(sources_for_home(home_).config_home, config_);
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  // A relative value is ignored in favour of home/.config, and the mount table is always read from
  // /proc/self/mountinfo.
  EXPECT_EQ(sources_for_home(home_).config_home, home_ / ".config");
  EXPECT_EQ(sources_for_home(home_).mountinfo, "/proc/self/mountinfo");
  // The config home is still the relative-value fallback here, but the Dropbox source lies under
  // home itself, so Dropbox is found.
  EXPECT_EQ(folder_cloud_service(dropbox, home_), CloudService::dropbox);
  ::unsetenv("XDG_CONFIG_HOME");
}

// --- The macOS half -------------------------------------------------------------

TEST(CloudStorageNames, MapByTheStartOfTheName) {
  // Matching is by case-sensitive prefix: "onedrive", "Box" and the empty name all fall to other,
  // while "iCloudShared" counts as iCloud Drive.
  const std::vector<std::pair<std::string, CloudService>> cases = {{"OneDrive-Personal", CloudService::one_drive},
                                                                   {"Dropbox", CloudService::dropbox},
                                                                   {"GoogleDrive-someone", CloudService::google_drive},
                                                                   {"iCloudShared", CloudService::icloud_drive},
                                                                   {"Box-Box", CloudService::other},
                                                                   {"Box", CloudService::other},
                                                                   {"onedrive", CloudService::other},
                                                                   {"", CloudService::other}};
  for (const auto& [name, service] : cases) EXPECT_EQ(cloud_storage_service(name), service) << name;
}

TEST(CloudStorageNames, MacosRootsInOrder) {
  const fs::path home = "/Users/someone";
  std::vector<SyncedRoot> expected = {
      {home / "Library" / "Mobile Documents", CloudService::icloud_drive},
      {home / "Library" / "CloudStorage" / "OneDrive-Personal", CloudService::one_drive},
      {home / "Library" / "CloudStorage" / "Box", CloudService::other},
  };
  // Mobile Documents comes first as iCloud Drive, followed by the CloudStorage names in the order
  // given.
  EXPECT_EQ(macos_synced_roots(home, {"OneDrive-Personal", "Box"}, false), expected);
  expected.push_back({home / "Desktop", CloudService::icloud_drive});
  expected.push_back({home / "Documents", CloudService::icloud_drive});
  // The flag appends Desktop and Documents, both as iCloud Drive.
  EXPECT_EQ(macos_synced_roots(home, {"OneDrive-Personal", "Box"}, true), expected);
}

TEST(FinderFlag, ReadsTheRecordedDefaultsOutput) {
  struct Case {
    std::optional<ToolOutput> output;
    bool expected;
  };
  // True only for exit status 0 with output that trims to exactly "1"; other text, a nonzero
  // status, no tool, a leading byte before the 1 and empty output are all false.
  const std::vector<Case> cases = {
      {ToolOutput{0, "1"}, true},
      {ToolOutput{0, " 1\n"}, true},
      {ToolOutput{0, "0\n"}, false},
      {ToolOutput{0, "true\n"}, false},
      {ToolOutput{1, "1\n"}, false},
      {std::nullopt, false},
      {ToolOutput{0,
                  "\xFF"
                  "1"},
       false},
      {ToolOutput{0, ""}, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> asked;
    ToolRunner run = [&](const std::string& program, const std::vector<std::string>& arguments) {
      asked.push_back(program);
      asked.insert(asked.end(), arguments.begin(), arguments.end());
      return c.output;
    };
    EXPECT_EQ(finder_flag(run, "FXICloudDriveDesktop"), c.expected)
        << (c.output ? c.output->standard_output : std::string("no tool"));
    // Each case asks the tool the same way: defaults read com.apple.finder with the key.
    EXPECT_EQ(asked,
              (std::vector<std::string>{"/usr/bin/defaults", "read", "com.apple.finder", "FXICloudDriveDesktop"}));
  }
  // An empty runner cannot be called and counts as false.
  EXPECT_FALSE(finder_flag(ToolRunner(), "FXICloudDriveDesktop"));

  // Either key adds both folders; the second is asked only when the first says no.
  std::vector<std::string> keys;
  ToolRunner documents_only = [&](const std::string&, const std::vector<std::string>& arguments) {
    keys.push_back(arguments.back());
    return std::optional<ToolOutput>(ToolOutput{0, arguments.back() == "FXICloudDriveDocuments" ? "1\n" : "0\n"});
  };
  // Desktop says no, so Documents is asked, and its yes adds both folders.
  EXPECT_TRUE(finder_syncs_desktop_and_documents(documents_only));
  EXPECT_EQ(keys, (std::vector<std::string>{"FXICloudDriveDesktop", "FXICloudDriveDocuments"}));
  keys.clear();
  ToolRunner desktop = [&](const std::string&, const std::vector<std::string>& arguments) {
    keys.push_back(arguments.back());
    return std::optional<ToolOutput>(ToolOutput{0, "1"});
  };
  EXPECT_TRUE(finder_syncs_desktop_and_documents(desktop));
  // A yes from Desktop stops the asking after one call.
  EXPECT_EQ(keys, (std::vector<std::string>{"FXICloudDriveDesktop"}));
}

TEST(CloudServiceJson, NamesInOrder) {
  std::vector<std::string> names;
  // JSON names follow the order of kAllCloudServices, and each one maps back to its service.
  for (CloudService service : kAllCloudServices) names.emplace_back(json_name(service));
  EXPECT_EQ(names, (std::vector<std::string>{"icloudDrive", "oneDrive", "dropbox", "googleDrive", "other"}));
  for (CloudService service : kAllCloudServices) EXPECT_EQ(service_from_json_name(json_name(service)), service);
  // The reverse lookup is case-sensitive.
  EXPECT_EQ(service_from_json_name("OneDrive"), std::nullopt);
}

}  // namespace
