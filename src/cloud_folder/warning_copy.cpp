#include "cloud_folder/warning_copy.hpp"

#include <array>
#include <optional>

#include "support/unicode.hpp"

namespace zadodad::cloud_folder {

const std::string& CloudServiceNames::of(CloudService service) const {
  switch (service) {
    case CloudService::icloud_drive:
      return icloud_drive;
    case CloudService::one_drive:
      return one_drive;
    case CloudService::dropbox:
      return dropbox;
    case CloudService::google_drive:
      return google_drive;
    case CloudService::other:
      break;
  }
  return other;
}

namespace {

// Holds a character other than white space and has 1 to `limit` scalar values.
bool fits(const std::string& text, std::size_t limit) {
  auto decoded = support::decode_utf8(text);
  if (!decoded || decoded->size() > limit) return false;
  for (char32_t c : *decoded) {
    if (!support::is_white_space(c)) return true;
  }
  return false;
}

std::string found(const support::Json& value) { return std::string(", found ") + value.type_name(); }

// Reads the named string fields of a record from an object or an array.
template <std::size_t N>
support::Result<std::array<std::string, N>, std::string> read_strings(const support::Json& value,
                                                                      const std::array<const char*, N>& keys,
                                                                      std::string_view record,
                                                                      std::size_t array_length) {
  std::array<std::string, N> out;
  auto take = [&](const support::Json& field, const char* key, std::string& into) -> std::optional<std::string> {
    if (!field.is_string()) return "invalid type for `" + std::string(key) + "`: expected a string" + found(field);
    into = field.get<std::string>();
    return std::nullopt;
  };
  if (value.is_object()) {
    for (std::size_t i = 0; i < N; ++i) {
      auto it = value.find(keys[i]);
      if (it == value.end()) return support::fail("missing field `" + std::string(keys[i]) + "`");
      if (auto error = take(*it, keys[i], out[i])) return support::fail(std::move(*error));
    }
    return out;
  }
  if (value.is_array()) {
    if (value.size() != array_length) {
      return support::fail("invalid length " + std::to_string(value.size()) + ", expected " + std::string(record) +
                           " with " + std::to_string(array_length) + " elements");
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (auto error = take(value[i], keys[i], out[i])) return support::fail(std::move(*error));
    }
    return out;
  }
  return support::fail("invalid type: expected " + std::string(record) + found(value));
}

constexpr std::string_view kCopyRecord = "struct CloudFolderWarningCopy";
constexpr std::string_view kNamesRecord = "struct CloudServiceNames";

}  // namespace

bool CloudFolderWarningCopy::is_usable() const {
  for (const std::string* short_text : {&title, &choose_another, &save_anyway, &cancel}) {
    if (!fits(*short_text, 80)) return false;
  }
  for (CloudService service : kAllCloudServices) {
    if (!fits(service_names.of(service), 80)) return false;
  }
  if (!fits(message, 600)) return false;
  return choose_another != save_anyway && choose_another != cancel && save_anyway != cancel;
}

std::string CloudFolderWarningCopy::message_for(CloudService service) const {
  static constexpr std::string_view kPlaceholder = "{service}";
  const std::string& name = service_names.of(service);
  std::string out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = message.find(kPlaceholder, from);
    if (at == std::string::npos) break;
    out.append(message, from, at - from);
    out += name;  // never searched again: a name holding the placeholder stays as it is
    from = at + kPlaceholder.size();
  }
  out.append(message, from);
  return out;
}

support::Result<CloudServiceNames, std::string> read_cloud_service_names(const support::Json& value) {
  auto strings =
      read_strings<5>(value, {"icloudDrive", "oneDrive", "dropbox", "googleDrive", "other"}, kNamesRecord, 5);
  if (!strings.ok()) return support::fail(std::move(strings).error());
  auto& s = strings.value();
  return CloudServiceNames{std::move(s[0]), std::move(s[1]), std::move(s[2]), std::move(s[3]), std::move(s[4])};
}

support::Result<CloudFolderWarningCopy, std::string> read_cloud_folder_warning_copy(const support::Json& value) {
  auto strings = read_strings<5>(value, {"title", "message", "chooseAnother", "saveAnyway", "cancel"}, kCopyRecord, 6);
  if (!strings.ok()) return support::fail(std::move(strings).error());
  const support::Json* names = nullptr;
  if (value.is_object()) {
    auto it = value.find("serviceNames");
    if (it == value.end()) return support::fail(std::string("missing field `serviceNames`"));
    names = &*it;
  } else {
    names = &value[5];
  }
  auto service_names = read_cloud_service_names(*names);
  if (!service_names.ok()) return support::fail("`serviceNames`: " + std::move(service_names).error());
  auto& s = strings.value();
  return CloudFolderWarningCopy{std::move(s[0]), std::move(s[1]), std::move(s[2]),
                                std::move(s[3]), std::move(s[4]), std::move(service_names).value()};
}

}  // namespace zadodad::cloud_folder
