// The install tree and its kill-safe installation: the probe runs the real
// installer in a child process and is SIGKILLed at every step and at 20
// random ones; after each kill `current` names a whole tree and the next
// install succeeds and leaves nothing behind. Hostile archives and a write
// that fails mid-unpack leave `current` as it was.

#include "fakes/release_maker.hpp"
#include "update_install/tar_builder.hpp"
#include "updater/linux/install.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

extern char** environ;

namespace zadodad::updater::linux_updater {
namespace {

namespace fs = std::filesystem;
using zadodad::testing::TarBuilder;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// What a tree holds: each path with "file:<content>", "link:<target>" or "dir".
using Manifest = std::map<std::string, std::string>;

Manifest manifest_of(const fs::path& tree) {
  Manifest m;
  for (auto it = fs::recursive_directory_iterator(tree); it != fs::recursive_directory_iterator(); ++it) {
    const auto rel = fs::relative(it->path(), tree).string();
    if (it->is_symlink()) {
      m[rel] = "link:" + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      m[rel] = "dir";
    } else {
      m[rel] = "file:" + read_file(it->path());
    }
  }
  return m;
}

// A release tree: the stub program records how it was started.
TarBuilder release_archive(const std::string& version) {
  TarBuilder tar;
  tar.folder("./")
      .folder("./bin/")
      .file("./bin/zadodad", "#!/bin/sh\necho \"$0 " + version + "\" >> \"$ZADODAD_STUB_RECORD\"\n", 0755)
      .folder("./resources/")
      .folder("./resources/sidecar/")
      .file("./resources/sidecar/main.cjs", "// worker " + version + "\n")
      .file("./resources/sidecar/database-worker.cjs", std::string(70000, 'w'))
      .folder("./resources/runtime/")
      .file("./resources/runtime/node", "node " + version, 0755)
      .symlink("./resources/runtime/nodejs", "node")
      .symlink("./bin/worker", "../resources/sidecar/main.cjs")
      .file("./share/doc/notes.txt", "release " + version);
  for (int i = 0; i < 6; ++i) tar.file("./share/data/part-" + std::to_string(i), std::string(3000 + i, 'a' + i));
  return tar;
}

Manifest expected_manifest(const std::string& version) {
  // Unpacked once into a scratch tree by the system's tar, as a reference.
  static std::map<std::string, Manifest> cache;
  if (auto it = cache.find(version); it != cache.end()) return it->second;
  const fs::path scratch = fs::temp_directory_path() / ("zadodad-reference-" + std::to_string(getpid()) + version);
  fs::create_directories(scratch);
  write_file(scratch / "a.tar", release_archive(version).tar());
  fs::create_directories(scratch / "tree");
  EXPECT_EQ(test_fakes::run_program({"tar", "-xf", (scratch / "a.tar").string(), "-C", (scratch / "tree").string()}),
            0);
  cache[version] = manifest_of(scratch / "tree");
  fs::remove_all(scratch);
  return cache[version];
}

class InstallTree : public ::testing::Test {
 protected:
  InstallTree() {
    std::string pattern = (fs::temp_directory_path() / "zadodad-install-XXXXXX").string();
    base_ = mkdtemp(pattern.data());
    root_ = base_ / "app";
    archive_ = base_ / "update.tar.gz";
    record_ = base_ / "record.txt";
    steps_file_ = base_ / "steps.txt";
    write_file(archive_, release_archive("1.3.1").tar_gz());
  }
  ~InstallTree() override { fs::remove_all(base_); }

  // <root>/versions/1.3.0 and `current` naming it, as the install step lays it out.
  void lay_out_old_release() {
    fs::remove_all(root_);
    const InstallLayout bootstrap{root_, root_ / "versions" / "0.0.0"};
    auto prepared = prepare_release(bootstrap, "1.3.0", release_archive("1.3.0").tar_gz());
    ASSERT_TRUE(prepared.ok()) << prepared.error();
    fs::create_directory_symlink("versions/1.3.0", root_ / "current");
  }

