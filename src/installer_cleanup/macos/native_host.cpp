/*
 * Implements CleanupHost on macOS through NativeSeams: a ToolRunner for the tools, the executable
 * look-up, the Applications and Volumes roots, and a DialogHost. discover combines running_bundle,
 * mounted_images and app_identity to find one mounted copy of the installed app. It records a
 * Candidate with the image's FileIdentity and the volume's device and inode. validate and
 * pending_is_current later derive the same facts again and compare them with a stored Artifact and
 * Candidate. eject detaches by device entry, and trash re-checks the image through an open
 * descriptor before move_script moves it.
 */
#include "installer_cleanup/macos/native_host.hpp"

#include "support/unicode.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zadodad::installer_cleanup::macos {

namespace fs = std::filesystem;

namespace {

// Caps the names examined on each mounted volume; an app listed after the first 100 names is not
// considered.
constexpr std::size_t kEntriesPerVolume = 100;

// Same field layout as FileIdentity::read, but the owner comes from the stat itself and nothing is
// checked, so callers test type, links and owner themselves.
FileIdentity identity_of(const struct stat& status) {
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino),
                      static_cast<std::uint64_t>(status.st_size),
                      status.st_mtim.tv_sec,
                      status.st_mtim.tv_nsec,
                      status.st_ctim.tv_sec,
                      status.st_ctim.tv_nsec,
                      static_cast<std::uint32_t>(status.st_uid)};
}

// The names in a folder in listing order, at most `limit`; nothing when it
// cannot be listed.
std::optional<std::vector<std::string>> list_folder(const fs::path& folder, std::size_t limit) {
  // Names come in readdir order, unsorted. "." and ".." are skipped without counting toward the
  // limit. The end of the listing and a read error both end the loop, returning the names gathered
  // so far.
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return std::nullopt;
  std::vector<std::string> names;
  while (names.size() < limit) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) break;
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

std::string fail_text(std::string_view text) { return std::string(text); }

}  // namespace

// Labels are compared exactly with the copy: the move label gives move, the keep label gives keep,
// and any other label dismisses. A plain ok answer means move, since confirm puts the move label
// first, where the shell places its OK button. Cancel, yes, no and closed all dismiss.
Confirmation confirmation_for(const InstallerCleanupCopy& copy, const DialogAnswer& answer) {
  switch (answer.kind) {
    case DialogAnswer::Kind::label:
      if (answer.label == copy.move_to_trash) return Confirmation::move;
      if (answer.label == copy.keep) return Confirmation::keep;
      return Confirmation::dismiss;
    case DialogAnswer::Kind::ok:
      return Confirmation::move;
    default:
      return Confirmation::dismiss;
  }
}

// argv[0] is the image path and argv[1] a JSON object of decimal strings built by trash; for
// example, device 7 is sent as "7" to match the attribute's stringValue. The path is resolved once
// to a file reference URL, and both the attribute read and the move go through that reference. Any
// mismatch, or a type other than regular, throws before trashing.
const std::string& move_script() {
  static const std::string script = R"JXA(
ObjC.import('Foundation');
function run(argv) {
  const expected = JSON.parse(argv[1]);
  const manager = $.NSFileManager.defaultManager;
  const reference = $.NSURL.fileURLWithPath(argv[0]).fileReferenceURL;
  if (!reference || reference.isNil()) throw new Error('Installer reference unavailable');
  const attributes = manager.attributesOfItemAtPathError(reference.path, null);
  if (!attributes || attributes.isNil()) throw new Error('Installer unavailable');
  const number = (key) => {
    const value = attributes.objectForKey(key);
    return value && !value.isNil() ? ObjC.unwrap(value.stringValue) : undefined;
  };
  if (number('NSFileSystemNumber') !== expected.device ||
      number('NSFileSystemFileNumber') !== expected.inode ||
      number('NSFileSize') !== expected.size ||
      number('NSFileOwnerAccountID') !== expected.owner ||
      ObjC.unwrap(attributes.objectForKey('NSFileType')) !== 'NSFileTypeRegular') {
    throw new Error('Installer identity changed');
  }
  if (!manager.trashItemAtURLResultingItemURLError(reference, null, null)) {
    throw new Error('Could not move installer to Trash');
  }
}
)JXA";
  return script;
}

