/*
 * Installs a release from a gzip tar archive into a root holding versions/<v> trees and a relative
 * `current` link, and switches `current` between them. prepare_release clears leftovers, unpacks
 * into a uniquely named staging folder through descriptor-relative calls, flushes files and
 * folders, and only then renames the tree to versions/<version>. The Unpacker checks each header
 * and name, refuses set-id modes, hard links and devices, keeps byte and entry counts under the
 * InstallOptions limits, and has LinkJudge judge all links once the archive is in. swap_current
 * and restore_current replace `current` by renaming a fresh link over it, and exec_current
 * replaces the process with the program `current` names.
 */
#include "updater/linux/install.hpp"

#include "support/file_sync.hpp"
#include "support/unique_fd.hpp"
#include "support/uuid.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zadodad::updater::linux_updater {

namespace fs = std::filesystem;
using support::fail;

namespace {

// Names under the install root: the versions folder, the `current` link, and three prefixes that
// mark temporary entries which clear_leftovers removes wherever it finds them.
constexpr std::string_view kVersionsFolder = "versions";
constexpr std::string_view kCurrentLink = "current";
constexpr std::string_view kStagingPrefix = ".staging-";
constexpr std::string_view kTrashPrefix = ".trash-";
constexpr std::string_view kNewLinkPrefix = "current.new-";
// Of an entry's mode, only the permission bits no one but the owner can
// write through: the sticky bit and group and other write are dropped.
constexpr unsigned kKeptModeBits = 0755;

using support::UniqueFd;

// Reads errno when called, so it must run before any call that could change errno, as in
// swap_current where the message is built before the new link is removed.
std::string errno_text(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

void step(const InstallOptions& options, std::string_view name) {
  if (options.on_step) options.on_step(name);
}

// A tree goes in two steps: renamed aside (atomic), then removed, so no
// half-removed tree ever carries a version's name.
void remove_tree(const fs::path& root, const fs::path& tree) {
  std::error_code ec;
  // The aside name is unique per call and carries the trash prefix, so a tree left there by a
  // killed process is later swept by clear_leftovers or discard_release.
  const fs::path aside = root / (std::string(kTrashPrefix) + support::new_uuid_v4());
  fs::rename(tree, aside, ec);
  // If the rename fails the tree stays untouched under its own name.
  if (ec) return;
  fs::remove_all(aside, ec);
}

// The version folder `current` names, as "versions/<v>" text; nothing when
// it is no such link.
std::optional<std::string> current_version_name(const fs::path& root) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(root / kCurrentLink, ec);
  if (ec) return std::nullopt;
  // Only a relative link of exactly two components passes: "versions/1.2.0" gives "1.2.0", while
  // "/opt/z/versions/1.2.0", "versions/1.2.0/" (whose trailing slash adds an empty element) or
  // "versions/a/b" give nothing.
  auto it = target.begin();
  if (it == target.end() || *it != kVersionsFolder) return std::nullopt;
  ++it;
  if (it == target.end()) return std::nullopt;
  std::string name = it->string();
  ++it;
  if (it != target.end() || !is_safe_version_name(name)) return std::nullopt;
  return name;
}

// Leftovers of killed installs, and every release but the ones to keep.
void clear_leftovers(const InstallLayout& layout, std::string_view keep_also, const InstallOptions& options) {
  std::error_code ec;
  // Errors are ignored: an unreadable root or entry is left as it is, and leftovers are recognised
  // by their name prefix alone.
  for (const auto& entry : fs::directory_iterator(layout.root, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(kStagingPrefix) || name.starts_with(kTrashPrefix)) {
      fs::remove_all(entry.path(), ec);
      step(options, "cleared-leftover");
    } else if (name.starts_with(kNewLinkPrefix)) {
      fs::remove(entry.path(), ec);
      step(options, "cleared-leftover");
    }
  }
  // Kept are the release `current` names, the running one (which `current` may no longer name),
  // and keep_also, the version being prepared.
  const auto current = current_version_name(layout.root);
  const fs::path running = layout.running_tree.filename();
  for (const auto& entry : fs::directory_iterator(layout.root / kVersionsFolder, ec)) {
    const std::string name = entry.path().filename().string();
    if ((current && name == *current) || name == running.string() || name == keep_also) continue;
    remove_tree(layout.root, entry.path());
    step(options, "cleared-old-release");
  }
}

// --- reading the archive ---------------------------------------------------

class GzipSource {
 public:
  // Reads straight from the caller's buffer, which must outlive this object; the const_cast is
  // there only because zlib declares next_in non-const.
  explicit GzipSource(std::string_view compressed) {
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream_.avail_in = static_cast<uInt>(compressed.size());
    // 16 + MAX_WBITS asks zlib for the gzip format only with the largest window; the size
    // comparison refuses an input too large for uInt, which the cast above would otherwise cut
    // short.
    ok_ = compressed.size() == stream_.avail_in && inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK;
    // Kept apart from ok_, which read may clear later while the stream still needs inflateEnd.
    initialised_ = ok_;
  }
  ~GzipSource() {
    if (initialised_) inflateEnd(&stream_);
  }
  GzipSource(const GzipSource&) = delete;
  GzipSource& operator=(const GzipSource&) = delete;