  InstallLayout layout() const { return InstallLayout{root_, root_ / "versions" / "1.3.0"}; }

  // Runs the probe; its exit status, or 128 + the signal that ended it.
  int probe(const std::string& kill_at = "") {
    const char* program = ZADODAD_INSTALL_PROBE;
    std::vector<std::string> args{program, root_.string(), "1.3.0", archive_.string(), "1.3.1"};
    if (!kill_at.empty()) args.push_back(kill_at);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      if (std::string_view(*e).substr(0, 13) != "ASAN_OPTIONS=") env_text.emplace_back(*e);
    }
    env_text.push_back("ZADODAD_STUB_RECORD=" + record_.string());
    env_text.push_back("ZADODAD_PROBE_STEPS=" + steps_file_.string());
    // The probe's own leak report would only add noise to a killed run.
    env_text.push_back("ASAN_OPTIONS=detect_leaks=0");
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // `current` names a whole tree, the old or the new; which one.
  std::string current_is_whole() {
    std::error_code ec;
    const auto target = fs::read_symlink(root_ / "current", ec);
    if (ec) return "current is no link";
    for (const std::string version : {"1.3.0", "1.3.1"}) {
      if (target == fs::path("versions") / version) {
        if (manifest_of(root_ / "versions" / version) != expected_manifest(version)) return version + " is not whole";
        return version;
      }
    }
    return "current names " + target.string();
  }

  std::set<std::string> entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
  }

