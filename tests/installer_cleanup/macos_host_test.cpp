// The macOS host facts and clean-up host over temporary trees standing for
// "/Applications", "/Volumes" and the user's folders, with the system's
// tools played by a fake that answers in their documented formats (the
// recorded outputs are in fixtures/). Also the real tool runner on
// stand-in programs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <dirent.h>
#include <map>

#include "installer_cleanup/macos/host_facts.hpp"
#include "installer_cleanup/macos/native_host.hpp"
#include "installer_cleanup/run.hpp"
#include "installer_cleanup/scripted.hpp"
#include "installer_cleanup/test_support.hpp"
#include "support/json.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zadodad;
using namespace zadodad::installer_cleanup;
using namespace zadodad::installer_cleanup::macos;
using namespace zadodad::installer_cleanup::testing;
using host_tools::ToolFailure;
using host_tools::ToolOutput;
using support::Json;
using ToolResult = support::Result<ToolOutput, ToolFailure>;

// Reads a recorded tool output or property list from the folder that the FIXTURES_DIR macro names.
std::string fixture(const std::string& name) { return slurp(fs::path(FIXTURES_DIR) / name); }

// Replaces every occurrence of mark. The search resumes just after the inserted text, so a
// replacement that itself contains mark is not replaced again. Example: replaced("a@B@b@B@",
// "@B@", "x") gives "axbx".
std::string replaced(std::string text, const std::string& mark, const std::string& by) {
  for (std::size_t at = 0; (at = text.find(mark, at)) != std::string::npos; at += by.size()) {
    text.replace(at, mark.size(), by);
  }
  return text;
}

// The code hash that appears in the codesign-display fixture. sign() swaps it for another value to
// describe a different build of the same bundle.
const std::string kCodeHash = "4f8a3c2d1e0b9a8776655443322110ffeeddccbb";

// The machine the tools describe: mounted images, signed bundles, and the
// Trash. Each tool answers like its real self in its documented format.
class FakeMac {
 public:
  // One image with one mounted volume. device_entry is both the volume's dev-entry in the info
  // output and the argument that detach is matched against.
  struct Mounted {
    fs::path image;
    fs::path mount_point;
    std::string device_entry;
  };

  // The trash folder is where the move script renames the files it accepts.
  explicit FakeMac(fs::path trash) : trash_(std::move(trash)) {}

  std::vector<Mounted> mounts;
  // A bundle path present here passes --verify, and its value is what -d prints. A path that is
  // absent is reported as unsigned by both.
  std::map<std::string, std::string> signatures;  // bundle path -> codesign -d description
  // Makes "hdiutil info -plist" exit with status 1 and an error text.
  bool hdiutil_fails = false;
  // Makes every detach fail and leaves the mounts as they are.
  bool volume_busy = false;
  bool plutil_missing = false;
  // The script reports success but leaves the file where it is.
  bool script_leaves_file = false;
  // Runs inside the script call, after the host's own checks and before the script checks the
  // file, to model a change made in between.
  std::function<void()> before_script;  // another process acting just before the move script
  // Every osascript call, including those the script refuses.
  std::vector<ToolCall> osascript_calls;
  // Every device passed to detach, whether or not the detach succeeded.
  std::vector<std::string> detached;

  // Calling sign again with another hash describes another build at the same path, because the map
  // entry is overwritten.
  void sign(const fs::path& bundle, const std::string& code_hash = kCodeHash) {
    signatures[bundle.native()] =
        replaced(replaced(fixture("codesign-display.txt"), "@BUNDLE@", bundle.native()), kCodeHash, code_hash);
  }

  // Dispatches on the program and its exact arguments. Any call not matched here fails to start,
  // so an unexpected argument list shows up as ToolFailure::start.
  ToolResult answer(const ToolCall& call) {
    const auto& args = call.arguments;
    if (call.program == "/usr/bin/plutil") return plutil(call);
    if (call.program == "/usr/bin/hdiutil" && args == std::vector<std::string>{"info", "-plist"}) {
      if (hdiutil_fails) return exited(1, "", "hdiutil: info failed - internal error\n");
      return exited(0, info());
    }
    if (call.program == "/usr/bin/hdiutil" && args.size() == 2 && args[0] == "detach") return detach(args[1]);
    if (call.program == "/usr/bin/codesign" && args.size() == 4 && args[0] == "--verify" && args[1] == "--deep" &&
        args[2] == "--strict") {
      // The verify run succeeds only for signed paths and prints nothing.
      if (signatures.count(args[3])) return exited(0);
      return exited(1, "", args[3] + ": code object is not signed at all\n");
    }
    if (call.program == "/usr/bin/codesign" && args.size() == 3 && args[0] == "-d" && args[1] == "--verbose=4") {
      auto it = signatures.find(args[2]);
      if (it == signatures.end()) return exited(1, "", args[2] + ": code object is not signed at all\n");
      // The description goes out on standard error (exited's third argument), not on standard
      // output.
      return exited(0, "", it->second);
    }
    if (call.program == "/usr/bin/osascript") return osascript(call);
    return support::fail(ToolFailure::start);
  }

 private:
  // plutil reads XML, binary and JSON property lists; the fakes' lists are
  // JSON, so converting is parsing and printing.
  ToolResult plutil(const ToolCall& call) {
    if (plutil_missing) return support::fail(ToolFailure::start);
    // The host must send the list on standard input and ask for JSON on standard output, in
    // exactly this argument order.
    EXPECT_EQ(call.arguments, (std::vector<std::string>{"-convert", "json", "-o", "-", "--", "-"}));
    auto parsed = support::parse_json_strict(call.input);
    // Input that is not JSON is a property-list error with exit status 1, which covers the "plutil
    // refuses" cases.
    if (!parsed.ok()) return exited(1, "", "<stdin>: Property List error\n");
    return exited(0, support::write_json_compact(parsed.value()).value());
  }

  // Builds hdiutil's info as JSON. Each mount becomes one image with two entities: the partition
  // scheme, which has no mount point, and the volume, which has its device entry and mount point.
  std::string info() const {
    Json images = Json::array();
    for (const Mounted& m : mounts) {
      Json scheme = Json::object();
      scheme["content-hint"] = "GUID_partition_scheme";
      // Every image reports the same whole-disk entry, which has no mount point.
      scheme["dev-entry"] = "/dev/disk4";
      Json volume = Json::object();
      volume["content-hint"] = "Apple_HFS";
      volume["dev-entry"] = m.device_entry;
      volume["mount-point"] = m.mount_point.native();
      Json image = Json::object();
      image["image-path"] = m.image.native();
      image["image-type"] = "UDIF read-only compressed (zlib)";
      image["system-entities"] = Json::array({scheme, volume});
      images.push_back(image);
    }
    Json out = Json::object();
    out["images"] = images;
    return out.dump();
  }

  ToolResult detach(const std::string& device) {
    // The device is recorded before the busy check, so a refused detach also appears in detached.
    detached.push_back(device);
    if (volume_busy) return exited(1, "", "hdiutil: couldn't unmount \"disk4\" - Resource busy\n");
    // A successful detach removes every mount with that device entry; later info calls no longer
    // list it.
    std::erase_if(mounts, [&](const Mounted& m) { return m.device_entry == device; });
    return exited(0, "\"disk4\" ejected.\n");
  }