  // Exactly `size` bytes, or false.
  bool read(char* out, std::size_t size) {
    // Output goes in slices of at most 1 MiB so each fits uInt; e.g. asking 3 MiB takes at least
    // three inflate calls. Once the stream has ended or failed, any further byte asked for makes
    // read return false.
    while (size > 0) {
      if (!ok_ || ended_) return false;
      stream_.next_out = reinterpret_cast<Bytef*>(out);
      stream_.avail_out = static_cast<uInt>(std::min<std::size_t>(size, 1 << 20));
      const uInt asked = stream_.avail_out;
      const int rc = inflate(&stream_, Z_NO_FLUSH);
      const std::size_t got = asked - stream_.avail_out;
      out += got;
      size -= got;
      if (rc == Z_STREAM_END) {
        ended_ = true;
      } else if (rc != Z_OK || (got == 0 && stream_.avail_in == 0)) {
        ok_ = false;
      }
    }
    return true;
  }

 private:
  z_stream stream_{};
  bool ok_ = false;
  bool initialised_ = false;
  bool ended_ = false;
};

struct Header {
  std::string name;
  std::string link;
  char type = 0;
  std::uint64_t size = 0;
  unsigned mode = 0;
};

// Parses a tar numeric field: leading spaces, octal digits, then only spaces or NULs; e.g.
// "0000644\0" gives 420. A field with no digit, with any other trailing byte, or with a value
// beyond 64 bits is refused, so base-256 fields fail.
std::optional<std::uint64_t> octal(const char* field, std::size_t width) {
  std::uint64_t value = 0;
  std::size_t i = 0;
  while (i < width && field[i] == ' ') ++i;
  bool any = false;
  for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i) {
    if (value > (UINT64_MAX >> 3)) return std::nullopt;
    value = value * 8 + static_cast<unsigned>(field[i] - '0');
    any = true;
  }
  for (; i < width; ++i) {
    if (field[i] != ' ' && field[i] != '\0') return std::nullopt;
  }
  if (!any) return std::nullopt;
  return value;
}

std::string c_string(const char* field, std::size_t width) { return std::string(field, strnlen(field, width)); }

// Every byte counts as unsigned and the eight checksum bytes count as spaces, so an otherwise
// all-zero block sums to 256.
bool checksum_holds(const std::array<char, 512>& block) {
  const auto stored = octal(block.data() + 148, 8);
  if (!stored) return false;
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < 512; ++i) {
    sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(block[i]);
  }
  return sum == *stored;
}

// The records of a pax extended header: "<len> key=value\n".
bool read_pax(std::string_view data, std::optional<std::string>& path, std::optional<std::string>& link) {
  while (!data.empty()) {
    const auto space = data.find(' ');
    if (space == std::string_view::npos) return false;
    std::uint64_t length = 0;
    for (char c : data.substr(0, space)) {
      // The bound stops the decimal value well short of overflow before it is multiplied again.
      if (c < '0' || c > '9' || length > 1'000'000) return false;
      length = length * 10 + static_cast<unsigned>(c - '0');
    }
    // A record must hold something after the space, fit within what is left, and end in its
    // newline.
    if (length <= space + 1 || length > data.size() || data[length - 1] != '\n') return false;
    const std::string_view record = data.substr(space + 1, length - space - 2);
    const auto eq = record.find('=');
    if (eq == std::string_view::npos) return false;
    const auto key = record.substr(0, eq);
    const auto value = std::string(record.substr(eq + 1));
    if (key == "path") path = value;
    if (key == "linkpath") link = value;
    // A size given here would disagree with the header's; refuse it.
    if (key == "size") return false;
    data.remove_prefix(length);
  }
  return true;
}