  fs::path base_, root_, archive_, record_, steps_file_;
};

TEST_F(InstallTree, AnInstallSwapsCurrentAndExecsThroughIt) {
  lay_out_old_release();
  ASSERT_EQ(current_is_whole(), "1.3.0");
  // exec replaced the probe with the stub, which exits 0.
  ASSERT_EQ(probe(), 0);
  EXPECT_EQ(current_is_whole(), "1.3.1");
  EXPECT_EQ(read_file(record_), (root_ / "current" / "bin" / "zadodad").string() + " 1.3.1\n");
  EXPECT_EQ(entries(root_), (std::set<std::string>{"current", "versions"}));
  EXPECT_EQ(entries(root_ / "versions"), (std::set<std::string>{"1.3.0", "1.3.1"}));
  EXPECT_EQ(fs::read_symlink(root_ / "current"), fs::path("versions/1.3.1")) << "the link must stay relative";
}

TEST_F(InstallTree, AKillAtAnyMomentLeavesAWholeTreeAndTheNextInstallSucceeds) {
  lay_out_old_release();
  const fs::path pristine = base_ / "pristine";
  fs::copy(root_, pristine, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  ASSERT_EQ(probe(), 0);
  const long total = std::stol(read_file(steps_file_));
  ASSERT_GT(total, 20);

  std::vector<std::string> kill_points = {"begin",        "cleared",     "unpacked-entry", "unpacked",
                                          "synced",       "renamed",     "tree-ready",     "link-made",
                                          "link-swapped", "root-synced", "before-exec"};
  std::mt19937 random(20261213);
  std::uniform_int_distribution<long> pick(1, total);
  for (int i = 0; i < 20; ++i) kill_points.push_back(std::to_string(pick(random)));

  for (const auto& kill_at : kill_points) {
    SCOPED_TRACE("killed at " + kill_at);
    fs::remove_all(root_);
    fs::copy(pristine, root_, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::remove(record_);
    // Earlier kills' leftovers are part of the next run's world too.
    ASSERT_EQ(probe(kill_at), 128 + SIGKILL);
    const auto state = current_is_whole();
    EXPECT_TRUE(state == "1.3.0" || state == "1.3.1") << state;
    EXPECT_FALSE(fs::exists(record_));

    ASSERT_EQ(probe(), 0);
    EXPECT_EQ(current_is_whole(), "1.3.1");
    EXPECT_EQ(entries(root_), (std::set<std::string>{"current", "versions"}));
    EXPECT_EQ(entries(root_ / "versions"), (std::set<std::string>{"1.3.0", "1.3.1"}));
    EXPECT_NE(read_file(record_).find("/current/bin/zadodad 1.3.1"), std::string::npos);
  }
}

TEST_F(InstallTree, KillsInARowStillEndInOneGoodInstall) {
  lay_out_old_release();
  for (const char* kill_at : {"unpacked-entry", "synced", "tree-ready", "link-made"}) {
    ASSERT_EQ(probe(kill_at), 128 + SIGKILL);
    const auto state = current_is_whole();
    EXPECT_TRUE(state == "1.3.0" || state == "1.3.1") << state;
  }
  ASSERT_EQ(probe(), 0);
  EXPECT_EQ(entries(root_), (std::set<std::string>{"current", "versions"}));
  EXPECT_EQ(entries(root_ / "versions"), (std::set<std::string>{"1.3.0", "1.3.1"}));
}

TEST_F(InstallTree, OlderTreesGoButNeverTheRunningOne) {
  lay_out_old_release();
  // 1.2.0 is older than the previous release; 1.2.5 is the running one
  // (an old start still running while `current` moved on).
  for (const char* v : {"1.2.0", "1.2.5"}) {
    fs::copy(root_ / "versions" / "1.3.0", root_ / "versions" / v, fs::copy_options::recursive);
  }
  write_file(root_ / ".staging-0b9f3c4e-killed" / "bin" / "zadodad", "half");
  const InstallLayout running{root_, root_ / "versions" / "1.2.5"};
  auto prepared = prepare_release(running, "1.3.1", read_file(archive_));
  ASSERT_TRUE(prepared.ok()) << prepared.error();
  EXPECT_EQ(entries(root_ / "versions"), (std::set<std::string>{"1.2.5", "1.3.0", "1.3.1"}));
  // Installing the running version itself is refused.
  EXPECT_FALSE(prepare_release(running, "1.2.5", release_archive("1.2.5").tar_gz()).ok());
}

TEST_F(InstallTree, ARefusedInstallationRemovesItsTree) {
  lay_out_old_release();
  auto prepared = prepare_release(layout(), "1.3.1", read_file(archive_));
  ASSERT_TRUE(prepared.ok());
  discard_release(layout(), prepared.value());
  EXPECT_EQ(entries(root_), (std::set<std::string>{"current", "versions"}));
  EXPECT_EQ(entries(root_ / "versions"), (std::set<std::string>{"1.3.0"}));
  EXPECT_EQ(current_is_whole(), "1.3.0");
}

TEST_F(InstallTree, AFailedExecPutsCurrentBack) {
  lay_out_old_release();
  auto prepared = prepare_release(layout(), "1.3.1", read_file(archive_));
  ASSERT_TRUE(prepared.ok());
  auto previous = swap_current(layout(), prepared.value());
  ASSERT_TRUE(previous.ok());
  EXPECT_EQ(current_is_whole(), "1.3.1");
  ASSERT_TRUE(restore_current(layout(), previous.value()).ok());
  EXPECT_EQ(current_is_whole(), "1.3.0");
  EXPECT_EQ(entries(root_), (std::set<std::string>{"current", "versions"}));
}

TEST_F(InstallTree, HostileArchivesLeaveCurrentAlone) {
  lay_out_old_release();
  const fs::path outside = base_ / "outside";
  const auto good = [] { return release_archive("1.3.1"); };
  struct Case {
    const char* name;
    std::string archive;
  };
  const std::string absolute = "/" + (base_ / "outside").relative_path().string();
  std::vector<Case> cases = {
      {"absolute name", good().file(absolute, "x").tar_gz()},
      {"dot-dot", good().file("../outside", "x").tar_gz()},
      {"dot-dot inside", good().file("./bin/../../outside", "x").tar_gz()},
      {"hard link", good().entry("./bin/hard", '1', {}, 0644, "bin/zadodad").tar_gz()},
      {"character device", good().entry("./dev-null", '3').tar_gz()},
      {"block device", good().entry("./disk", '4').tar_gz()},
      {"FIFO", good().entry("./pipe", '6').tar_gz()},
      {"set-user-id file", good().file("./bin/helper", "x", 04755).tar_gz()},
      {"set-group-id folder", good().folder("./shared/", 02775).tar_gz()},
      {"absolute link", good().symlink("./etc", "/etc").tar_gz()},
      {"link above the tree", good().symlink("./up", "../..").tar_gz()},
      {"link out of a folder", good().symlink("./share/up", "../../outside").tar_gz()},
      {"writing through a link", good().symlink("./out", ".").file("./out/bin/evil", "x").tar_gz()},
      {"a link then a file of its name",
       good().symlink("./share/doc/x", "notes.txt").file("./share/doc/x", "y").tar_gz()},
      {"one name twice", good().file("./share/doc/notes.txt", "again").tar_gz()},
      {"unknown kind", good().entry("./odd", 'Z').tar_gz()},
      {"no program", TarBuilder().file("./readme", "x").tar_gz()},
      {"not gzip", good().tar()},
      {"cut short", good().tar_gz().substr(0, 900)},
      {"garbage", std::string(4096, '\x5a')},
      {"empty", ""},
  };
  // A damaged header checksum.
  {
    std::string tar = good().tar();
    tar[10] ^= 0x20;
    cases.push_back({"bad checksum", zadodad::testing::gzip(tar)});
  }
  for (const auto& c : cases) {
    auto prepared = prepare_release(layout(), "1.3.1", c.archive);
    EXPECT_FALSE(prepared.ok()) << c.name;
    EXPECT_EQ(current_is_whole(), "1.3.0") << c.name;
    EXPECT_EQ(entries(root_), (std::set<std::string>{"current", "versions"})) << c.name;
    EXPECT_EQ(entries(root_ / "versions"), (std::set<std::string>{"1.3.0"})) << c.name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside))) << c.name;
  }
  EXPECT_FALSE(fs::exists("/etc/zadodad-evil"));
}