  // The move script: the file by reference, compared with the expected
  // identity, then moved to the Trash.
  ToolResult osascript(const ToolCall& call) {
    // Recorded first, so the tests can count script runs that went on to fail.
    osascript_calls.push_back(call);
    if (before_script) before_script();
    const auto& args = call.arguments;
    // The call must be "-l JavaScript -e <script> -- <path> <identity>". The path sits at index 5
    // and the identity JSON at index 6.
    if (args.size() != 7) return exited(1);
    const fs::path path = args[5];
    auto expected = support::parse_json_strict(args[6]);
    struct stat status {};
    // lstat does not follow links, so a link or anything that is not a regular file counts as
    // unavailable.
    if (!expected.ok() || ::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
      return exited(1, "", "execution error: Error: Installer unavailable (-2700)\n");
    }
    const auto& want = expected.value();
    // Device, inode, size and owner are compared as decimal strings; times are not compared. A
    // file renamed over the path has a new inode and fails here, even with the same size.
    if (want["device"] != std::to_string(status.st_dev) || want["inode"] != std::to_string(status.st_ino) ||
        want["size"] != std::to_string(status.st_size) || want["owner"] != std::to_string(status.st_uid)) {
      return exited(1, "", "execution error: Error: Installer identity changed (-2700)\n");
    }
    // The file keeps its name in the trash, which is why the tests look for home/.Trash/<image
    // name>.
    if (!script_leaves_file) {
      fs::create_directories(trash_);
      fs::rename(path, trash_ / path.filename());
    }
    return exited(0);
  }

  fs::path trash_;
};

// Gives the same preset answer to every dialog and keeps each dialog shown, in order.
class ScriptedDialogs final : public DialogHost {
 public:
  DialogAnswer answer;
  std::vector<MessageDialog> shown;
  DialogAnswer show(const MessageDialog& dialog) override {
    shown.push_back(dialog);
    return answer;
  }
};

// Seven texts. The tests find the first two as the confirmation's title and message and the next
// two as its buttons. The last three are the explanation's title, message and single button.
InstallerCleanupCopy host_copy() {
  return InstallerCleanupCopy{"Move the installer to the Trash?",
                              "Eject and move?",
                              "Move to Trash",
                              "Keep",
                              "Install first",
                              "Copy the app to Applications.",
                              "OK"};
}

// A machine with Zadodad installed in Applications and its image mounted.
class MacMachine {
 public:
  // Builds a home folder, a signed bundle in Applications, a 4096-byte image in Downloads and a
  // volume holding a signed copy. The fake records the image as mounted at /dev/disk4s1.
  MacMachine() {
    root_ = folder_.path();
    applications_ = root_ / "Applications";
    volumes_ = root_ / "Volumes";
    home_ = root_ / "home";
    downloads_ = home_ / "Downloads";
    fs::create_directories(home_);
    installed_ = make_bundle(applications_ / "Zadodad.app");
    executable_ = installed_ / "Contents" / "MacOS" / "Zadodad";
    image_ = downloads_ / "Zadodad-1.3.0.dmg";
    put(image_, std::string(4096, 'd'));
    volume_ = volumes_ / "Zadodad";
    copy_ = make_bundle(volume_ / "Zadodad.app");
    // An entry on the volume that is not a bundle, next to the copy.
    fs::create_directories(volume_ / ".fseventsd");
    mac_.mounts.push_back({image_, volume_, "/dev/disk4s1"});
  }
  // Copying is deleted because host() and runner_ capture this; a copy would still act on the
  // original machine.
  MacMachine(const MacMachine&) = delete;
  MacMachine& operator=(const MacMachine&) = delete;

  // Writes the Info.plist fixture and a four-byte executable, then signs the bundle with
  // kCodeHash.
  fs::path make_bundle(const fs::path& bundle, const std::string& info = fixture("Info.plist.json")) {
    put(bundle / "Contents" / "Info.plist", info);
    put(bundle / "Contents" / "MacOS" / "Zadodad", "\xCF\xFA\xED\xFE");
    mac_.sign(bundle);
    return bundle;
  }

  // Each call builds a new NativeHost from the current fields.
  NativeHost host() {
    NativeSeams seams;
    seams.runner = &runner_;
    // The lambda reads executable_ when it is called, so cases that change executable_ after
    // construction take effect.
    seams.executable = [this] { return executable_; };
    seams.applications = applications_;
    seams.volumes = volumes_;
    seams.dialogs = &dialogs_;
    return NativeHost(std::move(seams), home_, ::getuid());
  }

  // The candidate of the machine as it stands.
  Candidate candidate() {
    auto found = host().discover();
    EXPECT_TRUE(found.ok()) << (found.ok() ? "" : found.error());
    const auto* installed = found.ok() ? std::get_if<Installed>(&found.value()) : nullptr;
    EXPECT_TRUE(installed && installed->candidate);
    return installed && installed->candidate ? *installed->candidate : Candidate{};
  }

  // folder_ is declared first because mac_'s initializer uses its path; members are initialized in
  // declaration order, before the constructor body sets root_ and the rest.
  ScratchFolder folder_;
  fs::path root_, applications_, volumes_, home_, downloads_, installed_, executable_, image_, volume_, copy_;
  // This is the same folder as home_/.Trash, where the tests look for trashed images.
  FakeMac mac_{folder_.path() / "home" / ".Trash"};
  // Every call the host makes goes through runner_ to the fake machine, and runner_ keeps the
  // calls for inspection.
  ScriptedRunner runner_{[this](const ToolCall& call) { return mac_.answer(call); }};
  ScriptedDialogs dialogs_;
};

// A file's identity from its status, whatever its name.
FileIdentity identity_by_stat(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino),
                      static_cast<std::uint64_t>(status.st_size),
                      status.st_mtim.tv_sec,
                      status.st_mtim.tv_nsec,
                      status.st_ctim.tv_sec,
                      status.st_ctim.tv_nsec,
                      static_cast<std::uint32_t>(status.st_uid)};
}

// Each TEST_F gets a fresh machine through the MacMachine constructor.
class MacTree : public ::testing::Test, public MacMachine {};

// --- Host facts ------------------------------------------------------------------