// Running from a mounted volume is reported before installation is checked. A bundle outside the
// Applications folders, or one without a verifiable identity, is Ineligible rather than a failure.
support::Result<Discovery, std::string> NativeHost::discover() {
  auto bundle = running_bundle(seams_.executable);
  if (!bundle.ok()) return support::fail(std::move(bundle).error());
  if (!bundle.value()) return Discovery(Ineligible{});
  auto mounts = mounted_images(*seams_.runner, seams_.volumes);
  if (!mounts.ok()) return support::fail(std::move(mounts).error());
  for (const Mount& mount : mounts.value()) {
    if (path_starts_with(*bundle.value(), mount.mount_point)) return Discovery(RunningFromImage{});
  }
  if (!installed_bundle(*bundle.value(), home_, seams_.applications)) return Discovery(Ineligible{});
  auto installed = app_identity(*seams_.runner, *bundle.value());
  if (!installed.ok()) return Discovery(Ineligible{});

  std::vector<Candidate> candidates;
  for (const Mount& mount : mounts.value()) {
    // Only ".app" names among each mount's first kEntriesPerVolume entries are examined. Entries
    // reached through links, with another identity, or whose image fails FileIdentity::read are
    // skipped.
    auto names = list_folder(mount.mount_point, kEntriesPerVolume);
    if (!names) continue;
    for (const std::string& name : *names) {
      const fs::path entry = mount.mount_point / name;
      if (entry.extension() != ".app") continue;
      std::error_code error;
      const fs::path canonical = fs::canonical(entry, error);
      if (error || !same_path(canonical, entry)) continue;
      auto copy = app_identity(*seams_.runner, entry);
      if (!copy.ok() || !(copy.value() == installed.value())) continue;
      auto file = FileIdentity::read(mount.image, uid_);
      if (!file.ok()) continue;
      // The volume's device and inode let validate tell a remount at the same path from the volume
      // seen here. A volume gone at this point fails the whole discovery, unlike a skipped entry.
      struct stat volume {};
      if (::stat(mount.mount_point.c_str(), &volume) != 0)
        return support::fail(fail_text("Installer volume disappeared"));
      candidates.push_back(Candidate{Artifact{mount.image, file.value(), installed.value()}, mount, entry,
                                     static_cast<std::uint64_t>(volume.st_dev),
                                     static_cast<std::uint64_t>(volume.st_ino)});
    }
  }
  // Two matches, such as the same app on two partitions of one image, fail the discovery instead
  // of choosing one. No match gives Installed without a candidate.
  if (candidates.size() > 1) return support::fail(fail_text("More than one matching installer is mounted"));
  if (candidates.empty()) return Discovery(Installed{});
  return Discovery(Installed{std::move(candidates.front())});
}

// Re-derives the facts in discovery order: the installed bundle, its identity against
// artifact.app, the image's FileIdentity against artifact.file, and then the image's current
// mounts. Each mismatch returns a failure.
Outcome NativeHost::validate(const Artifact& artifact, const Candidate* candidate) {
  static const std::string kAppChanged = "Installed app identity changed";
  static const std::string kMappingChanged = "Installer mapping changed since confirmation";
  auto bundle = running_bundle(seams_.executable);
  if (!bundle.ok()) return support::fail(std::move(bundle).error());
  if (!bundle.value()) return support::fail(fail_text("App bundle is unavailable"));
  if (!installed_bundle(*bundle.value(), home_, seams_.applications)) return support::fail(kAppChanged);
  auto installed = app_identity(*seams_.runner, *bundle.value());
  if (!installed.ok()) return support::fail(std::move(installed).error());
  if (!(installed.value() == artifact.app)) return support::fail(kAppChanged);
  auto file = FileIdentity::read(artifact.source, uid_);
  if (!file.ok()) return support::fail(std::move(file).error());
  if (!(file.value() == artifact.file)) return support::fail(fail_text("Installer changed since confirmation"));
  auto mounts = mounted_images(*seams_.runner, seams_.volumes);
  if (!mounts.ok()) return support::fail(std::move(mounts).error());

  std::vector<const Mount*> of_image;
  for (const Mount& mount : mounts.value()) {
    if (same_path(mount.image, artifact.source)) of_image.push_back(&mount);
  }
  // Without a candidate, the image must not be mounted anywhere under the volumes root.
  if (!candidate) {
    if (!of_image.empty()) return support::fail(fail_text("Installer is still mounted"));
    return {};
  }
  // With a candidate, exactly one mapping of the image may exist, and it must equal the recorded
  // Mount. The copy on the volume must still carry the confirmed identity. The volume must keep
  // its device and inode, and the running app must not live on it.
  if (of_image.size() != 1 || !(*of_image.front() == candidate->mount)) return support::fail(kMappingChanged);
  auto copy = app_identity(*seams_.runner, candidate->app_path);
  if (!copy.ok()) return support::fail(std::move(copy).error());
  if (!(copy.value() == artifact.app)) return support::fail(kMappingChanged);
  struct stat volume {};
  if (::stat(candidate->mount.mount_point.c_str(), &volume) != 0) {
    return support::fail(fail_text("Installer volume disappeared"));
  }
  if (static_cast<std::uint64_t>(volume.st_dev) != candidate->volume_device ||
      static_cast<std::uint64_t>(volume.st_ino) != candidate->volume_inode ||
      path_starts_with(*bundle.value(), candidate->mount.mount_point)) {
    return support::fail(fail_text("Installer volume changed since confirmation"));
  }
  return {};
}