// An archive's modes are taken without group and other write and without
// the sticky bit; a folder stays open to its owner. (A set-id bit refuses
// the archive, above.)
TEST_F(InstallTree, ModesLoseGroupAndOtherWriteAndTheStickyBit) {
  lay_out_old_release();
  struct Case {
    const char* path;
    bool folder;
    unsigned archived;
    unsigned installed;
  };
  const Case cases[] = {
      {"share/open-file", false, 0777, 0755},    {"share/shared-file", false, 0666, 0644},
      {"share/sticky-file", false, 01755, 0755}, {"share/private-file", false, 0640, 0640},
      {"share/read-only", false, 0444, 0444},    {"open-folder", true, 0777, 0755},
      {"sticky-folder", true, 01777, 0755},      {"group-folder", true, 0770, 0750},
      {"closed-folder", true, 0500, 0700},
  };
  TarBuilder tar = release_archive("1.3.1");
  for (const auto& c : cases) {
    if (c.folder) {
      tar.folder("./" + std::string(c.path) + "/", c.archived);
    } else {
      tar.file("./" + std::string(c.path), "x", c.archived);
    }
  }
  auto prepared = prepare_release(layout(), "1.3.1", tar.tar_gz());
  ASSERT_TRUE(prepared.ok()) << prepared.error();
  for (const auto& c : cases) {
    struct stat info {};
    ASSERT_EQ(::lstat((prepared.value().tree / c.path).c_str(), &info), 0) << c.path;
    EXPECT_EQ(info.st_mode & 07777, c.installed) << c.path << ": 0" << std::oct << (info.st_mode & 07777);
  }
}