TEST_F(MacTree, MountedImagesFromTheRecordedFormat) {
  // The recorded output with its placeholders filled, used both for the expected mounts and for
  // the plutil failure cases.
  const std::string recorded =
      replaced(replaced(fixture("hdiutil-info.json"), "@VOLUMES@", "/Volumes"), "@DOWNLOADS@", "/Users/me/Downloads");
  std::string hdiutil_output = recorded;
  std::optional<ToolFailure> plutil_failure;
  int plutil_status = 0;
  // The lambda captures hdiutil_output, plutil_failure and plutil_status by reference, so the
  // loops below change plutil's answer by setting them.
  ScriptedRunner runner([&](const ToolCall& call) -> ToolResult {
    // hdiutil's answer is fixed text; the test only checks that it reaches plutil's input
    // unchanged.
    if (call.program == "/usr/bin/hdiutil") return exited(0, "<?xml version=\"1.0\"?><plist>…</plist>");
    if (plutil_failure) return support::fail(*plutil_failure);
    return exited(plutil_status, hdiutil_output);
  });
  auto mounts = mounted_images(runner, "/Volumes");
  ASSERT_TRUE(mounts.ok()) << mounts.error();
  // Not: the partition scheme, the unmounted image, the one under
  // /private/tmp, the slice "/dev/disk7s", the relative image path, the
  // image without entities or without a path.
  const std::vector<Mount> expected = {
      {"/Users/me/Downloads/Zadodad-1.3.0.dmg", "/Volumes/Zadodad", "/dev/disk4s1"},
      {"/Users/me/Downloads/Multi.dmg", "/Volumes/Multi One", "/dev/disk7s1"},
      {"/Users/me/Downloads/Multi.dmg", "/Volumes/Multi Two", "/dev/disk7s2"},
  };
  // The Multi image has two mounted slices, so it gives two entries with the same image path.
  EXPECT_EQ(mounts.value(), expected);
  // hdiutil's plist went to plutil on standard input.
  ASSERT_EQ(runner.calls().size(), 2u);
  EXPECT_EQ(runner.calls()[0].arguments, (std::vector<std::string>{"info", "-plist"}));
  EXPECT_EQ(runner.calls()[1].input, "<?xml version=\"1.0\"?><plist>…</plist>");

  // Device entries and mount points, one entity each.
  struct Entity {
    std::string device;
    std::string mount_point;
    bool mounted;
  };
  // A device entry is accepted as /dev/disk<digits> followed by any number of s<digits> groups:
  // disk4, disk4s1 and disk12s3s1 pass, while disk, disk4s, disk4ss1, disks1, rdisk4s1 and a
  // trailing space fail. A mount point must be /Volumes or lie under it, and doubled or trailing
  // slashes are allowed. /VolumesX and a relative path fail.
  for (const Entity& e : std::vector<Entity>{{"/dev/disk4", "/Volumes/A", true},
                                             {"/dev/disk4s1", "/Volumes/A", true},
                                             {"/dev/disk12s3s1", "/Volumes/A", true},
                                             {"/dev/disk", "/Volumes/A", false},
                                             {"/dev/disk4s", "/Volumes/A", false},
                                             {"/dev/disk4ss1", "/Volumes/A", false},
                                             {"/dev/disks1", "/Volumes/A", false},
                                             {"/dev/rdisk4s1", "/Volumes/A", false},
                                             {"/dev/disk4s1 ", "/Volumes/A", false},
                                             {"/dev/disk4s1", "/Volumes", true},
                                             {"/dev/disk4s1", "/Volumes//A/", true},
                                             {"/dev/disk4s1", "/VolumesX/A", false},
                                             {"/dev/disk4s1", "Volumes/A", false},
                                             {"/dev/disk4s1", "/private/tmp/A", false}}) {
    Json entity = Json::object();
    entity["dev-entry"] = e.device;
    entity["mount-point"] = e.mount_point;
    Json image = Json::object();
    image["image-path"] = "/i.dmg";
    image["system-entities"] = Json::array({entity});
    Json info = Json::object();
    info["images"] = Json::array({image});
    hdiutil_output = info.dump();
    // Each case is one image with one entity, so the result has either one mount or none.
    auto one = mounted_images(runner, "/Volumes");
    ASSERT_TRUE(one.ok()) << e.device;
    EXPECT_EQ(one.value().size(), e.mounted ? 1u : 0u) << e.device << " at " << e.mount_point;
  }

  struct Failure {
    const char* name;
    std::string output;
    std::optional<ToolFailure> plutil;
    int status;
    std::string error;
  };
  // A well-formed answer without an images array gives "mappings unavailable". A non-zero exit or
  // non-JSON output from plutil gives "invalid metadata". Failing to start or to take the input
  // gives "could not read", and a missing input pipe has its own text.
  for (const Failure& f : std::vector<Failure>{
           {"no images", R"({"framework":"1"})", std::nullopt, 0, "Disk image mappings are unavailable"},
           {"images not an array", R"({"images":{}})", std::nullopt, 0, "Disk image mappings are unavailable"},
           {"not an object", R"([1])", std::nullopt, 0, "Disk image mappings are unavailable"},
           {"plutil fails", recorded, std::nullopt, 1, "Invalid installer metadata"},
           {"plutil prints something else", "not json", std::nullopt, 0, "Invalid installer metadata"},
           {"plutil cannot start", recorded, ToolFailure::start, 0, "Could not read installer metadata"},
           {"plutil stops reading", recorded, ToolFailure::input, 0, "Could not read installer metadata"},
           {"plutil has no input pipe", recorded, ToolFailure::input_unavailable, 0,
            "Installer metadata input is unavailable"},
       }) {
    hdiutil_output = f.output;
    plutil_failure = f.plutil;
    plutil_status = f.status;
    auto failed = mounted_images(runner, "/Volumes");
    ASSERT_FALSE(failed.ok()) << f.name;
    EXPECT_EQ(failed.error(), f.error) << f.name;
  }
  // Back on the fake machine, a failing info run is reported with the helper's path.
  mac_.hdiutil_fails = true;
  EXPECT_EQ(mounted_images(runner_, volumes_).error(), "Installer helper /usr/bin/hdiutil failed");
}

TEST_F(MacTree, RunningAndInstalledBundles) {
  put(root_ / "bin" / "tool", "x");
  put(root_ / "Outer.app" / "Contents" / "Helpers" / "Inner.app" / "Contents" / "MacOS" / "inner", "x");
  put(root_ / "Upper.APP" / "Contents" / "MacOS" / "upper", "x");
  fs::create_directories(root_ / "links");
  // A link to the installed executable, which should lead back to the installed bundle.
  fs::create_symlink(executable_, root_ / "links" / "zadodad");
  struct Case {
    const char* name;
    std::optional<fs::path> executable;
    std::optional<fs::path> bundle;  // none: no bundle
    bool fails = false;
  };
  for (const Case& c : std::vector<Case>{
           {"inside a bundle", executable_, installed_},
           {"through a link into a bundle", root_ / "links" / "zadodad", installed_},
           {"a nested bundle gives the inner one", root_ / "Outer.app/Contents/Helpers/Inner.app/Contents/MacOS/inner",
            root_ / "Outer.app/Contents/Helpers/Inner.app"},
           {"not inside any bundle", root_ / "bin" / "tool", std::nullopt},
           {"APP in upper case is no bundle", root_ / "Upper.APP/Contents/MacOS/upper", std::nullopt},
           {"an executable that is gone", root_ / "gone", std::nullopt, true},
           {"no executable path", std::nullopt, std::nullopt, true},
       }) {
    // running_bundle is asked for an optional path. A missing path or a file that is gone is an
    // error, and an executable outside any bundle is a success with no bundle. Only a lower-case
    // .app name counts as a bundle.
    auto found = running_bundle([&] { return c.executable; });
    if (c.fails) {
      ASSERT_FALSE(found.ok()) << c.name;
      EXPECT_EQ(found.error(), "App executable is unavailable") << c.name;
      continue;
    }
    ASSERT_TRUE(found.ok()) << c.name;
    EXPECT_EQ(found.value(), c.bundle) << c.name;
  }

  // Places to test installed_bundle against: a sub-folder, the home Applications folder, and an
  // entry in Applications that is a link to a bundle elsewhere.
  fs::create_directories(applications_ / "Sub" / "Z.app");
  fs::create_directories(home_ / "Applications" / "Z.app");
  fs::create_directories(root_ / "real" / "Linked.app");
  fs::create_symlink(root_ / "real" / "Linked.app", applications_ / "Linked.app");
  struct Place {
    fs::path bundle;
    bool installed;
  };
  // Installed means directly inside applications_ or inside home/Applications; a doubled slash
  // still matches. A sub-folder, a link, a missing bundle, the volume and "/" do not.
  for (const Place& p : std::vector<Place>{{installed_, true},
                                           {applications_.native() + "//Zadodad.app", true},
                                           {home_ / "Applications" / "Z.app", true},
                                           {applications_ / "Sub" / "Z.app", false},
                                           {applications_ / "Linked.app", false},
                                           {applications_ / "Missing.app", false},
                                           {volume_ / "Zadodad.app", false},
                                           {"/", false}}) {
    EXPECT_EQ(installed_bundle(p.bundle, home_, applications_), p.installed) << p.bundle;
  }
}

