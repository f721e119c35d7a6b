#include "frontend_delivery/presentation.hpp"

#include "frontend_delivery/contract.hpp"

#include <set>

namespace zadodad::frontend_delivery::presentation {

namespace fs = std::filesystem;
using support::fail;
using support::JsonError;
using support::JsonErrorKind;
using support::OrderedJson;
using support::Result;

namespace {

std::string invalid() { return std::string(kPresentationInvalid); }
std::string unavailable() { return std::string(kPresentationUnavailable); }

bool entry_breaks_limits(const std::string& key, const std::string& value) {
  return value.size() > kMaxValueBytes || key.size() > kMaxKeyBytes || !is_allowed_presentation_key(key);
}

// Stops the parse at the first breach of the file's shape.
struct Breach {};

// The file's JSON: strict at the top level (no repeated key, nothing after
// the object, no byte-order mark), while inside "entries" a repeated key
// keeps its later value. Only two levels can be valid, so anything deeper
// stops the parse at once.
std::optional<OrderedJson> parse_presentation_json(std::string_view text) {
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
      static_cast<unsigned char>(text[2]) == 0xBF) {
    return std::nullopt;
  }
  // nlohmann's lexer reads a NUL as the end of the input.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  std::size_t depth = 0;
  std::set<std::string> top_keys;
  const OrderedJson::parser_callback_t check = [&](int, nlohmann::detail::parse_event_t event,
                                                   OrderedJson& parsed) -> bool {
    using E = nlohmann::detail::parse_event_t;
    switch (event) {
      case E::object_start:
      case E::array_start:
        if (++depth > 2) throw Breach{};
        break;
      case E::object_end:
      case E::array_end:
        --depth;
        break;
      case E::key:
        if (depth == 1 && !top_keys.insert(parsed.get<std::string>()).second) throw Breach{};
        break;
      case E::value:
        break;
    }
    return true;
  };
  try {
    return OrderedJson::parse(text.begin(), text.end(), check, /*allow_exceptions=*/true, /*ignore_comments=*/false);
  } catch (const Breach&) {
    return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

Result<EntryMap, std::string> read_file_record(const OrderedJson& value) {
  if (!value.is_object() || value.size() != 2 || !value.contains("schemaVersion") || !value.contains("entries")) {
    return fail(invalid());
  }
  auto version = support::read_integer<std::uint8_t>(value["schemaVersion"]);
  if (!version.ok() || version.value() != 1) return fail(invalid());
  const OrderedJson& entries = value["entries"];
  if (!entries.is_object()) return fail(invalid());
  EntryMap map;
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (!it.value().is_string()) return fail(invalid());
    map[it.key()] = it.value().get<std::string>();
  }
  return map;
}

OrderedJson file_record(const EntryMap& entries) {
  OrderedJson members = OrderedJson::object();
  for (const auto& [key, value] : entries) members[key] = value;  // the map is in byte order
  OrderedJson record = OrderedJson::object();
  record["schemaVersion"] = 1;
  record["entries"] = std::move(members);
  return record;
}

Result<fs::path, std::string> presentation_path(const support::ConfigDirProvider& config_dir) {
  return support::settings_file_path(config_dir, kPresentationFileName, kPresentationUnavailable);
}

}  // namespace

Result<FrontendPresentationEntry, JsonError> read_presentation_entry(const OrderedJson& value) {
  FrontendPresentationEntry entry;
  support::ObjectReader r(value);
  r.required("key", entry.key).required("value", entry.value);
  if (auto done = r.finish_strict(); !done.ok()) return fail(done.error());
  return entry;
}

Result<std::vector<FrontendPresentationEntry>, JsonError> read_presentation_entries(const OrderedJson& value) {
  if (!value.is_array()) return fail(JsonError{JsonErrorKind::wrong_type, {}});
  std::vector<FrontendPresentationEntry> out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto entry = read_presentation_entry(value[i]);
    if (!entry.ok()) {
      JsonError error = std::move(entry).error();
      // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) inside
      // `"text" + std::string&&` once optimised.
      std::string where = "[";
      where += std::to_string(i);
      where += ']';
      if (!error.where.empty()) {
        where += '.';
        where += error.where;
      }
      error.where = std::move(where);
      return fail(std::move(error));
    }
    out.push_back(std::move(entry).value());
  }
  return out;
}

