/*
 * Reads and checks the dialog copy, compares paths by components, and converts Artifact and
 * CleanupState to and from JSON. Every JSON reader takes a record either as an object by key or as
 * an array in a fixed key order, while to_json writes objects. read_state and save_state keep the
 * state in one file of at most kStateMaxBytes. The file is read without following links and
 * replaced by renaming a freshly written temporary file from the same folder.
 */
#include "installer_cleanup/records.hpp"

#include "support/settings_file.hpp"
#include "support/unicode.hpp"
#include "support/uuid.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

namespace zadodad::installer_cleanup {

namespace fs = std::filesystem;
using support::JsonError;
using support::JsonErrorKind;
using support::OrderedJson;

// --- The copy -----------------------------------------------------------------

namespace {

constexpr std::string_view kCopyRecord = "struct InstallerCleanupCopy";
// This order sets the array positions accepted by read_installer_cleanup_copy and the indices of
// texts, which build InstallerCleanupCopy in member order.
constexpr std::array<const char*, 7> kCopyKeys = {
    "title", "message", "moveToTrash", "keep", "runningFromImageTitle", "runningFromImageMessage", "acknowledge"};

std::string found(const support::Json& value) { return std::string(", found ") + value.type_name(); }

// Not blank, at most `limit` scalar values, and (for labels) no control.
bool text_fits(const std::string& text, std::size_t limit, bool label) {
  // The limit counts Unicode scalar values, not bytes, and invalid UTF-8 fails. Empty text, or
  // text made only of white space, is blank and fails. Control characters fail only for labels.
  auto decoded = support::decode_utf8(text);
  if (!decoded || decoded->size() > limit) return false;
  bool blank = true;
  for (char32_t c : *decoded) {
    if (label && support::is_control(c)) return false;
    if (!support::is_white_space(c)) blank = false;
  }
  return !blank;
}

}  // namespace

// Only shape is checked here, and copy_is_valid checks the contents. The object form needs all
// seven keys and ignores others, and the array form needs exactly seven strings. The first wrong
// field ends the read.
support::Result<InstallerCleanupCopy, std::string> read_installer_cleanup_copy(const support::Json& value) {
  std::array<std::string, 7> texts;
  auto take = [&](const support::Json& field, std::size_t index) -> std::optional<std::string> {
    if (!field.is_string())
      return "invalid type for `" + std::string(kCopyKeys[index]) + "`: expected a string" + found(field);
    texts[index] = field.get<std::string>();
    return std::nullopt;
  };
  if (value.is_object()) {
    for (std::size_t i = 0; i < kCopyKeys.size(); ++i) {
      auto it = value.find(kCopyKeys[i]);
      if (it == value.end()) return support::fail("missing field `" + std::string(kCopyKeys[i]) + "`");
      if (auto error = take(*it, i)) return support::fail(std::move(*error));
    }
  } else if (value.is_array()) {
    if (value.size() != kCopyKeys.size()) {
      return support::fail("invalid length " + std::to_string(value.size()) + ", expected " + std::string(kCopyRecord) +
                           " with 7 elements");
    }
    for (std::size_t i = 0; i < kCopyKeys.size(); ++i) {
      if (auto error = take(value[i], i)) return support::fail(std::move(*error));
    }
  } else {
    return support::fail("invalid type: expected " + std::string(kCopyRecord) + found(value));
  }
  return InstallerCleanupCopy{std::move(texts[0]), std::move(texts[1]), std::move(texts[2]), std::move(texts[3]),
                              std::move(texts[4]), std::move(texts[5]), std::move(texts[6])};
}

// Titles and button labels get at most 100 scalar values without control characters, and the two
// messages get at most 1000. The move and keep labels must differ because confirmation_for tells
// the answers apart by label alone; with equal labels, every keep would read as move.
bool copy_is_valid(const InstallerCleanupCopy& copy) {
  for (const std::string* label :
       {&copy.title, &copy.move_to_trash, &copy.keep, &copy.running_from_image_title, &copy.acknowledge}) {
    if (!text_fits(*label, 100, true)) return false;
  }
  for (const std::string* message : {&copy.message, &copy.running_from_image_message}) {
    if (!text_fits(*message, 1000, false)) return false;
  }
  return copy.move_to_trash != copy.keep;
}

// --- Identities -----------------------------------------------------------------

namespace {

// A path as its root flag and its components; empty components (doubled or
// trailing separators) and "." after the first component are no
// components.
std::pair<bool, std::vector<std::string_view>> components(const std::string& text) {
  // The loop runs up to and including text.size(), so a trailing segment is seen even when empty.
  // Traced: "/a//b/./c/" gives absolute with [a, b, c]; "./a" keeps its leading "." as [., a]; ""
  // gives relative with no parts. ".." stays a component, and links are not resolved.
  std::vector<std::string_view> parts;
  const bool absolute = !text.empty() && text.front() == '/';
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find('/', at);
    if (end == std::string::npos) end = text.size();
    std::string_view part(text.data() + at, end - at);
    if (!part.empty() && !(part == "." && (absolute || !parts.empty()))) parts.push_back(part);
    at = end + 1;
  }
  return {absolute, std::move(parts)};
}

}  // namespace