TEST_F(MacTree, AppIdentityFromTheSignatureAndTheInformationList) {
  const std::string info = fixture("Info.plist.json");
  const std::string display = replaced(fixture("codesign-display.txt"), "@BUNDLE@", installed_.native());
  // without and with edit one key of the Info.plist JSON, to make each incomplete or mistyped
  // case.
  auto without = [](std::string json_text, const char* key) {
    Json value = Json::parse(json_text);
    value.erase(key);
    return value.dump();
  };
  auto with = [](std::string json_text, const char* key, Json v) {
    Json value = Json::parse(json_text);
    value[key] = v;
    return value.dump();
  };
  struct Case {
    const char* name;
    std::optional<std::string> plist;        // none: no Info.plist
    std::optional<std::string> description;  // none: not signed
    std::optional<std::string> error;
  };
  const std::string no_identity = "App must have one verified signing identity";
  const std::string incomplete = "App metadata is incomplete";
  // TeamIdentifier, CDHash and Identifier must each appear exactly once with a value, and
  // Identifier must equal the bundle identifier exactly, including case. Version, build and
  // identifier in the information list must be non-empty strings. Lines ending in CR LF are
  // accepted.
  for (const Case& c : std::vector<Case>{
           {"signed and complete", info, display, std::nullopt},
           {"lines ending in CR LF", info, replaced(display, "\n", "\r\n"), std::nullopt},
           {"TeamIdentifier not set", info, replaced(display, "TeamIdentifier=AB12CD34EF", "TeamIdentifier=not set"),
            no_identity},
           {"two CDHash lines", info, display + "CDHash=" + kCodeHash + "\n", no_identity},
           {"an empty CDHash", info, replaced(display, "CDHash=" + kCodeHash, "CDHash="), no_identity},
           {"no TeamIdentifier", info, replaced(display, "TeamIdentifier=AB12CD34EF\n", ""), no_identity},
           {"no Identifier", info, replaced(display, "Identifier=com.dirozuvo.zadodad.app\n", ""), no_identity},
           {"identifiers disagree", info,
            replaced(display, "Identifier=com.dirozuvo.zadodad.app", "Identifier=com.dirozuvo.other"),
            "App identifiers disagree"},
           {"identifiers differ in case", info,
            replaced(display, "Identifier=com.dirozuvo.zadodad.app", "Identifier=com.dirozuvo.Zadodad.app"),
            "App identifiers disagree"},
           {"no short version", without(info, "CFBundleShortVersionString"), display, incomplete},
           {"an empty build", with(info, "CFBundleVersion", ""), display, incomplete},
           {"an identifier that is a number", with(info, "CFBundleIdentifier", 5), display, incomplete},
           {"no Info.plist", std::nullopt, display, "App metadata is unavailable"},
           {"an Info.plist plutil refuses", std::string("<plist"), display, "Invalid installer metadata"},
           {"a description that is not UTF-8", info, display + "Comment=\xFF\n", "App signature is invalid"},
           {"not signed", info, std::nullopt, "Installer helper /usr/bin/codesign failed"},
       }) {
    // Each case starts from no Info.plist and no signatures, so nothing carries over from the case
    // before.
    fs::remove(installed_ / "Contents" / "Info.plist");
    if (c.plist) put(installed_ / "Contents" / "Info.plist", *c.plist);
    mac_.signatures.clear();
    if (c.description) mac_.signatures[installed_.native()] = *c.description;
    auto identity = app_identity(runner_, installed_);
    if (c.error) {
      ASSERT_FALSE(identity.ok()) << c.name;
      EXPECT_EQ(identity.error(), *c.error) << c.name;
    } else {
      ASSERT_TRUE(identity.ok()) << c.name << ": " << identity.error();
      EXPECT_EQ(identity.value(), sample_app()) << c.name;
    }
  }
  // The two codesign runs as the tool is asked, the Info.plist's bytes to plutil.
  const auto calls = runner_.calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0].program, "/usr/bin/codesign");
  EXPECT_EQ(calls[0].arguments, (std::vector<std::string>{"--verify", "--deep", "--strict", installed_.native()}));
  EXPECT_EQ(calls[1].arguments, (std::vector<std::string>{"-d", "--verbose=4", installed_.native()}));
  EXPECT_EQ(calls[2].program, "/usr/bin/plutil");
  EXPECT_EQ(calls[2].input, info);

  // The display run's own failures.
  struct Display {
    ToolResult result;
    std::string error;
  };
  for (const Display& d :
       std::vector<Display>{{support::fail(ToolFailure::wait), "Could not verify signed app identity"},
                            {exited(1, "", "x"), "App signature is unavailable"}}) {
    ScriptedRunner runner([&](const ToolCall& call) -> ToolResult {
      // Verify passes, so the failure under test comes from the display run. A failed wait and a
      // non-zero exit give different texts.
      if (call.arguments[0] == "--verify") return exited(0);
      return d.result;
    });
    EXPECT_EQ(app_identity(runner, installed_).error(), d.error);
  }
  // If codesign cannot start at all, the error names the helper it could not run.
  ScriptedRunner missing([](const ToolCall&) -> ToolResult { return support::fail(ToolFailure::start); });
  EXPECT_EQ(app_identity(missing, installed_).error(), "Could not run installer helper /usr/bin/codesign");
  // A bundle path that is not UTF-8 is refused as invalid.
  EXPECT_EQ(app_identity(runner_, fs::path("/Applications/\xFF.app")).error(), "App path is invalid");
}

