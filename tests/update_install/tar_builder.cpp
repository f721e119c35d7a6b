/*
 * Assembles tar archives in memory for tests. Each entry method writes one 512-byte header through
 * header() and then its content, zero-padded to a 512-byte boundary, through data(). Both are
 * appended to bytes_ in call order, and the calls chain because each returns the builder. tar()
 * adds the two zero end blocks, and tar_gz() compresses that result with gzip(). file_declaring
 * lets the header's size differ from the bytes actually written.
 */
#include "update_install/tar_builder.hpp"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace zadodad::testing {

namespace {

// Writes value as width-1 zero-padded octal digits, and snprintf ends it with a NUL. For example,
// width 8 and mode 0644 give "0000644" followed by the NUL.
void put_octal(char* field, std::size_t width, unsigned long long value) {
  std::snprintf(field, width, "%0*llo", static_cast<int>(width - 1), value);
}

}  // namespace

TarBuilder& TarBuilder::entry(const std::string& name, char type, const std::string& content, unsigned mode,
                              const std::string& link) {
  return header(name, type, content.size(), mode, link).data(content);
}

TarBuilder& TarBuilder::file_declaring(const std::string& name, unsigned long long declared_size,
                                       const std::string& content) {
  // Type '0' with mode 0644. The header promises declared_size, but only content is padded and
  // written, so a reader takes the following blocks as file data.
  return header(name, '0', declared_size, 0644, {}).data(content);
}

TarBuilder& TarBuilder::header(const std::string& name, char type, unsigned long long size, unsigned mode,
                               const std::string& link) {
  char block[512] = {};
  // Checked before anything is written. The name and link fields are 100 bytes each, and no
  // prefix-field split is attempted.
  if (name.size() > 100 || link.size() > 100) throw std::invalid_argument("name too long for this builder");
  std::memcpy(block, name.data(), name.size());
  put_octal(block + 100, 8, mode);
  put_octal(block + 108, 8, 0);
  put_octal(block + 116, 8, 0);
  put_octal(block + 124, 12, size);
  // A fixed mtime, so the same calls always give the same bytes.
  put_octal(block + 136, 12, 1767225600);
  block[156] = type;
  std::memcpy(block + 157, link.data(), link.size());
  // "ustar" is copied with its NUL (6 bytes), then "00" without one, which forms the ustar magic
  // and version.
  std::memcpy(block + 257, "ustar", 6);
  std::memcpy(block + 263, "00", 2);
  // The checksum is summed with its own field counted as eight spaces, as tar readers check it.
  std::memset(block + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : block) sum += c;
  // Six octal digits, a NUL, then a space. For example, a byte sum of 4000 is written as "007640".
  std::snprintf(block + 148, 8, "%06o", sum);
  block[155] = ' ';
  bytes_.append(block, 512);
  return *this;
}

TarBuilder& TarBuilder::data(const std::string& content) {
  bytes_ += content;
  // For 700 bytes, 700 % 512 = 188, so 324 zeros follow. The outer % 512 turns an exact multiple,
  // including empty content, into zero padding rather than a whole extra block.
  bytes_.append((512 - content.size() % 512) % 512, '\0');
  return *this;
}

TarBuilder& TarBuilder::file(const std::string& name, const std::string& content, unsigned mode) {
  return entry(name, '0', content, mode);
}
TarBuilder& TarBuilder::folder(const std::string& name, unsigned mode) { return entry(name, '5', {}, mode); }
TarBuilder& TarBuilder::symlink(const std::string& name, const std::string& target) {
  return entry(name, '2', {}, 0777, target);
}

TarBuilder& TarBuilder::pax(const std::vector<std::pair<std::string, std::string>>& records) {
  std::string data;
  for (const auto& [key, value] : records) {
    // "<length> key=value\n", the length counting its own digits.
    const std::size_t rest = 1 + key.size() + 1 + value.size() + 1;
    // For key "path" and value "a", rest is 8 and length starts at 9. One digit plus 8 equals 9,
    // so the record is "9 path=a\n", which is exactly 9 bytes.
    std::size_t length = rest + 1;
    while (std::to_string(length).size() + rest != length) ++length;
    data += std::to_string(length) + " " + key + "=" + value + "\n";
  }
  // Every pax entry gets this same name and type 'x'. Readers apply its records to the entry that
  // follows.
  return entry("./PaxHeaders/entry", 'x', data);
}

std::string TarBuilder::tar() const { return bytes_ + std::string(1024, '\0'); }
std::string TarBuilder::tar_gz() const { return gzip(tar()); }

std::string gzip(const std::string& bytes) {
  z_stream s{};
  // windowBits of 16 + MAX_WBITS asks zlib for a gzip wrapper rather than a zlib one.
  if (deflateInit2(&s, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // deflateBound plus slack lets a single Z_FINISH call hold the whole output. If it does not
  // reach Z_STREAM_END, this throws.
  std::string out(deflateBound(&s, bytes.size()) + 64, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  s.avail_in = static_cast<uInt>(bytes.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  if (deflate(&s, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  // Trims the buffer to the bytes deflate actually produced.
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

}  // namespace zadodad::testing