// Both the root flag and the components must be equal: "/a/b/" equals "/a//b", but "a/b" differs
// from "/a/b".
bool same_path(const fs::path& a, const fs::path& b) { return components(a.native()) == components(b.native()); }

// Matches whole components only: "/Volumes/Foo/X.app" and "/Volumes/Foo" itself start with
// "/Volumes/Foo", but "/Volumes/Foobar" does not. The root "/", having no components, prefixes
// every absolute path.
bool path_starts_with(const fs::path& path, const fs::path& prefix) {
  auto [path_absolute, path_parts] = components(path.native());
  auto [prefix_absolute, prefix_parts] = components(prefix.native());
  if (path_absolute != prefix_absolute || prefix_parts.size() > path_parts.size()) return false;
  for (std::size_t i = 0; i < prefix_parts.size(); ++i) {
    if (path_parts[i] != prefix_parts[i]) return false;
  }
  return true;
}

bool operator==(const Artifact& a, const Artifact& b) {
  return same_path(a.source, b.source) && a.file == b.file && a.app == b.app;
}

// Adds the artifact only when no equal one (same source by components, same file and app identity)
// is already recorded, keeping the first.
void remember(CleanupState& state, const Artifact& artifact) {
  for (const Artifact& decided : state.decisions) {
    if (decided == artifact) return;
  }
  state.decisions.push_back(artifact);
}

// --- JSON forms -----------------------------------------------------------------

namespace {

// Key names and their order must match the table in read_file_identity, which also fixes the array
// form.
OrderedJson to_json(const FileIdentity& file) {
  OrderedJson out = OrderedJson::object();
  out["device"] = file.device;
  out["inode"] = file.inode;
  out["size"] = file.size;
  out["modified"] = file.modified;
  out["modified_nsec"] = file.modified_nsec;
  out["changed"] = file.changed;
  out["changed_nsec"] = file.changed_nsec;
  out["owner"] = file.owner;
  return out;
}

OrderedJson to_json(const AppIdentity& app) {
  OrderedJson out = OrderedJson::object();
  out["identifier"] = app.identifier;
  out["version"] = app.version;
  out["build"] = app.build;
  out["team"] = app.team;
  out["code_hash"] = app.code_hash;
  return out;
}

using Failure = support::Failure<JsonError>;
Failure invalid() { return support::fail(JsonError{JsonErrorKind::invalid_value, {}}); }

// A nested record: an object whose table keys are each present (others
// ignored), or an array of exactly its members in table order. `read`
// is called with each member's value in table order.
template <class Read>
support::Result<void, JsonError> read_record(const OrderedJson& value, const std::vector<const char*>& keys,
                                             Read&& read) {
  if (value.is_object()) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      auto it = value.find(keys[i]);
      // A missing key is named in the error, but a present value that its reader rejects only
      // gives invalid_value, so nested failures lose their detail.
      if (it == value.end()) return support::fail(JsonError{JsonErrorKind::missing_key, keys[i]});
      if (!read(i, *it)) return invalid();
    }
    return {};
  }
  if (value.is_array() && value.size() == keys.size()) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (!read(i, value[i])) return invalid();
    }
    return {};
  }
  return invalid();
}

template <class T>
bool integer(const OrderedJson& value, T& out) {
  auto read = support::read_integer<T>(value);
  if (!read.ok()) return false;
  out = read.value();
  return true;
}