TEST_F(MacTree, FileIdentityOfAnImage) {
  struct stat status {};
  ASSERT_EQ(::lstat(image_.c_str(), &status), 0);
  // On success, the identity holds lstat's device, inode, size, both times and the owner. The size
  // is 4096 because the constructor wrote that many bytes.
  auto read = FileIdentity::read(image_, ::getuid());
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value(),
            (FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino), 4096,
                          status.st_mtim.tv_sec, status.st_mtim.tv_nsec, status.st_ctim.tv_sec, status.st_ctim.tv_nsec,
                          ::getuid()}));

  const std::string refused = "Installer must be an owned, regular disk image without links";
  put(downloads_ / "linked.dmg", "x");
  fs::create_hard_link(downloads_ / "linked.dmg", root_ / "second-link.dmg");
  fs::create_symlink(image_, downloads_ / "through-link.dmg");
  put(downloads_ / "foreign.dmg", "x");
  // Giving the file to another user needs the right to chown, which is why the tests are expected
  // to run as root.
  ASSERT_EQ(::chown((downloads_ / "foreign.dmg").c_str(), 12345, 12345), 0) << "the tests run as root";
  put(downloads_ / "UPPER.DMG", "x");
  put(downloads_ / "image.img", "x");
  fs::create_directories(downloads_ / "folder.dmg");
  // A folder link through which the real image can be reached, refused below like a link to the
  // file itself.
  fs::create_directory_symlink(downloads_, root_ / "linked-downloads");
  struct Case {
    fs::path path;
    std::string error;
  };
  // Refused: a file with a second hard link, a symbolic link, a file owned by someone else, an
  // upper-case or non-dmg extension, a folder, and a path through a linked folder. A missing file
  // gets the separate "unavailable" text.
  for (const Case& c : std::vector<Case>{{downloads_ / "linked.dmg", refused},
                                         {downloads_ / "through-link.dmg", refused},
                                         {downloads_ / "foreign.dmg", refused},
                                         {downloads_ / "UPPER.DMG", refused},
                                         {downloads_ / "image.img", refused},
                                         {downloads_ / "folder.dmg", refused},
                                         {root_ / "linked-downloads" / "Zadodad-1.3.0.dmg", refused},
                                         {downloads_ / "missing.dmg", "Installer is unavailable"}}) {
    auto failed = FileIdentity::read(c.path, ::getuid());
    ASSERT_FALSE(failed.ok()) << c.path;
    EXPECT_EQ(failed.error(), c.error) << c.path;
  }
}

// --- The host ------------------------------------------------------------------------