OrderedJson to_json(const FrontendPresentationSnapshot& snapshot) {
  OrderedJson entries = OrderedJson::array();
  for (const auto& entry : snapshot.entries) {
    OrderedJson item = OrderedJson::object();
    item["key"] = entry.key;
    item["value"] = entry.value;
    entries.push_back(std::move(item));
  }
  OrderedJson out = OrderedJson::object();
  out["entries"] = std::move(entries);
  out["initialized"] = snapshot.initialized;
  return out;
}

Result<void, std::string> validate_map(const EntryMap& entries) {
  if (entries.size() > kMaxEntries) return fail(invalid());
  for (const auto& [key, value] : entries) {
    if (entry_breaks_limits(key, value)) return fail(invalid());
  }
  return {};
}

Result<FrontendPresentationSnapshot, std::string> read_presentation_file(const fs::path& path) {
  support::FileText file = support::read_file_text(path, kMaxFileBytes);
  switch (file.status) {
    case support::FileTextStatus::missing:
      return FrontendPresentationSnapshot{};
    case support::FileTextStatus::unavailable:
      return fail(unavailable());
    case support::FileTextStatus::not_regular:
    case support::FileTextStatus::not_utf8:
    case support::FileTextStatus::too_large:
      return fail(invalid());
    case support::FileTextStatus::read:
      break;
  }

  auto parsed = parse_presentation_json(file.text);
  if (!parsed) return fail(invalid());
  auto map = read_file_record(*parsed);
  if (!map.ok()) return fail(std::move(map).error());
  if (auto valid = validate_map(map.value()); !valid.ok()) return fail(std::move(valid).error());

  FrontendPresentationSnapshot snapshot;
  snapshot.initialized = true;
  for (auto& [key, value] : map.value()) snapshot.entries.push_back({key, value});
  return snapshot;
}

Result<std::string, std::string> presentation_file_text(const EntryMap& entries) {
  auto text = support::write_json_pretty(file_record(entries));
  if (!text.ok()) return fail(unavailable());
  return std::move(text).value();
}

Result<FrontendPresentationSnapshot, std::string> read_frontend_presentation(
    const support::ConfigDirProvider& config_dir) {
  return support::with_settings_file_lock(support::settings_file_lock(kPresentationFileName), kPresentationUnavailable,
                                          [&]() -> Result<FrontendPresentationSnapshot, std::string> {
                                            auto path = presentation_path(config_dir);
                                            if (!path.ok()) return fail(std::move(path).error());
                                            return read_presentation_file(path.value());
                                          });
}

Result<void, std::string> write_frontend_presentation(const support::ConfigDirProvider& config_dir,
                                                      const std::vector<FrontendPresentationEntry>& entries,
                                                      const support::AtomicWriteSteps& steps) {
  return support::with_settings_file_lock(
      support::settings_file_lock(kPresentationFileName), kPresentationUnavailable, [&]() -> Result<void, std::string> {
        auto path = presentation_path(config_dir);
        if (!path.ok()) return fail(std::move(path).error());
        if (entries.size() > kMaxEntries) return fail(invalid());

        EntryMap request;
        for (const auto& entry : entries) {
          if (entry_breaks_limits(entry.key, entry.value)) return fail(invalid());
          // One request names each key once, even with the same value.
          if (!request.emplace(entry.key, entry.value).second) return fail(invalid());
        }

        // An unreadable or invalid stored file blocks every write.
        auto stored = read_presentation_file(path.value());
        if (!stored.ok()) return fail(std::move(stored).error());
        EntryMap merged;
        for (auto& entry : stored.value().entries) merged.emplace(std::move(entry.key), std::move(entry.value));
        for (auto& [key, value] : request) merged[key] = value;
        if (auto valid = validate_map(merged); !valid.ok()) return valid;

        // Serialised and measured before anything is created on disk.
        auto text = presentation_file_text(merged);
        if (!text.ok()) return fail(std::move(text).error());
        if (text.value().size() > kMaxFileBytes) return fail(invalid());
        return support::replace_settings_file_text(path.value(), kPresentationFileName, text.value(),
                                                   kPresentationUnavailable, steps);
      });
}

}  // namespace zadodad::frontend_delivery::presentation
