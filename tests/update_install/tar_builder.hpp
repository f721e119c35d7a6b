#pragma once

// Builds tar.gz archives entry by entry, hostile ones included (any name,
// kind and mode), so the installer's refusals can be shown byte for byte.

#include <string>
#include <utility>
#include <vector>

namespace zadodad::testing {

class TarBuilder {
 public:
  TarBuilder& file(const std::string& name, const std::string& content, unsigned mode = 0644);
  TarBuilder& folder(const std::string& name, unsigned mode = 0755);
  TarBuilder& symlink(const std::string& name, const std::string& target);
  // Any kind ('1' hard link, '3' character device, '6' FIFO...).
  TarBuilder& entry(const std::string& name, char type, const std::string& content = {}, unsigned mode = 0644,
                    const std::string& link = {});
  // A file whose header declares `declared_size` bytes, followed by
  // `content` only (a header that promises more than the archive holds).
  TarBuilder& file_declaring(const std::string& name, unsigned long long declared_size, const std::string& content);
  // A pax extended header giving the next entry's records ("path",
  // "linkpath"...), each value taken byte for byte.
  TarBuilder& pax(const std::vector<std::pair<std::string, std::string>>& records);
  // The tar bytes, and gzip of them.
  std::string tar() const;
  std::string tar_gz() const;

 private:
  TarBuilder& header(const std::string& name, char type, unsigned long long size, unsigned mode,
                     const std::string& link);
  TarBuilder& data(const std::string& content);

  std::string bytes_;
};

std::string gzip(const std::string& bytes);

}  // namespace zadodad::testing