TEST(MacHost, DiscoverFindsTheImageByIdentity) {
  struct Case {
    const char* name;
    std::function<void(MacMachine&)> change;
    // Ineligible, RunningFromImage and Installed are the discovery outcomes. one and none split
    // Installed by whether it carries a candidate, and fails expects an error text.
    enum { ineligible, from_image, none, one, fails } expect;
    std::string error = {};
  };
  // Points the recorded mount at another image path while the volume stays the same.
  auto remount = [](MacMachine& t, const fs::path& image) { t.mac_.mounts.front().image = image; };
  const std::vector<Case> cases = {
      {"installed in Applications, its image mounted", [](MacMachine&) {}, Case::one},
      {"started from the mounted volume",
       [](MacMachine& t) { t.executable_ = t.copy_ / "Contents" / "MacOS" / "Zadodad"; }, Case::from_image},
      {"installed in a sub-folder of Applications",
       [](MacMachine& t) {
         fs::create_directories(t.applications_ / "Tools");
         fs::rename(t.installed_, t.applications_ / "Tools" / "Zadodad.app");
         t.executable_ = t.applications_ / "Tools" / "Zadodad.app" / "Contents" / "MacOS" / "Zadodad";
         t.mac_.sign(t.applications_ / "Tools" / "Zadodad.app");
       },
       Case::ineligible},
      {"installed in the home folder's Applications",
       [](MacMachine& t) {
         t.make_bundle(t.home_ / "Applications" / "Zadodad.app");
         t.executable_ = t.home_ / "Applications" / "Zadodad.app" / "Contents" / "MacOS" / "Zadodad";
       },
       Case::one},
      {"not inside a bundle", [](MacMachine& t) { t.executable_ = t.root_ / "Applications"; }, Case::ineligible},
      {"an installed bundle whose signature does not verify",
       [](MacMachine& t) { t.mac_.signatures.erase(t.installed_.native()); }, Case::ineligible},
      {"the image holds another build (code hash)", [](MacMachine& t) { t.mac_.sign(t.copy_, "00112233"); },
       Case::none},
      {"the image holds another version",
       [](MacMachine& t) {
         Json info = Json::parse(fixture("Info.plist.json"));
         info["CFBundleShortVersionString"] = "1.2.9";
         put(t.copy_ / "Contents" / "Info.plist", info.dump());
       },
       Case::none},
      {"an identical copy under another name",
       [](MacMachine& t) {
         fs::rename(t.copy_, t.volume_ / "Zadodad Installer.app");
         t.mac_.sign(t.volume_ / "Zadodad Installer.app");
       },
       Case::one},
      {"the copy is a link to a bundle",
       [](MacMachine& t) {
         fs::rename(t.copy_, t.root_ / "Zadodad.app");
         t.mac_.sign(t.root_ / "Zadodad.app");
         fs::create_directory_symlink(t.root_ / "Zadodad.app", t.copy_);
       },
       Case::none},
      {"two mounted images with identical copies",
       [](MacMachine& t) {
         put(t.downloads_ / "Copy.dmg", "other");
         t.make_bundle(t.volumes_ / "Copy" / "Zadodad.app");
         t.mac_.mounts.push_back({t.downloads_ / "Copy.dmg", t.volumes_ / "Copy", "/dev/disk5s1"});
       },
       Case::fails, "More than one matching installer is mounted"},
      {"an image with a second hard link",
       [](MacMachine& t) { fs::create_hard_link(t.image_, t.root_ / "backup.dmg"); }, Case::none},
      {"an image owned by another user", [](MacMachine& t) { ASSERT_EQ(::chown(t.image_.c_str(), 12345, 12345), 0); },
       Case::none},
      {"an image reached through a symbolic link",
       [remount](MacMachine& t) {
         fs::create_symlink(t.image_, t.downloads_ / "Link.dmg");
         remount(t, t.downloads_ / "Link.dmg");
       },
       Case::none},
      {"an image whose extension is not dmg",
       [remount](MacMachine& t) {
         fs::rename(t.image_, t.downloads_ / "Zadodad.sparseimage");
         remount(t, t.downloads_ / "Zadodad.sparseimage");
       },
       Case::none},
      {"the disk-image tool fails", [](MacMachine& t) { t.mac_.hdiutil_fails = true; }, Case::fails,
       "Installer helper /usr/bin/hdiutil failed"},
      {"the running executable is gone", [](MacMachine& t) { t.executable_ = t.root_ / "gone"; }, Case::fails,
       "App executable is unavailable"},
  };
  // The change is applied before the host is built, so it sees the changed executable and fake
  // state.
  for (const Case& c : cases) {
    MacMachine t;
    c.change(t);
    auto found = t.host().discover();
    if (c.expect == Case::fails) {
      ASSERT_FALSE(found.ok()) << c.name;
      EXPECT_EQ(found.error(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(found.ok()) << c.name << ": " << found.error();
    const Discovery& d = found.value();
    if (c.expect == Case::ineligible) {
      EXPECT_TRUE(std::holds_alternative<Ineligible>(d)) << c.name;
    } else if (c.expect == Case::from_image) {
      EXPECT_TRUE(std::holds_alternative<RunningFromImage>(d)) << c.name;
    } else {
      ASSERT_TRUE(std::holds_alternative<Installed>(d)) << c.name;
      const auto& k = std::get<Installed>(d).candidate;
      ASSERT_EQ(k.has_value(), c.expect == Case::one) << c.name;
      if (!k) continue;
      // A found candidate holds the image path and its identity, the sample app, the recorded
      // mount, a bundle directly on the volume, and the volume folder's device and inode as stat
      // reports them.
      EXPECT_EQ(k->artifact.source, t.image_) << c.name;
      EXPECT_EQ(k->artifact.file, FileIdentity::read(t.image_, ::getuid()).value()) << c.name;
      EXPECT_EQ(k->artifact.app, sample_app()) << c.name;
      EXPECT_EQ(k->mount, (Mount{t.image_, t.volume_, "/dev/disk4s1"})) << c.name;
      EXPECT_EQ(k->app_path.parent_path(), t.volume_) << c.name;
      EXPECT_EQ(k->app_path.extension(), ".app") << c.name;
      struct stat volume {};
      ASSERT_EQ(::stat(t.volume_.c_str(), &volume), 0);
      EXPECT_EQ(k->volume_device, static_cast<std::uint64_t>(volume.st_dev)) << c.name;
      EXPECT_EQ(k->volume_inode, static_cast<std::uint64_t>(volume.st_ino)) << c.name;
    }
  }
}

TEST_F(MacTree, DiscoverLooksAtTheFirstHundredEntriesOfAVolume) {
  // 101 entries that could all be bundles; which one is the real copy
  // decides, by its place in the volume's listing order.
  fs::remove_all(volume_);
  // 101 empty .app folders, none of them a bundle yet.
  for (int i = 0; i < 101; ++i) fs::create_directories(volume_ / ("Entry " + std::to_string(i) + ".app"));
  std::vector<std::string> order;
  // The order comes from readdir, not from the names, because the test is about the position in
  // the listing.
  DIR* dir = ::opendir(volume_.c_str());
  ASSERT_NE(dir, nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") order.emplace_back(name);
  }
  ::closedir(dir);
  ASSERT_EQ(order.size(), 101u);
  // With the real copy at place 99 (the hundredth entry) a candidate is found; at place 100 (the
  // hundred-first) none is, so discovery stops after 100 entries.
  for (std::size_t place : {99u, 100u}) {
    // Each round strips every Contents folder so only the one at place is a full bundle.
    for (const auto& name : order) fs::remove_all(volume_ / name / "Contents");
    make_bundle(volume_ / order[place]);
    auto found = host().discover();
    ASSERT_TRUE(found.ok()) << found.error();
    ASSERT_TRUE(std::holds_alternative<Installed>(found.value()));
    EXPECT_EQ(std::get<Installed>(found.value()).candidate.has_value(), place < 100) << "entry " << place;
  }
}

TEST(MacHost, ValidateAndPendingCompareIdentities) {
  struct Case {
    const char* name;
    std::function<void(MacMachine&)> change;
    std::optional<std::string> with_candidate;  // none: valid
    std::optional<std::string> without_candidate;
    // Success with true means the pending artifact is still current, success with false means it
    // changed, and failure carries a text.
    support::Result<bool, std::string> pending;
  };
  const std::string mapping = "Installer mapping changed since confirmation";
  const std::string still = "Installer is still mounted";
  const std::string changed = "Installer changed since confirmation";
  const std::string refused = "Installer must be an owned, regular disk image without links";
  const std::string app_changed = "Installed app identity changed";
  // With the candidate, validation needs the same mapping, volume and copy as at confirmation.
  // Without it, the image must no longer be mounted. File and app changes fail both ways, and
  // pending_is_current is then false.
  const std::vector<Case> cases = {
      {"unchanged, still mounted", [](MacMachine&) {}, std::nullopt, still, true},
      {"unchanged, ejected", [](MacMachine& t) { t.mac_.mounts.clear(); }, mapping, std::nullopt, true},
      {"the image file touched",
       [](MacMachine& t) {
         // Leaves the access time and sets the modification time to 1000 s and 5 ns, so only that
         // part of the identity changes.
         struct timespec times[2] = {{0, UTIME_OMIT}, {1000, 5}};
         ASSERT_EQ(::utimensat(AT_FDCWD, t.image_.c_str(), times, 0), 0);
       },
       changed, changed, false},
      {"the image file replaced by another of the same name",
       [](MacMachine& t) {
         put(t.downloads_ / "new.dmg", "new");
         // A rename over the path gives it another inode, so the identity differs even though the
         // name is the same.
         fs::rename(t.downloads_ / "new.dmg", t.image_);
       },
       changed, changed, false},
      {"the image file deleted", [](MacMachine& t) { fs::remove(t.image_); }, "Installer is unavailable",
       "Installer is unavailable", false},
      {"a second hard link to the image", [](MacMachine& t) { fs::create_hard_link(t.image_, t.root_ / "again.dmg"); },
       refused, refused, false},
      {"the image now owned by another user",
       [](MacMachine& t) { ASSERT_EQ(::chown(t.image_.c_str(), 12345, 12345), 0); }, refused, refused, false},
      {"another build installed meanwhile", [](MacMachine& t) { t.mac_.sign(t.installed_, "99"); }, app_changed,
       app_changed, false},
      {"the installed bundle moved into a sub-folder",
       [](MacMachine& t) {
         fs::create_directories(t.applications_ / "Old");
         fs::rename(t.installed_, t.applications_ / "Old" / "Zadodad.app");
         t.executable_ = t.applications_ / "Old" / "Zadodad.app" / "Contents" / "MacOS" / "Zadodad";
         t.mac_.sign(t.applications_ / "Old" / "Zadodad.app");
       },
       app_changed, app_changed, false},
      {"no bundle around the executable", [](MacMachine& t) { t.executable_ = t.root_ / "Applications"; },
       "App bundle is unavailable", "App bundle is unavailable",
       support::fail(std::string("App bundle is unavailable"))},
      {"the image mounted a second time",
       [](MacMachine& t) {
         // The same image mounted twice is a changed mapping, even though the original mount is
         // still listed.
         t.mac_.mounts.push_back({t.image_, t.volumes_ / "Zadodad 1", "/dev/disk6s1"});
       },
       mapping, still, true},
      {"mounted at another device entry", [](MacMachine& t) { t.mac_.mounts.front().device_entry = "/dev/disk9s1"; },
       mapping, still, true},
      {"mounted at another mount point",
       [](MacMachine& t) { t.mac_.mounts.front().mount_point = t.volumes_ / "Zadodad 1"; }, mapping, still, true},
      {"the copy on the volume is another build", [](MacMachine& t) { t.mac_.sign(t.copy_, "77"); }, mapping, still,
       true},
      {"another volume at the mount point",
       [](MacMachine& t) {
         // A fresh folder with a signed copy at the same path has another inode, so the volume,
         // not the mapping, is reported as changed.
         fs::rename(t.volume_, t.root_ / "old-volume");
         t.make_bundle(t.copy_);
       },
       "Installer volume changed since confirmation", still, true},
  };
  for (const Case& c : cases) {
    MacMachine t;
    // The candidate is taken before the change, as at confirmation.
    const Candidate k = t.candidate();
    c.change(t);
    NativeHost h = t.host();
    auto with = h.validate(k.artifact, &k);
    if (c.with_candidate) {
      EXPECT_FALSE(with.ok()) << c.name;
      if (!with.ok()) {
        EXPECT_EQ(with.error(), *c.with_candidate) << c.name;
      }
    } else {
      EXPECT_TRUE(with.ok()) << c.name << ": " << (with.ok() ? "" : with.error());
    }
    // A null candidate asks for validation of the file alone, after an eject.
    auto without = h.validate(k.artifact, nullptr);
    if (c.without_candidate) {
      EXPECT_FALSE(without.ok()) << c.name;
      if (!without.ok()) {
        EXPECT_EQ(without.error(), *c.without_candidate) << c.name;
      }
    } else {
      EXPECT_TRUE(without.ok()) << c.name << ": " << (without.ok() ? "" : without.error());
    }
    auto pending = h.pending_is_current(k.artifact);
    ASSERT_EQ(pending.ok(), c.pending.ok()) << c.name;
    if (pending.ok()) {
      EXPECT_EQ(pending.value(), c.pending.value()) << c.name;
    }
    if (!pending.ok()) {
      EXPECT_EQ(pending.error(), c.pending.error()) << c.name;
    }
  }
}

TEST_F(MacTree, TheVolumeChecksOfACandidate) {
  Candidate k = candidate();
  // The mount point gone while the recorded bundle path still answers.
  Candidate moved = k;
  // Both the candidate and the machine report a mount point that does not exist, while the bundle
  // path recorded earlier still exists.
  moved.mount.mount_point = volumes_ / "Gone";
  mac_.mounts.front().mount_point = moved.mount.mount_point;
  EXPECT_EQ(host().validate(moved.artifact, &moved).error(), "Installer volume disappeared");
  mac_.mounts.front().mount_point = volume_;
  // The running application on the candidate's volume.
  Candidate around = k;
  // The candidate's volume is now the Applications folder with its real device and inode, the
  // folder that holds the running app.
  around.mount.mount_point = applications_;
  around.volume_device = identity_by_stat(applications_).device;
  struct stat status {};
  ASSERT_EQ(::stat(applications_.c_str(), &status), 0);
  around.volume_inode = status.st_ino;
  mac_.mounts.front().mount_point = applications_;
  // mounted_images keeps only mount points under volumes_, so widening it to root_ keeps the mount
  // at applications_ in the list.
  volumes_ = root_;  // so that the disk-image list keeps a mount there
  // Even with matching device and inode, this case must fail with the volume-changed text.
  EXPECT_EQ(host().validate(around.artifact, &around).error(), "Installer volume changed since confirmation");
}

TEST_F(MacTree, PendingOfAPathThatIsOddOrCannotBeInspected) {
  Artifact a = candidate().artifact;
  // Beneath a regular file: the look-up fails, and not with "nothing there".
  Artifact beneath = a;
  // A path beneath a regular file is an inspection error, not false and not "unavailable".
  beneath.source = image_ / "inner.dmg";
  auto pending = host().pending_is_current(beneath);
  ASSERT_FALSE(pending.ok());
  EXPECT_EQ(pending.error(), "Could not inspect pending installer");
  // The same file under a name whose extension is not dmg.
  Artifact renamed = a;
  renamed.source = downloads_ / "Zadodad.img";
  fs::rename(image_, renamed.source);
  // The identity is refreshed after the rename, so only the .img extension separates this case
  // from a current one.
  renamed.file = identity_by_stat(renamed.source);
  EXPECT_EQ(host().pending_is_current(renamed).value(), false);
  // The same file reached through a linked folder.
  fs::rename(renamed.source, image_);
  fs::create_directory_symlink(downloads_, root_ / "linked");
  Artifact linked = a;
  linked.source = root_ / "linked" / "Zadodad-1.3.0.dmg";
  linked.file = identity_by_stat(image_);
  // The same file reached through a linked folder is not current either.
  EXPECT_EQ(host().pending_is_current(linked).value(), false);
  // The two renames changed the file's ctime, so the identity recorded at discovery is stale. With
  // a fresh identity, the original path is current again.
  a.file = linked.file;
  EXPECT_EQ(host().pending_is_current(a).value(), true);
}

TEST_F(MacTree, TheDialogsAndTheirAnswers) {
  using Kind = DialogAnswer::Kind;
  struct Case {
    DialogAnswer answer;
    Confirmation confirmation;
  };
  // Only the exact label "Move to Trash" or a plain OK means move, and only the exact label "Keep"
  // means keep. Every other answer, including "keep" in lower case, dismisses.
  for (const Case& c : std::vector<Case>{{{Kind::label, "Move to Trash"}, Confirmation::move},
                                         {{Kind::label, "Keep"}, Confirmation::keep},
                                         {{Kind::label, "keep"}, Confirmation::dismiss},
                                         {{Kind::label, "OK"}, Confirmation::dismiss},
                                         {{Kind::ok, ""}, Confirmation::move},
                                         {{Kind::cancel, ""}, Confirmation::dismiss},
                                         {{Kind::yes, ""}, Confirmation::dismiss},
                                         {{Kind::no, ""}, Confirmation::dismiss},
                                         {{Kind::closed, ""}, Confirmation::dismiss}}) {
    dialogs_.answer = c.answer;
    EXPECT_EQ(host().confirm(host_copy()), c.confirmation) << c.answer.label << " " << static_cast<int>(c.answer.kind);
  }
  host().explain_installation(host_copy());
  // Ten dialogs: one for each of the nine confirm calls, then the explanation.
  ASSERT_EQ(dialogs_.shown.size(), 10u);
  EXPECT_EQ(dialogs_.shown.front().title, "Move the installer to the Trash?");
  EXPECT_EQ(dialogs_.shown.front().message, "Eject and move?");
  EXPECT_EQ(dialogs_.shown.front().buttons, (std::vector<std::string>{"Move to Trash", "Keep"}));
  EXPECT_EQ(dialogs_.shown.back().title, "Install first");
  EXPECT_EQ(dialogs_.shown.back().message, "Copy the app to Applications.");
  EXPECT_EQ(dialogs_.shown.back().buttons, std::vector<std::string>{"OK"});
}

TEST_F(MacTree, EjectAndTrash) {
  const Candidate k = candidate();
  // A busy volume: the detach is refused and the image is untouched.
  mac_.volume_busy = true;
  EXPECT_EQ(host().eject(k).error(), "Installer helper /usr/bin/hdiutil failed");
  // A refused detach leaves the image's identity exactly as it was at discovery.
  EXPECT_EQ(identity_by_stat(image_), k.artifact.file);
  mac_.volume_busy = false;
  ASSERT_TRUE(host().eject(k).ok());
  // The busy attempt and the successful one both detached the volume's device entry.
  EXPECT_EQ(mac_.detached, (std::vector<std::string>{"/dev/disk4s1", "/dev/disk4s1"}));
  EXPECT_TRUE(mac_.mounts.empty());

  // The script's seven arguments and the expected identity, exactly.
  ASSERT_TRUE(host().trash(k.artifact).ok());
  ASSERT_EQ(mac_.osascript_calls.size(), 1u);
  const auto& file = k.artifact.file;
  // Keys in sorted order (device, inode, owner, size) with decimal strings as values, the form the
  // fake script compares against lstat.
  const std::string identity = "{\"device\":\"" + std::to_string(file.device) + "\",\"inode\":\"" +
                               std::to_string(file.inode) + "\",\"owner\":\"" + std::to_string(::getuid()) +
                               "\",\"size\":\"4096\"}";
  EXPECT_EQ(mac_.osascript_calls[0].arguments,
            (std::vector<std::string>{"-l", "JavaScript", "-e", move_script(), "--", image_.native(), identity}));
  EXPECT_EQ(mac_.osascript_calls[0].input, "");
  // The script text must start with a newline and contain these Foundation calls.
  EXPECT_EQ(move_script().front(), '\n');
  for (const char* part :
       {"ObjC.import('Foundation')", "function run(argv)", "NSFileManager.defaultManager", "fileURLWithPath",
        "fileReferenceURL", "attributesOfItemAtPathError", "NSFileSystemNumber", "NSFileSystemFileNumber", "NSFileSize",
        "NSFileOwnerAccountID", "NSFileTypeRegular", "trashItemAtURLResultingItemURLError"}) {
    EXPECT_NE(move_script().find(part), std::string::npos) << part;
  }
  EXPECT_FALSE(fs::exists(image_));
  EXPECT_TRUE(fs::exists(home_ / ".Trash" / "Zadodad-1.3.0.dmg"));

  struct Case {
    const char* name;
    std::function<void(MacMachine&)> change;
    std::string error;
    bool script_runs;
  };
  // A change before the move is caught by the host's own check, so the script never runs. A change
  // made after that check reaches the script, whose identity check fails, and the result is
  // reported as an osascript failure. A success that leaves the file is caught afterwards.
  const std::vector<Case> cases = {
      {"changed before the move",
       [](MacMachine& t) {
         // The new file has the same size but another inode.
         put(t.downloads_ / "new.dmg", std::string(4096, 'e'));
         fs::rename(t.downloads_ / "new.dmg", t.image_);
       },
       "Installer changed before moving to Trash", false},
      {"gone before the move", [](MacMachine& t) { fs::remove(t.image_); }, "Installer is unavailable", false},
      {"replaced between the check and the script",
       [](MacMachine& t) {
         // The hook captures t by reference; t lives until the end of this loop iteration, after
         // trash() has returned.
         t.mac_.before_script = [&t] {
           put(t.downloads_ / "new.dmg", std::string(4096, 'e'));
           fs::rename(t.downloads_ / "new.dmg", t.image_);
         };
       },
       "Installer helper /usr/bin/osascript failed", true},
      {"the script succeeds but the file stays", [](MacMachine& t) { t.mac_.script_leaves_file = true; },
       "Installer path remains after moving to Trash", true},
  };
  for (const Case& c : cases) {
    MacMachine t;
    const Candidate now = t.candidate();
    c.change(t);
    auto trashed = t.host().trash(now.artifact);
    ASSERT_FALSE(trashed.ok()) << c.name;
    EXPECT_EQ(trashed.error(), c.error) << c.name;
    EXPECT_EQ(t.mac_.osascript_calls.size(), c.script_runs ? 1u : 0u) << c.name;
  }

  // A path that is not UTF-8 never reaches the script.
  MacMachine t;
  // A file whose name is not UTF-8, with an identity read from the file itself, must be refused
  // before osascript is ever called.
  const fs::path odd = t.downloads_ / "Zadodad-\xFF.dmg";
  put(odd, "x");
  Artifact artifact{odd, FileIdentity::read(odd, ::getuid()).value(), sample_app()};
  EXPECT_EQ(t.host().trash(artifact).error(), "Installer path is invalid");
  EXPECT_TRUE(t.mac_.osascript_calls.empty());
}

TEST_F(MacTree, AWholeRunFromTheOfferToTheTrash) {
  const fs::path state_path = root_ / "config" / "installer-cleanup.json";
  // One session object serves both runs, as within one process.
  SessionState session;
  dialogs_.answer = DialogAnswer{DialogAnswer::Kind::label, "Move to Trash"};
  // The volume is busy at first: the eject fails and the move stays pending.
  mac_.volume_busy = true;
  NativeHost first = host();
  auto failed = run_session(first, state_path, host_copy(), session);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Installer helper /usr/bin/hdiutil failed");
  auto pending = read_state(state_path);
  ASSERT_TRUE(pending.ok() && pending.value().pending);
  EXPECT_EQ(pending.value().pending->source, image_);

  // The next run resumes without asking.
  mac_.volume_busy = false;
  NativeHost second = host();
  ASSERT_TRUE(run_session(second, state_path, host_copy(), session).ok());
  // The second run moves the image without asking, so the only dialog is the one from the first
  // run.
  EXPECT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_FALSE(fs::exists(image_));
  EXPECT_TRUE(fs::exists(home_ / ".Trash" / "Zadodad-1.3.0.dmg"));
  auto done = read_state(state_path);
  ASSERT_TRUE(done.ok());
  // Once the move is done, nothing is pending, and one decision is kept for the sample app.
  EXPECT_FALSE(done.value().pending);
  ASSERT_EQ(done.value().decisions.size(), 1u);
  EXPECT_EQ(done.value().decisions.front().app, sample_app());
}

// --- The real runner ---------------------------------------------------------------

TEST(ToolRunner, RealProgramsAndTheirEnds) {
  host_tools::PosixToolRunner runner;
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> arguments;
    std::optional<int> status;
    std::string out;
    std::string err;
    std::string command_result;  // command()'s failure text, or "" for success
  };
  // run succeeds whenever the program started. exit_status is empty when a signal ended it.
  // command() returns standard output only for status 0 and otherwise names the helper that
  // failed.
  for (const Case& c : std::vector<Case>{
           {"exit status 1 with output",
            "/bin/sh",
            {"-c", "echo out; echo err >&2; exit 1"},
            1,
            "out\n",
            "err\n",
            "Installer helper /bin/sh failed"},
           {"exit status 0", "/bin/sh", {"-c", "printf 501; printf warn >&2"}, 0, "501", "warn", ""},
           {"ended by a signal",
            "/bin/sh",
            {"-c", "kill -9 $$"},
            std::nullopt,
            "",
            "",
            "Installer helper /bin/sh failed"},
           {"standard input is empty for command()", "/bin/cat", {}, 0, "", "", ""},
       }) {
    auto ran = runner.run(c.program, c.arguments, {});
    ASSERT_TRUE(ran.ok()) << c.name;
    EXPECT_EQ(ran.value().exit_status, c.status) << c.name;
    EXPECT_EQ(ran.value().standard_output, c.out) << c.name;
    EXPECT_EQ(ran.value().standard_error, c.err) << c.name;
    auto through = command(runner, c.program, c.arguments);
    if (c.command_result.empty()) {
      EXPECT_TRUE(through.ok()) << c.name;
      if (through.ok()) {
        EXPECT_EQ(through.value(), c.out) << c.name;
      }
    } else {
      EXPECT_EQ(through.error(), c.command_result) << c.name;
    }
  }

  // A program that cannot be started is a run failure, and command() reports that the helper could
  // not be run.
  auto missing = runner.run("/nonexistent/zadodad-tool", {"-u"}, {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), ToolFailure::start);
  EXPECT_EQ(command(runner, "/nonexistent/zadodad-tool", {}).error(),
            "Could not run installer helper /nonexistent/zadodad-tool");

  // 1 MiB in, 1 MiB out on each output: tee blocks on whichever pipe is
  // full, so this only ends when all three move at once.
  std::string input(1 << 20, '\0');
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>((i * 131 + i / 4099) & 0xFF);
  // tee copies its input to standard output and to standard error.
  auto both = runner.run("/usr/bin/tee", {"/dev/stderr"}, input);
  ASSERT_TRUE(both.ok());
  EXPECT_EQ(both.value().exit_status, 0);
  EXPECT_TRUE(both.value().standard_output == input);
  EXPECT_TRUE(both.value().standard_error == input);

  // A program that stops reading early: the input cannot all be written.
  auto stopped = runner.run("/usr/bin/head", {"-c", "1"}, input);
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error(), ToolFailure::input);
}

}  // namespace