bool text(const OrderedJson& value, std::string& out) {
  if (!value.is_string()) return false;
  out = value.get<std::string>();
  return true;
}

// The lambda's index follows the key table; the default branch is index 7, the owner.
support::Result<FileIdentity, JsonError> read_file_identity(const OrderedJson& value) {
  FileIdentity file;
  auto read =
      read_record(value, {"device", "inode", "size", "modified", "modified_nsec", "changed", "changed_nsec", "owner"},
                  [&](std::size_t i, const OrderedJson& v) {
                    switch (i) {
                      case 0:
                        return integer(v, file.device);
                      case 1:
                        return integer(v, file.inode);
                      case 2:
                        return integer(v, file.size);
                      case 3:
                        return integer(v, file.modified);
                      case 4:
                        return integer(v, file.modified_nsec);
                      case 5:
                        return integer(v, file.changed);
                      case 6:
                        return integer(v, file.changed_nsec);
                      default:
                        return integer(v, file.owner);
                    }
                  });
  if (!read.ok()) return support::fail(std::move(read).error());
  return file;
}

support::Result<AppIdentity, JsonError> read_app_identity(const OrderedJson& value) {
  AppIdentity app;
  auto read = read_record(value, {"identifier", "version", "build", "team", "code_hash"},
                          [&](std::size_t i, const OrderedJson& v) {
                            switch (i) {
                              case 0:
                                return text(v, app.identifier);
                              case 1:
                                return text(v, app.version);
                              case 2:
                                return text(v, app.build);
                              case 3:
                                return text(v, app.team);
                              default:
                                return text(v, app.code_hash);
                            }
                          });
  if (!read.ok()) return support::fail(std::move(read).error());
  return app;
}

// source is taken as any string, with no check that it is absolute or valid UTF-8. A nested file
// or app record that fails becomes a plain invalid_value through read_record.
support::Result<Artifact, JsonError> read_artifact(const OrderedJson& value) {
  Artifact artifact;
  auto read = read_record(value, {"source", "file", "app"}, [&](std::size_t i, const OrderedJson& v) {
    if (i == 0) {
      std::string source;
      if (!text(v, source)) return false;
      artifact.source = fs::path(std::move(source));
      return true;
    }
    if (i == 1) {
      auto file = read_file_identity(v);
      if (file.ok()) artifact.file = file.value();
      return file.ok();
    }
    auto app = read_app_identity(v);
    if (app.ok()) artifact.app = std::move(app).value();
    return app.ok();
  });
  if (!read.ok()) return support::fail(std::move(read).error());
  return artifact;
}

// One bad element fails the whole list, and duplicates are kept as stored.
support::Result<std::vector<Artifact>, JsonError> read_decisions(const OrderedJson& value) {
  if (!value.is_array()) return invalid();
  std::vector<Artifact> decisions;
  for (const auto& element : value) {
    auto artifact = read_artifact(element);
    if (!artifact.ok()) return support::fail(std::move(artifact).error());
    decisions.push_back(std::move(artifact).value());
  }
  return decisions;
}

// The top level is strict: "decisions" required, "pending" optional (null
// alike), nothing else; or the array [decisions, pending].
support::Result<CleanupState, JsonError> read_state_record(const OrderedJson& value) {
  CleanupState state;
  if (value.is_array()) {
    // The array form holds one or two elements: decisions, then pending. A null or missing second
    // element means no pending artifact.
    if (value.empty() || value.size() > 2) return invalid();
    auto decisions = read_decisions(value[0]);
    if (!decisions.ok()) return support::fail(std::move(decisions).error());
    state.decisions = std::move(decisions).value();
    if (value.size() == 2 && !value[1].is_null()) {
      auto pending = read_artifact(value[1]);
      if (!pending.ok()) return support::fail(std::move(pending).error());
      state.pending = std::move(pending).value();
    }
    return state;
  }
  support::ObjectReader reader(value);
  reader.required("decisions", state.decisions, read_decisions).optional("pending", state.pending, read_artifact);
  auto done = reader.finish_strict();
  if (!done.ok()) return support::fail(std::move(done).error());
  return state;
}

}  // namespace

OrderedJson to_json(const Artifact& artifact) {
  OrderedJson out = OrderedJson::object();
  out["source"] = artifact.source.native();
  out["file"] = to_json(artifact.file);
  out["app"] = to_json(artifact.app);
  return out;
}