// Failures come only from the bundle look-up, app_identity, or an lstat or canonical error other
// than a missing file. Every other sign that the record no longer fits gives false: another
// installed app, a vanished image, another owner, link count or stat identity, a non-".dmg" name,
// or a linked path.
support::Result<bool, std::string> NativeHost::pending_is_current(const Artifact& pending) {
  auto bundle = running_bundle(seams_.executable);
  if (!bundle.ok()) return support::fail(std::move(bundle).error());
  if (!bundle.value()) return support::fail(fail_text("App bundle is unavailable"));
  if (!installed_bundle(*bundle.value(), home_, seams_.applications)) return false;
  auto installed = app_identity(*seams_.runner, *bundle.value());
  if (!installed.ok()) return support::fail(std::move(installed).error());
  if (!(installed.value() == pending.app)) return false;

  struct stat status {};
  if (::lstat(pending.source.c_str(), &status) != 0) {
    if (errno == ENOENT) return false;
    return support::fail(fail_text("Could not inspect pending installer"));
  }
  // identity_of takes the owner from the file, so comparing with pending.file also checks that the
  // recorded owner still holds it.
  FileIdentity found = identity_of(status);
  if (status.st_uid != uid_ || !S_ISREG(status.st_mode) || status.st_nlink != 1 || !(found == pending.file)) {
    return false;
  }
  if (pending.source.extension() != ".dmg") return false;
  std::error_code error;
  const fs::path canonical = fs::canonical(pending.source, error);
  // An image that vanishes between lstat and this call reads as stale, like the missing file
  // above.
  if (error == std::errc::no_such_file_or_directory) return false;
  if (error) return support::fail(fail_text("Could not inspect pending installer path"));
  return same_path(canonical, pending.source);
}

// The move label goes first, as the OK button, and keep goes second, as Cancel.
Confirmation NativeHost::confirm(const InstallerCleanupCopy& copy) {
  const DialogAnswer answer =
      seams_.dialogs->show(MessageDialog{copy.title, copy.message, {copy.move_to_trash, copy.keep}});
  return confirmation_for(copy, answer);
}

// There is only the acknowledge button, so the answer changes nothing and is discarded.
void NativeHost::explain_installation(const InstallerCleanupCopy& copy) {
  (void)seams_.dialogs->show(
      MessageDialog{copy.running_from_image_title, copy.running_from_image_message, {copy.acknowledge}});
}

// hdiutil detach gets the device entry recorded at discovery, not the mount point.
Outcome NativeHost::eject(const Candidate& candidate) {
  auto detached = command(*seams_.runner, std::string(kHdiutil), {"detach", candidate.mount.device_entry});
  if (!detached.ok()) return support::fail(std::move(detached).error());
  return {};
}

// The identity is checked three times: by path through FileIdentity::read, on the opened
// descriptor with fstat, and inside move_script by device, inode, size and owner only. O_NOFOLLOW
// refuses a link placed at the path after the first check.
Outcome NativeHost::trash(const Artifact& artifact) {
  static const std::string kChanged = "Installer changed before moving to Trash";
  static const std::string kUnavailable = "Installer is unavailable";
  auto file = FileIdentity::read(artifact.source, uid_);
  if (!file.ok()) return support::fail(std::move(file).error());
  if (!(file.value() == artifact.file)) return support::fail(kChanged);

  // Held open until the end, so the inode stays in use while it moves.
  struct OpenFile {
    int fd;
    ~OpenFile() {
      if (fd >= 0) ::close(fd);
    }
  } open_file{::open(artifact.source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
  if (open_file.fd < 0) return support::fail(kUnavailable);
  struct stat status {};
  if (::fstat(open_file.fd, &status) != 0) return support::fail(kUnavailable);
  // fstat reads the inode actually opened, so a file swapped in after FileIdentity::read is
  // caught, including by its change times.
  if (!(identity_of(status) == artifact.file)) return support::fail(kChanged);

  const std::string& path_text = artifact.source.native();
  if (!support::is_valid_utf8(path_text)) return support::fail(fail_text("Installer path is invalid"));
  support::OrderedJson expected = support::OrderedJson::object();
  // Decimal strings match what move_script reads from the file attributes; the script reads by
  // key, so key order does not matter.
  expected["device"] = std::to_string(artifact.file.device);
  expected["inode"] = std::to_string(artifact.file.inode);
  expected["owner"] = std::to_string(artifact.file.owner);
  expected["size"] = std::to_string(artifact.file.size);
  auto identity = support::write_json_compact(expected);
  if (!identity.ok()) return support::fail(fail_text("Installer identity is invalid"));

  auto moved = command(*seams_.runner, std::string(kOsascript),
                       {"-l", "JavaScript", "-e", move_script(), "--", path_text, identity.value()});
  if (!moved.ok()) return support::fail(std::move(moved).error());
  struct stat after {};
  // Anything still found at the path after the move, even a new file, is reported as a failure.
  if (::lstat(artifact.source.c_str(), &after) == 0) {
    return support::fail(fail_text("Installer path remains after moving to Trash"));
  }
  return {};
}

}  // namespace zadodad::installer_cleanup::macos
