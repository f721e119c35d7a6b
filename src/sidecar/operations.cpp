#include "sidecar/operations.hpp"

#include "support/json.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace zadodad::sidecar {

namespace {

constexpr std::string_view kReservedPrefix = "internal.";

struct OperationTable {
  std::vector<OperationInfo> operations;
  std::vector<std::string> internal;
  std::chrono::seconds standard{125};
  std::chrono::seconds bulk_update{305};
  std::chrono::seconds file_transfer{1805};
};

std::optional<TimeoutClass> timeout_class_named(std::string_view name) {
  if (name == "standard") return TimeoutClass::standard;
  if (name == "bulkUpdate") return TimeoutClass::bulk_update;
  if (name == "fileTransfer") return TimeoutClass::file_transfer;
  return std::nullopt;
}

// A file that does not read whole gives an empty table: every request is then
// refused rather than some admitted by a half-read list. Its test catches that.
std::optional<OperationTable> read_table(std::string_view text) {
  auto parsed = support::parse_json_strict_sorted(text);
  if (!parsed.ok()) return std::nullopt;
  const auto& root = parsed.value();
  try {
    OperationTable table;
    const auto& seconds = root.at("timeoutSeconds");
    table.standard = std::chrono::seconds(seconds.at("standard").get<std::uint32_t>());
    table.bulk_update = std::chrono::seconds(seconds.at("bulkUpdate").get<std::uint32_t>());
    table.file_transfer = std::chrono::seconds(seconds.at("fileTransfer").get<std::uint32_t>());
    if (root.at("reservedPrefix").get<std::string>() != kReservedPrefix) return std::nullopt;
    for (const auto& name : root.at("internal")) table.internal.push_back(name.get<std::string>());
    for (const auto& row : root.at("operations")) {
      OperationInfo info;
      info.name = row.at("name").get<std::string>();
      auto timeout = timeout_class_named(row.at("timeout").get<std::string>());
      if (!timeout) return std::nullopt;
      info.timeout = *timeout;
      info.credentials = row.at("credentials").get<bool>();
      info.reserved = row.at("reserved").get<bool>();
      table.operations.push_back(std::move(info));
    }
    return table;
  } catch (const support::Json::exception&) {
    return std::nullopt;
  }
}

const OperationTable& table() {
  static const OperationTable compiled = read_table(worker_operations_json()).value_or(OperationTable{});
  return compiled;
}

const OperationInfo* find(std::string_view operation) {
  const auto& ops = table().operations;
  auto it = std::find_if(ops.begin(), ops.end(), [&](const OperationInfo& info) { return info.name == operation; });
  return it == ops.end() ? nullptr : &*it;
}

}  // namespace

std::span<const OperationInfo> worker_operations() { return table().operations; }
std::span<const std::string> internal_operations() { return table().internal; }

bool allowed_operation(std::string_view operation) { return find(operation) != nullptr; }

bool is_reserved_operation(std::string_view operation) {
  if (const auto* info = find(operation); info && info->reserved) return true;
  return operation.size() >= kReservedPrefix.size() && operation.substr(0, kReservedPrefix.size()) == kReservedPrefix;
}

bool requires_provider_credentials(std::string_view operation) {
  const auto* info = find(operation);
  return info && info->credentials;
}

RequestTimeouts::RequestTimeouts()
    : standard(table().standard), bulk_update(table().bulk_update), file_transfer(table().file_transfer) {}

std::chrono::milliseconds RequestTimeouts::for_operation(std::string_view operation) const {
  const auto* info = find(operation);
  if (!info) return standard;
  switch (info->timeout) {
    case TimeoutClass::bulk_update:
      return bulk_update;
    case TimeoutClass::file_transfer:
      return file_transfer;
    case TimeoutClass::standard:
      break;
  }
  return standard;
}

}  // namespace zadodad::sidecar