// The number of files, folders and links made (folders made on the way to
// a deep name included) and the bytes of the tar stream are limited; an
// archive past either is refused, at a header that declares more than is
// left before any of it is read, and leaves no staging folder behind.
TEST_F(InstallTree, ArchivesPastTheEntryOrByteLimitAreRefused) {
  lay_out_old_release();
  const auto good = [] { return release_archive("1.3.1"); };
  // The stream the unpacker reads ends at the first of the two zero blocks.
  const std::uint64_t good_stream = good().tar().size() - 512;
  // The release tree holds 20 files, folders and links.
  const std::uint64_t release_entries = 20;
  std::string deep_name = ".";
  for (int i = 0; i < 30; ++i) deep_name += "/d";
  struct Case {
    const char* name;
    std::string archive;
    std::uint64_t most_entries;
    std::uint64_t most_bytes;
    std::string refusal;  // empty when it installs
  };
  const std::vector<Case> cases = {
      {"the release at both limits", good().tar_gz(), release_entries, good_stream, ""},
      {"one entry too many", good().tar_gz(), release_entries - 1, kMostUnpackedBytes, "more than 19 entries"},
      {"a limit one block short", good().tar_gz(), kMostUnpackedEntries, good_stream - 512, "more than"},
      {"folders made on the way to a deep name", good().pax({{"path", deep_name + "/file"}}).file("./x", "").tar_gz(),
       release_entries + 30, kMostUnpackedBytes, "more than 50 entries"},
      {"a file past the byte limit", good().file("./share/big", std::string(300'000, 'b')).tar_gz(),
       kMostUnpackedEntries, 200'000, "more than 200000 bytes"},
      {"a header declaring 6 GiB with a few bytes after it",
       good().file_declaring("./share/huge", 6ull << 30, std::string(4096, 'h')).tar_gz(), kMostUnpackedEntries,
       kMostUnpackedBytes, "more than " + std::to_string(kMostUnpackedBytes) + " bytes"},
  };
  for (const auto& c : cases) {
    InstallOptions options;
    options.most_unpacked_entries = c.most_entries;
    options.most_unpacked_bytes = c.most_bytes;
    auto prepared = prepare_release(layout(), "1.3.1", c.archive, options);
    if (c.refusal.empty()) {
      ASSERT_TRUE(prepared.ok()) << c.name << ": " << prepared.error();
      const auto tree = prepared.value().tree;
      EXPECT_EQ(std::distance(fs::recursive_directory_iterator(tree), fs::recursive_directory_iterator()),
                static_cast<std::ptrdiff_t>(release_entries))
          << c.name;
      discard_release(layout(), prepared.value());
    } else {
      ASSERT_FALSE(prepared.ok()) << c.name;
      EXPECT_NE(prepared.error().find(c.refusal), std::string::npos) << c.name << ": " << prepared.error();
    }
    EXPECT_EQ(current_is_whole(), "1.3.0") << c.name;
    EXPECT_EQ(entries(root_), (std::set<std::string>{"current", "versions"})) << c.name;
    EXPECT_EQ(entries(root_ / "versions"), (std::set<std::string>{"1.3.0"})) << c.name;
  }
}

// Every folder above the staging folder, up to the file system's root,
// that holds an entry of this name.
std::vector<fs::path> folders_above_holding(const fs::path& staging_parent, const std::string& name) {
  std::vector<fs::path> holding;
  for (fs::path folder = staging_parent;; folder = folder.parent_path()) {
    if (fs::exists(fs::symlink_status(folder / name))) holding.push_back(folder);
    if (folder == folder.parent_path()) break;
  }
  return holding;
}

// A NUL cuts a name where the system reads it: "..\0a" is judged as a folder
// name but made as "..". Names and link targets holding a NUL or another
// control character are refused before anything is made of them.
TEST_F(InstallTree, NamesWithANulOrAControlCharacterAreRefused) {
  lay_out_old_release();
  const std::string nul(1, '\0');
  const std::string marker = "zadodad-escaped-" + std::to_string(getpid());
  const auto good = [] { return release_archive("1.3.1"); };
  const auto pax_file = [&](const std::string& path) {
    return good().pax({{"path", path}}).file("./placeholder", "escaped").tar_gz();
  };
  const auto pax_link = [&](const std::string& name, const std::string& target) {
    return good().pax({{"linkpath", target}}).symlink(name, "placeholder").tar_gz();
  };
  struct Case {
    const char* name;
    std::string archive;
  };
  const std::vector<Case> cases = {
      {"two levels up", pax_file(".." + nul + "a/.." + nul + "b/" + marker)},
      {"three levels up", pax_file(".." + nul + "a/.." + nul + "b/.." + nul + "c/" + marker)},
      {"a missing folder made on the way", pax_file(".." + nul + "a/.." + nul + "b/" + marker + "/file")},
      {"a link target cut to ..", pax_link("./up", ".." + nul + "/x")},
      {"a link target cut to ../..", pax_link("./share/up", "../.." + nul + "/x")},
      {"a line break in a name", pax_file("./share/doc/two\nlines")},
      {"an escape in a name", pax_file("./share/doc/\x1b[2J")},
      {"a delete in a link target", pax_link("./share/odd", "notes\x7f.txt")},
  };
  const Manifest before = manifest_of(base_);
  for (const auto& c : cases) {
    auto prepared = prepare_release(layout(), "1.3.1", c.archive);
    EXPECT_FALSE(prepared.ok()) << c.name;
    EXPECT_EQ(current_is_whole(), "1.3.0") << c.name;
    EXPECT_EQ(entries(root_), (std::set<std::string>{"current", "versions"})) << c.name;
    EXPECT_EQ(entries(root_ / "versions"), (std::set<std::string>{"1.3.0"})) << c.name;
    EXPECT_EQ(manifest_of(base_), before) << c.name;
    const auto holding = folders_above_holding(root_, marker);
    EXPECT_TRUE(holding.empty()) << c.name << ": " << holding.front();
    for (const auto& folder : holding) fs::remove_all(folder / marker);
  }
}

// Each link judged alone stays inside, yet one leads out through the other;
// a target is judged with the archive's links followed, once all are in.
TEST_F(InstallTree, ALinkLeavingThroughAnotherLinkIsRefused) {
  lay_out_old_release();
  const auto good = [] { return release_archive("1.3.1"); };
  struct Case {
    const char* name;
    std::string archive;
    bool installs;
  };
  const std::vector<Case> cases = {
      {"out through a link to ..", good().symlink("./a/up", "..").symlink("./out", "a/up/a/up/../..").tar_gz(), false},
      {"a later link moves an earlier target out",
       good().folder("./a/").symlink("./out", "a/x/../..").symlink("./a/x", ".").tar_gz(), false},
      {"a chain of links out",
       good().symlink("./a/b/up", "..").symlink("./a/up2", "b/up/..").symlink("./out", "a/up2/..").tar_gz(), false},
      {"links in a loop", good().symlink("./loop-a", "loop-b").symlink("./loop-b", "loop-a").tar_gz(), false},
      {"through a link and back inside",
       good().symlink("./a/up", "..").symlink("./share/doc/program", "../../a/up/bin/zadodad").tar_gz(), true},
      {"a link to a link", good().symlink("./bin/node", "../resources/runtime/nodejs").tar_gz(), true},
  };
  const Manifest before = manifest_of(base_);
  for (const auto& c : cases) {
    auto prepared = prepare_release(layout(), "1.3.1", c.archive);
    EXPECT_EQ(prepared.ok(), c.installs) << c.name << (prepared.ok() ? "" : ": " + prepared.error());
    if (prepared.ok()) {
      // Every link of the installed tree, followed by the system, stays in it.
      const fs::path tree = fs::canonical(root_ / "versions" / "1.3.1");
      for (const auto& e : fs::recursive_directory_iterator(tree)) {
        if (!e.is_symlink()) continue;
        const auto leads_to = fs::weakly_canonical(e.path()).string();
        EXPECT_TRUE(leads_to == tree.string() || leads_to.starts_with(tree.string() + "/"))
            << c.name << ": " << e.path() << " -> " << leads_to;
      }
      discard_release(layout(), prepared.value());
    }
    EXPECT_EQ(current_is_whole(), "1.3.0") << c.name;
    EXPECT_EQ(entries(root_), (std::set<std::string>{"current", "versions"})) << c.name;
    EXPECT_EQ(entries(root_ / "versions"), (std::set<std::string>{"1.3.0"})) << c.name;
    EXPECT_EQ(manifest_of(base_), before) << c.name;
  }
}

TEST_F(InstallTree, AFailedWriteMidUnpackLeavesCurrentAlone) {
  lay_out_old_release();
  for (std::uint64_t after : {0ull, 1ull, 5000ull, 40000ull}) {
    InstallOptions options;
    options.fail_after_bytes = after;
    auto prepared = prepare_release(layout(), "1.3.1", read_file(archive_), options);
    ASSERT_FALSE(prepared.ok()) << after;
    EXPECT_NE(prepared.error().find("No space left"), std::string::npos) << prepared.error();
    EXPECT_EQ(current_is_whole(), "1.3.0");
    EXPECT_EQ(entries(root_), (std::set<std::string>{"current", "versions"}));
  }
  // And then it goes through.
  EXPECT_TRUE(prepare_release(layout(), "1.3.1", read_file(archive_)).ok());
}

TEST_F(InstallTree, ArchivesOfTheSystemTarWithLongNames) {
  lay_out_old_release();
  const fs::path tree = base_ / "tree";
  write_file(tree / "bin" / "zadodad", "#!/bin/sh\n");
  const std::string long_name(150, 'n');
  write_file(tree / "share" / long_name / (long_name + ".txt"), "deep");
  fs::create_symlink("../share/" + long_name + "/" + long_name + ".txt", tree / "bin" / "deep-link");
  const fs::path out = base_ / "system.tar.gz";
  ASSERT_EQ(test_fakes::run_program({"tar", "-czf", out.string(), "-C", tree.string(), "."}), 0);
  auto prepared = prepare_release(layout(), "1.3.1", read_file(out));
  ASSERT_TRUE(prepared.ok()) << prepared.error();
  EXPECT_EQ(manifest_of(root_ / "versions" / "1.3.1"), manifest_of(tree));
  EXPECT_TRUE(fs::status(root_ / "versions" / "1.3.1" / "bin" / "zadodad").permissions() != fs::perms::none);
}

TEST_F(InstallTree, OnlyAProgramThatCurrentNamesIsAnInstall) {
  lay_out_old_release();
  const fs::path program = root_ / "versions" / "1.3.0" / "bin" / "zadodad";
  auto found = locate_install(program);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->root, fs::canonical(root_));
  EXPECT_EQ(found->running_tree, fs::canonical(root_ / "versions" / "1.3.0"));
  // Through the link, as the launcher starts it.
  EXPECT_TRUE(locate_install(root_ / "current" / "bin" / "zadodad"));
  // A tree that `current` no longer names (it moved on while this ran).
  const InstallLayout l{root_, root_ / "versions" / "0.0.0"};
  ASSERT_TRUE(prepare_release(l, "1.3.1", read_file(archive_)).ok());
  fs::remove(root_ / "current");
  fs::create_directory_symlink("versions/1.3.1", root_ / "current");
  EXPECT_FALSE(locate_install(program));
  // A build tree, a program of another name, an absolute `current`.
  EXPECT_FALSE(locate_install("/proc/self/exe"));
  EXPECT_FALSE(locate_install(root_ / "versions" / "1.3.1" / "resources" / "runtime" / "node"));
  fs::remove(root_ / "current");
  fs::create_directory_symlink(root_ / "versions" / "1.3.1", root_ / "current");
  EXPECT_FALSE(locate_install(root_ / "versions" / "1.3.1" / "bin" / "zadodad"));
  EXPECT_FALSE(is_safe_version_name("../x"));
  EXPECT_FALSE(is_safe_version_name(".."));
  EXPECT_TRUE(is_safe_version_name("1.3.1-rc.1+build.5"));
}

}  // namespace
}  // namespace zadodad::updater::linux_updater
