#include "default_folder/default_folder.hpp"

#include <system_error>

#include "shell/app.hpp"
#include "support/unicode.hpp"

namespace zadodad::default_folder {

namespace {

bool is_existing_directory(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// A path as display text: its bytes read as UTF-8, with U+FFFD for each
// maximal invalid sequence (as the Unicode standard recommends).
std::string path_text(const fs::path& path) {
  const std::string& bytes = path.native();
  if (support::is_valid_utf8(bytes)) return bytes;
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out += bytes[i++];
      continue;
    }
    std::size_t need = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    std::size_t j = i + 1;
    bool whole = need > 0;
    for (std::size_t k = 0; k < need; ++k, ++j) {
      if (j >= bytes.size()) {
        whole = false;
        break;
      }
      const auto c = static_cast<unsigned char>(bytes[j]);
      if (c < (k == 0 ? low : 0x80) || c > (k == 0 ? high : 0xBF)) {
        whole = false;
        break;
      }
    }
    if (whole) {
      out.append(bytes, i, j - i);
    } else {
      out += "\xEF\xBF\xBD";
    }
    i = j;
  }
  return out;
}

}  // namespace

std::optional<StoredDefaultFolder> read_stored_default_folder(std::string_view text) {
  auto parsed = support::parse_json_strict(text);
  if (!parsed.ok() || !parsed.value().is_object()) return std::nullopt;
  StoredDefaultFolder stored;
  support::ObjectReader reader(parsed.value());
  reader.optional("path", stored.path);
  if (!reader.finish_lenient().ok()) return std::nullopt;
  return stored;
}

support::OrderedJson to_json(const DefaultFolder& folder) {
  auto text_or_null = [](const std::optional<std::string>& text) {
    return text ? support::OrderedJson(*text) : support::OrderedJson(nullptr);
  };
  auto service_or_null = [](const std::optional<CloudService>& service) {
    return service ? support::OrderedJson(std::string(cloud_folder::json_name(*service)))
                   : support::OrderedJson(nullptr);
  };
  support::OrderedJson out = support::OrderedJson::object();
  out["platform"] = "other";
  out["desktopPath"] = text_or_null(folder.desktop_path);
  out["customPath"] = text_or_null(folder.custom_path);
  out["customAvailable"] = folder.custom_available;
  out["desktopCloudService"] = service_or_null(folder.desktop_cloud_service);
  out["customCloudService"] = service_or_null(folder.custom_cloud_service);
  return out;
}

Places places_of(const shell::AppHandle& app) {
  Places places;
  places.config_dir = [app] { return app.app_config_dir(); };
  places.desktop = [app] { return app.desktop_dir(); };
  places.cloud_service = [app](const fs::path& folder) { return cloud_folder::app_folder_cloud_service(app, folder); };
  return places;
}

std::optional<fs::path> default_folder_file(const Places& places) {
  auto dir = places.config_dir ? places.config_dir() : std::nullopt;
  if (!dir) return std::nullopt;
  return *dir / std::string(kDefaultFolderFileName);
}

std::optional<fs::path> read_custom_folder(const Places& places) {
  auto file = default_folder_file(places);
  if (!file) return std::nullopt;
  support::FileText text = support::read_file_text(*file);
  if (text.status != support::FileTextStatus::read) return std::nullopt;
  auto stored = read_stored_default_folder(text.text);
  if (!stored || !stored->path || stored->path->empty()) return std::nullopt;
  return fs::path(*stored->path);
}

std::optional<fs::path> desktop_folder(const Places& places) {
  auto desktop = places.desktop ? places.desktop() : std::nullopt;
  if (!desktop || !is_existing_directory(*desktop)) return std::nullopt;
  return desktop;
}

std::optional<fs::path> dialog_directory(const Places& places) {
  if (auto custom = read_custom_folder(places); custom && is_existing_directory(*custom)) return custom;
  return desktop_folder(places);
}

std::optional<fs::path> dialog_directory(const shell::AppHandle& app) { return dialog_directory(places_of(app)); }

DefaultFolder read_default_folder(const Places& places) {
  DefaultFolder folder;
  std::optional<fs::path> custom = read_custom_folder(places);
  std::optional<fs::path> desktop = desktop_folder(places);
  folder.custom_available = custom && is_existing_directory(*custom);
  if (desktop && places.cloud_service) folder.desktop_cloud_service = places.cloud_service(*desktop);
  if (folder.custom_available && places.cloud_service) folder.custom_cloud_service = places.cloud_service(*custom);
  if (desktop) folder.desktop_path = path_text(*desktop);
  if (custom) folder.custom_path = custom->native();  // read from JSON: always UTF-8
  return folder;
}

support::Result<void, std::string> write_custom_folder(const Places& places, const std::optional<std::string>& path) {
  auto file = default_folder_file(places);
  if (!file) return support::fail(std::string(kDefaultFolderUnavailable));
  support::OrderedJson record = support::OrderedJson::object();
  record["path"] = path ? support::OrderedJson(*path) : support::OrderedJson(nullptr);
  auto text = support::write_json_compact(record);
  if (!text.ok()) return support::fail(std::string(kDefaultFolderUnavailable));
  return support::replace_settings_file_text(*file, kDefaultFolderFileName, text.value(), kDefaultFolderUnavailable,
                                             places.write_steps);
}

support::Result<std::optional<DefaultFolder>, std::string> keep_chosen_folder(const Places& places,
                                                                              const shell::PathChoice& choice) {
  if (!choice) return std::optional<DefaultFolder>();
  // A path that is not UTF-8 cannot be stored as JSON text without naming
  // another file; a relative one names no fixed place.
  const std::string& bytes = choice->native();
  if (!choice->is_absolute() || !support::is_valid_utf8(bytes) || !is_existing_directory(*choice)) {
    return support::fail(std::string(kDefaultFolderUnavailable));
  }
  auto written = write_custom_folder(places, bytes);
  if (!written.ok()) return support::fail(std::move(written).error());
  return std::optional<DefaultFolder>(read_default_folder(places));
}

support::Result<DefaultFolder, std::string> reset_default_folder(const Places& places) {
  auto written = write_custom_folder(places, std::nullopt);
  if (!written.ok()) return support::fail(std::move(written).error());
  return read_default_folder(places);
}

}  // namespace zadodad::default_folder