// An absent pending artifact is written as null, which the reader treats like a missing key.
OrderedJson to_json(const CleanupState& state) {
  OrderedJson decisions = OrderedJson::array();
  for (const Artifact& artifact : state.decisions) decisions.push_back(to_json(artifact));
  OrderedJson out = OrderedJson::object();
  out["decisions"] = std::move(decisions);
  out["pending"] = state.pending ? to_json(*state.pending) : OrderedJson(nullptr);
  return out;
}

// --- The state file -----------------------------------------------------------------

support::Result<CleanupState, std::string> read_state(const fs::path& path) {
  // A missing file is an empty state, not an error. Any other lstat failure, a non-regular file (a
  // link included, since lstat does not follow it) or a file over kStateMaxBytes gives
  // kStateUnavailable.
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return CleanupState{};
    return support::fail(std::string(kStateUnavailable));
  }
  if (!S_ISREG(status.st_mode) || status.st_size > static_cast<off_t>(kStateMaxBytes)) {
    return support::fail(std::string(kStateUnavailable));
  }
  // O_NOFOLLOW: a link put in place since the look-up is not followed.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return support::fail(std::string(kStateUnreadable));
  std::string text;
  std::array<char, 16384> buffer;
  bool failed = false;
  // EINTR retries the read. Other errors, end of file, or text beyond the limit stop it, so at
  // most one buffer past kStateMaxBytes is read.
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(n));
    if (text.size() > kStateMaxBytes) break;
  }
  ::close(fd);
  if (failed) return support::fail(std::string(kStateUnreadable));
  // The file grew past the limit after the look-up.
  if (text.size() > kStateMaxBytes) return support::fail(std::string(kStateUnavailable));
  // Malformed JSON and a well-formed but wrong record both report kStateInvalid.
  auto parsed = support::parse_json_strict(text);
  if (!parsed.ok()) return support::fail(std::string(kStateInvalid));
  auto state = read_state_record(parsed.value());
  if (!state.ok()) return support::fail(std::string(kStateInvalid));
  return std::move(state).value();
}

// Steps run in order: make the folder, name a temporary file, check that every source path is
// valid UTF-8 and that the text fits, then create, write and sync, then rename over path. The
// rename happens only after a complete write, so the target holds either the old state or the new
// one.
support::Result<void, std::string> save_state(const fs::path& path, const CleanupState& state, const SaveSteps& steps) {
  const fs::path folder = path.parent_path();
  if (folder.empty()) return support::fail(std::string(kStateNeedsDirectory));
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return support::fail(std::string(kStateDirectoryFailed));

  auto uuid = support::try_new_uuid_v4();
  if (!uuid) return support::fail(std::string(kStateCreateFailed));
  // The random UUID keeps the hidden temporary name unique. Keeping it in the target's folder lets
  // rename replace the file within one file system.
  const fs::path temporary = folder / (".installer-cleanup-" + *uuid + ".json");

  auto check_source = [](const Artifact& a) { return support::is_valid_utf8(a.source.native()); };
  for (const Artifact& artifact : state.decisions) {
    if (!check_source(artifact)) return support::fail(std::string(kStateUnencodable));
  }
  if (state.pending && !check_source(*state.pending)) return support::fail(std::string(kStateUnencodable));
  auto text = support::write_json_compact(to_json(state));
  if (!text.ok()) return support::fail(std::string(kStateUnencodable));
  if (text.value().size() > kStateMaxBytes) return support::fail(std::string(kStateFull));

  // O_EXCL with O_NOFOLLOW fails if anything, a link included, already sits at the temporary name;
  // mode 0600 limits the file to its owner.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return support::fail(std::string(kStateCreateFailed));
  // steps may supply replacement write and rename functions; empty ones fall back to
  // support::write_and_sync and ::rename.
  const bool written =
      steps.write_and_sync ? steps.write_and_sync(fd, text.value()) : support::write_and_sync(fd, text.value());
  bool renamed = false;
  if (written) {
    renamed = steps.rename ? steps.rename(temporary, path) : ::rename(temporary.c_str(), path.c_str()) == 0;
  }
  ::close(fd);
  // The temporary file stays when the write, flush or rename failed.
  if (!written || !renamed) return support::fail(std::string(kStateSaveFailed));
  return {};
}

}  // namespace zadodad::installer_cleanup