// "a/./b/" → {"a","b"}; nothing for an absolute name or "..".
std::optional<std::vector<std::string>> safe_components(std::string_view name) {
  // Empty components from doubled or trailing slashes are dropped too; "." or "./" gives an empty
  // list, which entry treats as the archive's root.
  if (name.empty() || name.front() == '/') return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    auto end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

// A link target, taken from the link's own folder, must stay in the tree.
bool link_stays_inside(const std::vector<std::string>& link_path, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  // Lexical only: for "a/b/l" (depth 2) the target "../../x" reaches depth 0 and passes, while
  // "../../../x" falls below it and fails. Links the archive made along the way are followed later
  // by LinkJudge.
  long depth = static_cast<long>(link_path.size()) - 1;  // folders above the link
  std::size_t start = 0;
  while (start <= target.size()) {
    auto end = target.find('/', start);
    if (end == std::string_view::npos) end = target.size();
    const std::string_view part = target.substr(start, end - start);
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return true;
}

// A NUL would cut the name where the system reads it, so that it no longer
// says what was judged; no release needs any other control character either.
bool holds_control_character(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

// Where a link target leads once the links the archive made are followed:
// its components are walked from the link's folder, each link met on the way
// is replaced by its own target, and a step above the tree or a chain of more
// links than the system would follow is refused. Judged once every entry is
// in, since a later link changes where an earlier target leads.
class LinkJudge {
 public:
  // Keyed by the joined path, e.g. {"a","l"} as "/a/l", the same form stays_inside builds while
  // walking.
  void add(const std::vector<std::string>& link_path, std::string target) {
    links_.emplace(join(link_path), Link{link_path, std::move(target)});
  }

  bool all_stay_inside() const {
    return std::all_of(links_.begin(), links_.end(), [&](const auto& entry) { return stays_inside(entry.second); });
  }

 private:
  struct Link {
    std::vector<std::string> path;
    std::string target;
  };
  static constexpr int kMostLinksFollowed = 40;

  static std::string join(const std::vector<std::string>& parts) {
    std::string joined;
    for (const auto& part : parts) joined += "/" + part;
    return joined;
  }

  static void push_components(std::vector<std::string_view>& pending, std::string_view target) {
    // Pending components are taken from the back, so the target goes in reversed.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= target.size()) {
      auto end = target.find('/', start);
      if (end == std::string_view::npos) end = target.size();
      parts.push_back(target.substr(start, end - start));
      start = end + 1;
    }
    pending.insert(pending.end(), parts.rbegin(), parts.rend());
  }

  bool stays_inside(const Link& link) const {
    // The folder reached so far, as "/a/b", with the length before each component.
    std::string at;
    std::vector<std::size_t> lengths;
    // The walk starts at the link's folder: for "lib/x" at is "/lib" with lengths {0}, so one ".."
    // reaches the tree root and a second is refused.
    for (std::size_t i = 0; i + 1 < link.path.size(); ++i) {
      lengths.push_back(at.size());
      at += "/" + link.path[i];
    }
    std::vector<std::string_view> pending;
    push_components(pending, link.target);
    int followed = 0;
    while (!pending.empty()) {
      const std::string_view part = pending.back();
      pending.pop_back();
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        if (lengths.empty()) return false;
        at.resize(lengths.back());
        lengths.pop_back();
        continue;
      }
      const std::size_t before = at.size();
      at += "/";
      at += part;
      // A component naming a link the archive made is replaced by that link's components, walked
      // from the same folder; e.g. from /lib, "y/z" with /lib/y a link to ".." ends at "/z", while
      // /lib/y pointing to "../.." is refused.
      const auto found = links_.find(at);
      if (found == links_.end()) {
        lengths.push_back(before);
        continue;
      }
      // Every link met in this walk counts, repeats included, so a loop such as a link to itself
      // ends in refusal.
      if (++followed > kMostLinksFollowed) return false;
      const std::string_view next = found->second.target;
      if (next.empty() || next.front() == '/') return false;
      at.resize(before);
      push_components(pending, next);
    }
    return true;
  }

  std::unordered_map<std::string, Link> links_;
};

class Unpacker {
 public:
  Unpacker(int tree_fd, const InstallOptions& options) : tree_fd_(tree_fd), options_(options) {}

  // Reads 512-byte headers until the first all-zero block; nothing after it is read. Extension
  // headers (x, L, K, g) are read whole and only feed names to the next entry, g being dropped;
  // any other header goes to entry, which reads or skips its padded data so the stream stays on a
  // block boundary.
  support::Result<void, std::string> run(GzipSource& source) {
    std::array<char, 512> block{};
    std::optional<std::string> long_name, long_link;
    while (true) {
      if (!source.read(block.data(), block.size())) return fail(std::string("the archive ends early or is damaged"));
      // Header blocks count as well, so an archive of many empty headers still meets the byte
      // limit.
      if (!count_bytes(block.size())) return fail(too_many_bytes());
      if (std::all_of(block.begin(), block.end(), [](char c) { return c == 0; })) break;
      if (!checksum_holds(block)) return fail(std::string("an archive header is damaged"));
      Header h;
      h.type = block[156];
      const auto size = octal(block.data() + 124, 12);
      const auto mode = octal(block.data() + 100, 8);
      if (!size || !mode) return fail(std::string("an archive header is damaged"));
      h.size = *size;
      h.mode = static_cast<unsigned>(*mode);
      std::string prefix;
      // Only a ustar header's prefix is joined to the name, e.g. prefix "usr/share" and name "x"
      // give "usr/share/x".
      if (std::string_view(block.data() + 257, 5) == "ustar") prefix = c_string(block.data() + 345, 155);
      h.name = c_string(block.data(), 100);
      if (!prefix.empty()) h.name = prefix + "/" + h.name;
      h.link = c_string(block.data() + 157, 100);

      if (h.type == 'x' || h.type == 'L' || h.type == 'K' || h.type == 'g') {
        // Extension data is held in memory, so its size is capped before the string is allocated.
        if (h.size > 1'000'000) return fail(std::string("an archive header is too long"));
        if (!count_bytes(h.size)) return fail(too_many_bytes());
        std::string data(h.size, '\0');
        if (!source.read(data.data(), data.size()) || !skip_padding(source, h.size)) {
          return fail(std::string("the archive ends early or is damaged"));
        }
        if (h.type == 'x' && !read_pax(data, long_name, long_link))
          return fail(std::string("an archive header is damaged"));
        // L and K data carry a NUL-terminated name; c_string cuts at the first NUL.
        if (h.type == 'L') long_name = c_string(data.data(), data.size());
        if (h.type == 'K') long_link = c_string(data.data(), data.size());
        continue;
      }
      // A pending long name or link replaces the header's own, prefix included, and is spent on
      // this entry alone.
      if (long_name) h.name = *std::exchange(long_name, std::nullopt);
      if (long_link) h.link = *std::exchange(long_link, std::nullopt);
      // Judged on the declared size, before a byte of it is read.
      if (!count_bytes(h.size)) return fail(too_many_bytes());
      if (auto done = entry(source, h); !done.ok()) return done;
      step(options_, "unpacked-entry");
    }
    if (!links_.all_stay_inside()) return fail(std::string("the archive links outside its tree"));
    return {};
  }

 private:
  // Adds `size` bytes of the tar stream, padded to its blocks, to the count;
  // false when that would pass the limit.
  bool count_bytes(std::uint64_t size) {
    // Rounds up to whole blocks, e.g. 1000 becomes 1024 and 0 stays 0. The test subtracts instead
    // of adding, and tar_bytes_ never passes the limit, so neither side can overflow.
    const std::uint64_t padded = size + (512 - size % 512) % 512;
    if (padded > options_.most_unpacked_bytes - tar_bytes_) return false;
    tar_bytes_ += padded;
    return true;
  }

  std::string too_many_bytes() const {
    return "the archive unpacks to more than " + std::to_string(options_.most_unpacked_bytes) + " bytes";
  }

  // Counts a file, folder or link just made; false once the count passes
  // the limit (the one made past it goes with the staging folder).
  bool count_made() { return ++made_ <= options_.most_unpacked_entries; }

  std::string too_many_entries() const {
    return "the archive makes more than " + std::to_string(options_.most_unpacked_entries) + " entries";
  }

  // Reads the 0 to 511 bytes that fill the last block of the data.
  bool skip_padding(GzipSource& source, std::uint64_t size) {
    std::array<char, 512> pad{};
    const std::size_t rest = static_cast<std::size_t>((512 - size % 512) % 512);
    return source.read(pad.data(), rest);
  }

  support::Result<void, std::string> entry(GzipSource& source, const Header& h) {
    // Checked first, on the final name after any prefix or long-name substitution.
    if (holds_control_character(h.name) || holds_control_character(h.link)) {
      return fail(std::string("the archive names a path with a control character"));
    }
    const auto parts = safe_components(h.name);
    if (!parts) return fail(std::string("the archive names a path outside its tree"));
    // Judged on the archive's raw mode, before the permission bits are masked.
    if (h.mode & (S_ISUID | S_ISGID)) return fail(std::string("the archive holds a set-id file"));
    // The archive's root entry such as "./" is accepted only as a folder and makes nothing.
    if (parts->empty()) {
      if (h.type != '5') return fail(std::string("the archive names its root as a file"));
      return skip_data(source, h.size);
    }
    auto parent = open_parent(*parts);
    if (!parent.ok()) return fail(parent.error());
    const std::string& leaf = parts->back();
    switch (h.type) {
      case '0':
      case '\0':
      case '7':
        return write_file(source, parent.value().get(), leaf, h);
      case '5':
        // A new folder is made 0700 and counted; an existing one, made by open_parent or an
        // earlier entry, is accepted if it is a real folder rather than a link, and is not counted
        // again.
        if (::mkdirat(parent.value().get(), leaf.c_str(), 0700) == 0) {
          if (!count_made()) return fail(too_many_entries());
        } else {
          struct stat st {};
          if (errno != EEXIST || ::fstatat(parent.value().get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
              !S_ISDIR(st.st_mode)) {
            return fail(errno_text("a folder could not be made"));
          }
        }
        // Owner rwx is always added so later entries can be made inside; e.g. mode 0555 becomes
        // 0755 and 0775 becomes 0755.
        if (::fchmodat(parent.value().get(), leaf.c_str(), (h.mode & kKeptModeBits) | 0700, 0) != 0) {
          return fail(errno_text("a folder's mode could not be set"));
        }
        return skip_data(source, h.size);
      case '2':
        // The lexical check comes before the link exists; links_ keeps it for the whole-archive
        // check at the end of run.
        if (!link_stays_inside(*parts, h.link)) return fail(std::string("the archive links outside its tree"));
        if (::symlinkat(h.link.c_str(), parent.value().get(), leaf.c_str()) != 0) {
          return fail(errno_text("a link could not be made"));
        }
        if (!count_made()) return fail(too_many_entries());
        links_.add(*parts, h.link);
        return skip_data(source, h.size);
      case '1':
        return fail(std::string("the archive holds a hard link"));
      case '3':
      case '4':
        return fail(std::string("the archive holds a device"));
      default:
        return fail(std::string("the archive holds an entry of an unknown kind"));
    }
  }

  support::Result<void, std::string> skip_data(GzipSource& source, std::uint64_t size) {
    std::vector<char> buffer(64 * 1024);
    std::uint64_t rest = size + (512 - size % 512) % 512;
    while (rest > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(rest, buffer.size()));
      if (!source.read(buffer.data(), n)) return fail(std::string("the archive ends early or is damaged"));
      rest -= n;
    }
    return {};
  }

  // The folder that holds the entry, walked one component at a time without
  // following links; missing folders are made.
  support::Result<UniqueFd, std::string> open_parent(const std::vector<std::string>& parts) {
    // A duplicate, so the walk can close descriptors freely while tree_fd_ stays open for the next
    // entry.
    UniqueFd current(::dup(tree_fd_));
    if (!current) return fail(errno_text("the staging folder could not be opened"));
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      const char* name = parts[i].c_str();
      // O_NOFOLLOW with O_DIRECTORY makes a component that is a link or a file fail to open, so no
      // entry is ever written through a link the archive made.
      UniqueFd next(::openat(current.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!next && errno == ENOENT) {
        if (::mkdirat(current.get(), name, 0755) != 0) return fail(errno_text("a folder could not be made"));
        // A folder made on the way counts as much as one the archive names.
        if (!count_made()) return fail(too_many_entries());
        next = UniqueFd(::openat(current.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      }
      if (!next) return fail(std::string("the archive writes through a link or a file"));
      current = std::move(next);
    }
    return current;
  }

  support::Result<void, std::string> write_file(GzipSource& source, int parent, const std::string& leaf,
                                                const Header& h) {
    // O_EXCL refuses any existing path, a link at the leaf included, and 0600 keeps the file
    // private until its mode is set after its bytes.
    UniqueFd file(::openat(parent, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) {
      if (errno == EEXIST) return fail(std::string("the archive names one path twice"));
      return fail(errno_text("a file could not be made"));
    }
    if (!count_made()) return fail(too_many_entries());
    std::vector<char> buffer(256 * 1024);
    std::uint64_t rest = h.size;
    while (rest > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(rest, buffer.size()));
      if (!source.read(buffer.data(), n)) return fail(std::string("the archive ends early or is damaged"));
      if (auto written = write_all(file.get(), buffer.data(), n); !written.ok()) return written;
      rest -= n;
    }
    std::array<char, 512> pad{};
    if (!source.read(pad.data(), static_cast<std::size_t>((512 - h.size % 512) % 512))) {
      return fail(std::string("the archive ends early or is damaged"));
    }
    // Set once the bytes are in; e.g. 0775 becomes 0755 and 0644 stays 0644.
    if (::fchmod(file.get(), h.mode & kKeptModeBits) != 0) return fail(errno_text("a file's mode could not be set"));
    if (!support::sync_descriptor(file.get())) return fail(errno_text("a file could not be flushed"));
    return {};
  }

  // Writes the bytes; with options_.fail_after_bytes, the write that would
  // pass that many bytes of the whole archive writes up to it and fails as
  // a full disk would.
  support::Result<void, std::string> write_all(int fd, const char* data, std::size_t size) {
    // written_ counts across all files; e.g. with fail_after_bytes 1000, written_ 900 and 256
    // bytes asked, 100 are written and ENOSPC is reported.
    std::size_t allowed = size;
    if (options_.fail_after_bytes) {
      const std::uint64_t left = written_ < *options_.fail_after_bytes ? *options_.fail_after_bytes - written_ : 0;
      allowed = static_cast<std::size_t>(std::min<std::uint64_t>(size, left));
    }
    if (!support::write_all(fd, std::string_view(data, allowed)))
      return fail(errno_text("a file could not be written"));
    written_ += allowed;
    if (allowed < size) {
      errno = ENOSPC;
      return fail(errno_text("a file could not be written"));
    }
    return {};
  }

  // Borrowed: opened and closed by prepare_release, whose scope outlives the Unpacker.
  int tree_fd_;
  // A reference, so the options must outlive the Unpacker.
  const InstallOptions& options_;
  LinkJudge links_;
  std::uint64_t written_ = 0;
  std::uint64_t tar_bytes_ = 0;
  std::uint64_t made_ = 0;
};

// Flushes every folder of the tree (files were flushed as they were written).
bool sync_folders(const fs::path& tree) {
  std::error_code ec;
  // sync_parent_directory is applied to the tree, then to each folder below it that is not a link;
  // with directory_options::none the iterator does not descend through folder links.
  if (!support::sync_parent_directory(tree)) return false;
  for (fs::recursive_directory_iterator it(tree, fs::directory_options::none, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      if (!support::sync_parent_directory(it->path())) return false;
    }
  }
  // An iteration error also counts as failure.
  return !ec;
}

}  // namespace

// Allows 1 to 64 of the characters SemVer uses, e.g. "1.4.0-rc.1+build.7"; with no slash allowed a
// safe name is a single path component, and "." and ".." are refused separately.
bool is_safe_version_name(std::string_view version) {
  if (version.empty() || version.size() > 64 || version == "." || version == "..") return false;
  for (char c : version) {
    const bool ok =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' || c == '+';
    if (!ok) return false;
  }
  return true;
}

std::optional<InstallLayout> locate_install(const fs::path& executable) {
  std::error_code ec;
  const fs::path exe = fs::canonical(executable, ec);
  // Canonical resolves every link, so the checks see the real shape
  // <root>/versions/<v>/bin/zadodad; e.g. /opt/z/versions/1.2.0/bin/zadodad gives root /opt/z and
  // tree /opt/z/versions/1.2.0.
  if (ec || exe.filename() != "zadodad" || exe.parent_path().filename() != "bin") return std::nullopt;
  const fs::path tree = exe.parent_path().parent_path();
  const fs::path versions = tree.parent_path();
  if (versions.filename() != kVersionsFolder || !is_safe_version_name(tree.filename().string())) return std::nullopt;
  const fs::path root = versions.parent_path();
  // Two checks: `current` must read as versions/<v> for this very v, and resolving it must reach
  // this exact tree.
  const auto current = current_version_name(root);
  if (!current || *current != tree.filename().string()) return std::nullopt;
  const fs::path named = fs::canonical(root / kCurrentLink, ec);
  if (ec || named != tree) return std::nullopt;
  return InstallLayout{root, tree};
}

// /proc/self/exe is the kernel's link to the running executable.
std::optional<InstallLayout> locate_running_install() { return locate_install("/proc/self/exe"); }

InstallResult prepare_release(const InstallLayout& layout, std::string_view version, std::string_view archive_tar_gz,
                              const InstallOptions& options) {
  if (!is_safe_version_name(version)) return fail(std::string("the version is no folder name"));
  const std::string name(version);
  // Preparing the running version would replace the tree this process runs from.
  if (layout.running_tree.filename() == name) return fail(std::string("this version is the one running"));
  std::error_code ec;
  step(options, "begin");
  fs::create_directories(layout.root / kVersionsFolder, ec);
  if (ec) return fail(std::string("the versions folder could not be made"));
  // name is kept as well, so an existing tree of this version survives until the check below
  // decides whether it stays.
  clear_leftovers(layout, name, options);
  step(options, "cleared");

  // Staging sits in the root, on the same filesystem as the versions folder, which the rename
  // below needs; a killed run leaves it to clear_leftovers by its prefix.
  const fs::path staging = layout.root / (std::string(kStagingPrefix) + support::new_uuid_v4());
  if (::mkdir(staging.c_str(), 0755) != 0) return fail(errno_text("the staging folder could not be made"));
  // Runs on each failure before the rename, taking the partly unpacked tree with it.
  auto cleanup = [&] { fs::remove_all(staging, ec); };
  {
    // The block closes the staging descriptor before the tree is checked, flushed and renamed.
    UniqueFd tree(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!tree) {
      cleanup();
      return fail(errno_text("the staging folder could not be opened"));
    }
    GzipSource source(archive_tar_gz);
    Unpacker unpacker(tree.get(), options);
    if (auto done = unpacker.run(source); !done.ok()) {
      cleanup();
      return fail(done.error());
    }
  }
  step(options, "unpacked");
  // Checked after unpacking, so an archive without the program is removed rather than installed.
  if (!fs::is_regular_file(staging / "bin" / "zadodad", ec)) {
    cleanup();
    return fail(std::string("the archive holds no bin/zadodad"));
  }
  if (!sync_folders(staging)) {
    cleanup();
    return fail(std::string("the unpacked release could not be flushed"));
  }
  step(options, "synced");

  const fs::path tree = layout.root / kVersionsFolder / name;
  // A tree of this version left by a killed install: the one `current`
  // names is whole (it was flushed before it got its name) and stays;
  // another is replaced by this fresh copy.
  if (fs::exists(fs::symlink_status(tree, ec))) {
    if (current_version_name(layout.root) == name) {
      cleanup();
      step(options, "tree-ready");
      return PreparedRelease{name, tree};
    }
    remove_tree(layout.root, tree);
  }
  // The target name is free here: a tree of this version was moved aside just above or did not
  // exist.
  if (::rename(staging.c_str(), tree.c_str()) != 0) {
    cleanup();
    return fail(errno_text("the release could not be moved into place"));
  }
  step(options, "renamed");
  // No cleanup runs past the rename: a flush failure leaves the tree under its name, where a later
  // prepare of this version replaces it unless `current` names it.
  if (!support::sync_parent_directory(layout.root / kVersionsFolder) || !support::sync_parent_directory(layout.root)) {
    return fail(std::string("the versions folder could not be flushed"));
  }
  step(options, "tree-ready");
  return PreparedRelease{name, tree};
}

void discard_release(const InstallLayout& layout, const PreparedRelease& release) {
  // Neither the tree `current` names nor the running one is removed, so discarding the active or
  // running release does nothing.
  if (current_version_name(layout.root) == release.version) return;
  if (layout.running_tree.filename() == release.version) return;
  remove_tree(layout.root, release.tree);
  std::error_code ec;
  // Every trash entry in the root is swept, not only this release's, catching any that remove_all
  // left behind.
  for (const auto& entry : fs::directory_iterator(layout.root, ec)) {
    if (entry.path().filename().string().starts_with(kTrashPrefix)) fs::remove_all(entry.path(), ec);
  }
}

support::Result<fs::path, std::string> swap_current(const InstallLayout& layout, const PreparedRelease& release,
                                                    const InstallOptions& options) {
  std::error_code ec;
  // The raw link text, e.g. "versions/1.2.0", which restore_current writes back as it is.
  const fs::path previous = fs::read_symlink(layout.root / kCurrentLink, ec);
  if (ec) return fail(std::string("`current` is not a link"));
  // A fresh link under a unique name is renamed over `current`; rename replaces the old link
  // atomically, so `current` names either the old or the new release at every moment.
  const fs::path link = layout.root / (std::string(kNewLinkPrefix) + support::new_uuid_v4());
  // Relative and of two components, the form current_version_name and locate_install accept.
  const std::string target = std::string(kVersionsFolder) + "/" + release.version;
  if (::symlink(target.c_str(), link.c_str()) != 0) return fail(errno_text("the new link could not be made"));
  step(options, "link-made");
  if (::rename(link.c_str(), (layout.root / kCurrentLink).c_str()) != 0) {
    // Built before fs::remove so errno is still the one the rename set.
    const std::string why = errno_text("the link could not be swapped");
    fs::remove(link, ec);
    return fail(why);
  }
  step(options, "link-swapped");
  if (!support::sync_parent_directory(layout.root)) return fail(std::string("the install folder could not be flushed"));
  step(options, "root-synced");
  return previous;
}

support::Result<void, std::string> restore_current(const InstallLayout& layout, const fs::path& target) {
  std::error_code ec;
  const fs::path link = layout.root / (std::string(kNewLinkPrefix) + support::new_uuid_v4());
  // Same make-then-rename order as swap_current, with the target written exactly as given.
  if (::symlink(target.c_str(), link.c_str()) != 0) return fail(errno_text("the old link could not be made"));
  if (::rename(link.c_str(), (layout.root / kCurrentLink).c_str()) != 0) {
    const std::string why = errno_text("the old link could not be put back");
    fs::remove(link, ec);
    return fail(why);
  }
  if (!support::sync_parent_directory(layout.root)) return fail(std::string("the install folder could not be flushed"));
  return {};
}

// Goes through the `current` link, so execv reaches whichever release the link names at that
// moment.
fs::path current_program(const InstallLayout& layout) { return layout.root / kCurrentLink / "bin" / "zadodad"; }

std::string exec_current(const InstallLayout& layout) {
  const std::string program = current_program(layout).string();
  // argv holds only the program path; no argument of this process is passed on.
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  // Buffered stdio output would be lost with the old process image, so it is written out first.
  std::fflush(nullptr);
  // Descriptors the application opens are close-on-exec.
  ::execv(program.c_str(), argv);
  // execv returns only on failure, so errno still holds its error here.
  return errno_text("the new release could not be started");
}

}  // namespace zadodad::updater::linux_updater
