// Build step: turns an interface dist folder into a compiled-in asset table.
//
//   zadodad_embed_assets <dist> <out.cpp> <out.bin> <namespace> <function>
//
// Every file becomes one Brotli stream (quality 11, 22-bit window) in
// <out.bin>; <out.cpp> includes that blob and defines
// `const zadodad::shell::AssetTable& <namespace>::<function>()`. The build
// fails when the folder has no index.html or when a file names an
// "/assets/…" file that the folder does not have.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <brotli/encode.h>

namespace fs = std::filesystem;

namespace {

bool read_file(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = buffer.str();
  return static_cast<bool>(in) || in.eof();
}

bool is_text(const std::string& key) {
  for (const char* ext : {".html", ".js", ".mjs", ".css", ".json", ".svg", ".webmanifest"}) {
    std::string e(ext);
    if (key.size() >= e.size() && key.compare(key.size() - e.size(), e.size(), e) == 0) return true;
  }
  return false;
}

bool name_char(unsigned char c) { return std::isalnum(c) || c == '_' || c == '-' || c == '.'; }

// Every "/assets/<file>" named in text, as table keys.
std::vector<std::string> asset_references(const std::string& text) {
  std::vector<std::string> refs;
  const std::string marker = "/assets/";
  for (std::size_t pos = text.find(marker); pos != std::string::npos; pos = text.find(marker, pos + 1)) {
    std::size_t start = pos + marker.size();
    std::size_t end = start;
    while (end < text.size() && name_char(static_cast<unsigned char>(text[end]))) ++end;
    std::string name = text.substr(start, end - start);
    while (!name.empty() && name.back() == '.') name.pop_back();
    // A bare prefix ("/assets/" + name) is built at run time, not a file name.
    if (name.empty() || name.find('.') == std::string::npos || name.front() == '.') continue;
    refs.push_back(marker + name);
  }
  return refs;
}

bool compress(const std::string& input, std::string& output) {
  std::size_t size = BrotliEncoderMaxCompressedSize(input.size());
  if (size == 0) size = input.size() + 1024;
  output.resize(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, input.size(),
                             reinterpret_cast<const std::uint8_t*>(input.data()), &size,
                             reinterpret_cast<std::uint8_t*>(output.data()))) {
    return false;
  }
  output.resize(size);
  return true;
}

std::string cpp_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_' || c == '@' || c == '+') {
      out.push_back(static_cast<char>(c));
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\%03o", c);
      out += escaped;
    }
  }
  return out + "\"";
}

bool valid_identifier(const std::string& name, bool allow_colons) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (!(std::isalnum(c) || c == '_' || (allow_colons && c == ':'))) return false;
  }
  return !std::isdigit(static_cast<unsigned char>(name[0]));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::cerr << "usage: zadodad_embed_assets <dist> <out.cpp> <out.bin> <namespace> <function>\n";
    return 2;
  }
  const fs::path dist = argv[1];
  const fs::path out_cpp = argv[2];
  const fs::path out_bin = argv[3];
  const std::string ns = argv[4];
  const std::string function = argv[5];
  if (!valid_identifier(ns, true) || !valid_identifier(function, false)) {
    std::cerr << "embed assets: the namespace and function must be C++ names\n";
    return 2;
  }

  std::error_code ec;
  if (!fs::is_directory(dist, ec)) {
    std::cerr << "embed assets: " << dist.string() << " is not a folder\n";
    return 1;
  }
  std::map<std::string, std::string> files;  // key -> bytes, in key order
  for (auto it = fs::recursive_directory_iterator(dist, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_directory()) continue;
    if (!it->is_regular_file()) {
      std::cerr << "embed assets: " << it->path().string() << " is not a regular file\n";
      return 1;
    }
    // Appended, not `"/" + ...`: GCC 12 warns falsely (-Wrestrict) there once optimised.
    std::string key = "/";
    key += fs::relative(it->path(), dist).generic_string();
    std::string bytes;
    if (!read_file(it->path(), bytes)) {
      std::cerr << "embed assets: cannot read " << it->path().string() << "\n";
      return 1;
    }
    files.emplace(std::move(key), std::move(bytes));
  }
  if (ec) {
    std::cerr << "embed assets: cannot list " << dist.string() << ": " << ec.message() << "\n";
    return 1;
  }
  if (files.count("/index.html") == 0) {
    std::cerr << "embed assets: " << dist.string() << " has no index.html\n";
    return 1;
  }

  bool missing = false;
  for (const auto& [key, bytes] : files) {
    if (!is_text(key)) continue;
    for (const std::string& ref : asset_references(bytes)) {
      if (files.count(ref) == 0) {
        std::cerr << "embed assets: " << key << " names " << ref << ", which " << dist.string() << " lacks\n";
        missing = true;
      }
    }
  }
  if (missing) return 1;

  std::string blob;
  struct Entry {
    std::string key;
    std::size_t offset;
    std::size_t size;
  };
  std::vector<Entry> entries;
  for (const auto& [key, bytes] : files) {
    std::string packed;
    if (!compress(bytes, packed)) {
      std::cerr << "embed assets: cannot compress " << key << "\n";
      return 1;
    }
    entries.push_back({key, blob.size(), packed.size()});
    blob += packed;
  }

  {
    std::ofstream bin(out_bin, std::ios::binary | std::ios::trunc);
    bin.write(blob.data(), static_cast<std::streamsize>(blob.size()));
    if (!bin) {
      std::cerr << "embed assets: cannot write " << out_bin.string() << "\n";
      return 1;
    }
  }

  const std::string symbol = "zadodad_assets_" + function + "_blob";
  std::string bin_path = fs::absolute(out_bin).string();
  if (bin_path.find_first_of("\"\\\n") != std::string::npos) {
    std::cerr << "embed assets: the output path cannot be quoted for the assembler\n";
    return 1;
  }
  std::ostringstream cpp;
  cpp << "// Generated from " << dist.filename().string() << " by zadodad_embed_assets. Do not edit.\n"
      << "#include <string_view>\n#include \"shell/assets.hpp\"\n\n"
      << "__asm__(\".section .rodata\\n\"\n"
      << "        \".balign 16\\n\"\n"
      << "        \".hidden " << symbol << "\\n\"\n"
      << "        \".globl " << symbol << "\\n\"\n"
      << "        \"" << symbol << ":\\n\"\n"
      << "        \".incbin \\\"" << bin_path << "\\\"\\n\"\n"
      << "        \".byte 0\\n\"\n"
      << "        \".previous\\n\");\n"
      << "extern \"C\" const unsigned char " << symbol << "[];\n\n"
      << "namespace " << ns << " {\n\nnamespace {\n"
      << "const zadodad::shell::EmbeddedAsset kAssets[] = {\n";
  for (const Entry& entry : entries) {
    cpp << "    {" << cpp_string(entry.key) << ", " << symbol << " + " << entry.offset << ", " << entry.size << "},\n";
  }
  cpp << "};\n}  // namespace\n\n"
      << "const zadodad::shell::AssetTable& " << function << "() {\n"
      << "  static const zadodad::shell::AssetTable table{kAssets, {}};\n"
      << "  return table;\n}\n\n}  // namespace " << ns << "\n";
  std::ofstream out(out_cpp, std::ios::trunc);
  out << cpp.str();
  if (!out) {
    std::cerr << "embed assets: cannot write " << out_cpp.string() << "\n";
    return 1;
  }
  return 0;
}
