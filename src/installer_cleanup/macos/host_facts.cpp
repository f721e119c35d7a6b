/*
 * Reads host facts from system tools and the file system. plist_json turns property-list bytes
 * into JSON through plutil; mounted_images uses it on hdiutil's listing and app_identity on a
 * bundle's Info.plist. running_bundle finds the app folder around the executable, and
 * installed_bundle decides whether that folder sits directly in an Applications folder without
 * links. app_identity ties the Info.plist identifier to the one codesign reports.
 * FileIdentity::read records an image file's stat identity after checking its type, owner, link
 * count and path.
 */
#include "installer_cleanup/macos/host_facts.hpp"

#include "support/unicode.hpp"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

namespace zadodad::installer_cleanup::macos {

namespace fs = std::filesystem;

// plutil reads the list from standard input ("-" after "--") and writes JSON to standard output
// ("-o -"). Only an unavailable input gets its own message. Any other runner failure is
// kUnreadable, and a nonzero exit or unparsable output both give kInvalid.
support::Result<support::Json, std::string> plist_json(host_tools::ToolRunner& runner, std::string_view bytes) {
  static const std::string kUnreadable = "Could not read installer metadata";
  static const std::string kInvalid = "Invalid installer metadata";
  auto ran = runner.run(std::string(kPlutil), {"-convert", "json", "-o", "-", "--", "-"}, bytes);
  if (!ran.ok()) {
    if (ran.error() == host_tools::ToolFailure::input_unavailable) {
      return support::fail(std::string("Installer metadata input is unavailable"));
    }
    return support::fail(kUnreadable);
  }
  if (ran.value().exit_status != 0) return support::fail(kInvalid);
  auto parsed = support::parse_json_strict_sorted(ran.value().standard_output);
  if (!parsed.ok()) return support::fail(kInvalid);
  return std::move(parsed).value();
}

namespace {

// "/dev/disk" and groups of digits separated by single "s": /dev/disk4,
// /dev/disk4s1.
bool is_disk_device(const std::string& entry) {
  // Traced for "/dev/disk4s1": the rest "4s1" sets digit_seen on '4', clears it on 's' and sets it
  // again on '1', so the result is true. "/dev/disk", "/dev/disk4s" and "/dev/disk4ss1" are false:
  // an empty rest, a trailing "s", and an "s" with no digit before it.
  constexpr std::string_view kPrefix = "/dev/disk";
  if (entry.rfind(kPrefix, 0) != 0) return false;
  const std::string_view rest = std::string_view(entry).substr(kPrefix.size());
  bool digit_seen = false;
  for (char c : rest) {
    if (c >= '0' && c <= '9') {
      digit_seen = true;
    } else if (c == 's' && digit_seen) {
      digit_seen = false;
    } else {
      return false;
    }
  }
  return digit_seen;
}

}  // namespace

// A malformed image or partition is skipped, not failed; only a listing without an "images" array
// fails the whole call. An image with several mounted partitions gives one Mount per partition,
// all sharing its image path.
support::Result<std::vector<Mount>, std::string> mounted_images(host_tools::ToolRunner& runner,
                                                                const fs::path& volumes) {
  auto listed = command(runner, std::string(kHdiutil), {"info", "-plist"});
  if (!listed.ok()) return support::fail(std::move(listed).error());
  auto info = plist_json(runner, listed.value());
  if (!info.ok()) return support::fail(std::move(info).error());
  const support::Json& root = info.value();
  if (!root.is_object() || !root.contains("images") || !root["images"].is_array()) {
    return support::fail(std::string("Disk image mappings are unavailable"));
  }
  std::vector<Mount> mounts;
  for (const auto& image : root["images"]) {
    if (!image.is_object()) continue;
    auto path = image.find("image-path");
    auto entities = image.find("system-entities");
    if (path == image.end() || !path->is_string() || entities == image.end() || !entities->is_array() ||
        entities->empty()) {
      continue;
    }
    const fs::path image_path(path->get<std::string>());
    for (const auto& entity : *entities) {
      if (!entity.is_object()) continue;
      auto mount_point = entity.find("mount-point");
      auto device = entity.find("dev-entry");
      if (mount_point == entity.end() || !mount_point->is_string() || device == entity.end() || !device->is_string()) {
        continue;
      }
      const std::string device_entry = device->get<std::string>();
      const fs::path mounted(mount_point->get<std::string>());
      // path_starts_with compares components, so with volumes "/Volumes" a mount at "/Volumes/Foo"
      // passes, while "/private/Volumes/Foo" or a relative mount point does not.
      if (!is_disk_device(device_entry) || !image_path.is_absolute() || !path_starts_with(mounted, volumes)) continue;
      mounts.push_back(Mount{image_path, mounted, device_entry});
    }
  }
  return mounts;
}

// The executable is canonicalized first so that a link cannot place it inside a bundle it is not
// really in. Walking up from "/Applications/X.app/Contents/MacOS/X", the first ".app" met is
// "/Applications/X.app". The walk stops at the root, which has no relative part. No match gives an
// empty optional, while a missing or unresolvable executable is a failure.
support::Result<std::optional<fs::path>, std::string> running_bundle(const ExecutablePath& executable) {
  static const std::string kUnavailable = "App executable is unavailable";
  auto path = executable();
  if (!path) return support::fail(kUnavailable);
  std::error_code error;
  fs::path canonical = fs::canonical(*path, error);
  if (error) return support::fail(kUnavailable);
  for (fs::path at = canonical;; at = at.parent_path()) {
    if (at.extension() == ".app") return std::optional<fs::path>(at);
    if (!at.has_relative_path()) break;
  }
  return std::optional<fs::path>();
}

// Only direct children count: "/Applications/X.app" passes, but "/Applications/Tools/X.app" does
// not. Comparing the canonical path with the given one rejects a bundle reached through any
// symbolic link. It also rejects a bundle that does not exist, since canonical then fails.
bool installed_bundle(const fs::path& bundle, const fs::path& home, const fs::path& applications) {
  if (!bundle.has_relative_path()) return false;
  const fs::path parent = bundle.parent_path();
  if (parent.empty()) return false;
  if (!same_path(parent, applications) && !same_path(parent, home / "Applications")) return false;
  std::error_code error;
  const fs::path canonical = fs::canonical(bundle, error);
  return !error && same_path(canonical, bundle);
}

namespace {

// The one line of `description` that starts with `prefix`, after it.
std::optional<std::string> signature_field(const std::string& description, std::string_view prefix) {
  // A trailing "\r" is dropped only from lines ended by a newline. Prefixes match from the start
  // of a line, so "TeamIdentifier=..." does not count for "Identifier=". Two matching lines, an
  // empty value or "not set" all give nothing.
  std::optional<std::string> value;
  int seen = 0;
  std::size_t at = 0;
  while (at < description.size()) {
    std::size_t end = description.find('\n', at);
    if (end == std::string::npos) end = description.size();
    std::string_view line(description.data() + at, end - at);
    if (!line.empty() && line.back() == '\r' && end < description.size()) line.remove_suffix(1);
    if (line.rfind(prefix, 0) == 0) {
      ++seen;
      value = std::string(line.substr(prefix.size()));
    }
    at = end + 1;
  }
  // seen is tested first, so value is dereferenced only after a line has set it.
  if (seen != 1 || value->empty() || *value == "not set") return std::nullopt;
  return value;
}

std::optional<std::string> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::optional<std::string> info_string(const support::Json& info, const char* key) {
  if (!info.is_object()) return std::nullopt;
  auto it = info.find(key);
  if (it == info.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

// The strict deep verification must pass before the signature description is read at all. The
// Info.plist identifier must equal codesign's Identifier, and version, build, team and code hash
// must all be present. A missing or repeated TeamIdentifier or CDHash line reports kNoIdentity.
support::Result<AppIdentity, std::string> app_identity(host_tools::ToolRunner& runner, const fs::path& bundle) {
  static const std::string kIncomplete = "App metadata is incomplete";
  static const std::string kNoIdentity = "App must have one verified signing identity";
  if (!support::is_valid_utf8(bundle.native())) return support::fail(std::string("App path is invalid"));
  auto verified = command(runner, std::string(kCodesign), {"--verify", "--deep", "--strict", bundle.native()});
  if (!verified.ok()) return support::fail(std::move(verified).error());
  auto shown = runner.run(std::string(kCodesign), {"-d", "--verbose=4", bundle.native()}, {});
  if (!shown.ok()) return support::fail(std::string("Could not verify signed app identity"));
  if (shown.value().exit_status != 0) return support::fail(std::string("App signature is unavailable"));
  const std::string& description = shown.value().standard_error;  // codesign describes on standard error
  if (!support::is_valid_utf8(description)) return support::fail(std::string("App signature is invalid"));

  // Binary property lists are not text: the bytes go to plutil as they are.
  auto plist = read_bytes(bundle / "Contents" / "Info.plist");
  if (!plist) return support::fail(std::string("App metadata is unavailable"));
  auto info = plist_json(runner, *plist);
  if (!info.ok()) return support::fail(std::move(info).error());

  AppIdentity app;
  auto identifier = info_string(info.value(), "CFBundleIdentifier");
  if (!identifier) return support::fail(kIncomplete);
  auto signed_identifier = signature_field(description, "Identifier=");
  if (!signed_identifier) return support::fail(kNoIdentity);
  if (*signed_identifier != *identifier) return support::fail(std::string("App identifiers disagree"));
  auto version = info_string(info.value(), "CFBundleShortVersionString");
  auto build = info_string(info.value(), "CFBundleVersion");
  if (!version || !build) return support::fail(kIncomplete);
  auto team = signature_field(description, "TeamIdentifier=");
  auto code_hash = signature_field(description, "CDHash=");
  if (!team || !code_hash) return support::fail(kNoIdentity);
  return AppIdentity{std::move(*identifier), std::move(*version), std::move(*build), std::move(*team),
                     std::move(*code_hash)};
}

}  // namespace zadodad::installer_cleanup::macos

namespace zadodad::installer_cleanup {

// lstat looks at the path itself, so a symbolic link fails the regular-file test. A second hard
// link, another owner, a link in a parent folder (canonical then differs) or an extension other
// than ".dmg" all give the same kRefused text.
support::Result<FileIdentity, std::string> FileIdentity::read(const std::filesystem::path& path, std::uint32_t uid) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return support::fail(std::string("Installer is unavailable"));
  static const std::string kRefused = "Installer must be an owned, regular disk image without links";
  if (!S_ISREG(status.st_mode) || status.st_nlink != 1 || status.st_uid != uid) return support::fail(kRefused);
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::canonical(path, error);
  if (error || !same_path(canonical, path) || path.extension() != ".dmg") return support::fail(kRefused);
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino),
                      static_cast<std::uint64_t>(status.st_size),
                      status.st_mtim.tv_sec,
                      status.st_mtim.tv_nsec,
                      status.st_ctim.tv_sec,
                      status.st_ctim.tv_nsec,
                      uid};
}

}  // namespace zadodad::installer_cleanup
