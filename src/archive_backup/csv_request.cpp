#include "archive_backup/csv_request.hpp"

#include <array>
#include <optional>

namespace zadodad::archive_backup {

namespace {

constexpr std::string_view kRecord = "struct CsvExportRequest";
constexpr std::array<const char*, 4> kKeys = {"filter", "timezone", "sort", "grouping"};

std::string found(const support::Json& value) { return std::string(", found ") + value.type_name(); }

std::optional<std::string> read_text(const support::Json& value, const char* key, std::string& into) {
  if (!value.is_string()) return "invalid type for `" + std::string(key) + "`: expected a string" + found(value);
  into = value.get<std::string>();
  return std::nullopt;
}

bool is_grouping(std::string_view text) { return text == "all" || text == "account"; }

std::optional<std::string> read_grouping(const support::Json& value, std::string& into) {
  static const std::string kUnknown = "`grouping`: unknown variant, expected `all` or `account`";
  if (value.is_string()) {
    if (!is_grouping(value.get_ref<const std::string&>())) return kUnknown;
    into = value.get<std::string>();
    return std::nullopt;
  }
  if (value.is_object()) {
    // The unit variant written as a one-key object: {"account": null}.
    if (value.size() != 1) return "`grouping`: expected a map with a single key";
    const auto only = value.begin();
    if (!is_grouping(only.key())) return kUnknown;
    if (!only->is_null()) return "`grouping`: invalid type: expected unit" + found(*only);
    into = only.key();
    return std::nullopt;
  }
  return "invalid type for `grouping`: expected `all` or `account`" + found(value);
}

std::optional<std::string> read_fields(const std::array<const support::Json*, 4>& fields, CsvExportRequest& out) {
  out.filter = *fields[0];
  if (auto error = read_text(*fields[1], kKeys[1], out.timezone)) return error;
  if (auto error = read_text(*fields[2], kKeys[2], out.sort)) return error;
  return read_grouping(*fields[3], out.grouping);
}

}  // namespace

support::Result<CsvExportRequest, std::string> read_csv_export_request(const support::Json& value) {
  std::array<const support::Json*, 4> fields{};
  if (value.is_object()) {
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      auto it = value.find(kKeys[i]);
      if (it == value.end()) return support::fail("missing field `" + std::string(kKeys[i]) + "`");
      fields[i] = &*it;
    }
  } else if (value.is_array()) {
    if (value.size() != kKeys.size()) {
      return support::fail("invalid length " + std::to_string(value.size()) + ", expected " + std::string(kRecord) +
                           " with 4 elements");
    }
    for (std::size_t i = 0; i < kKeys.size(); ++i) fields[i] = &value[i];
  } else {
    return support::fail("invalid type: expected " + std::string(kRecord) + found(value));
  }
  CsvExportRequest request;
  if (auto error = read_fields(fields, request)) return support::fail(std::move(*error));
  return request;
}

}  // namespace zadodad::archive_backup
