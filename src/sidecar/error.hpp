#pragma once

// The bridge's one failure type. Its text is the message key that commands
// hand to the interface unchanged.

#include <string>
#include <string_view>

namespace zadodad::sidecar {

class SidecarError {
 public:
  enum class Kind { Unavailable, Protocol, RequestTooLarge, Timeout, Busy, Operation };

  static SidecarError unavailable() { return SidecarError(Kind::Unavailable, {}); }
  static SidecarError protocol() { return SidecarError(Kind::Protocol, {}); }
  static SidecarError request_too_large() { return SidecarError(Kind::RequestTooLarge, {}); }
  static SidecarError timeout() { return SidecarError(Kind::Timeout, {}); }
  static SidecarError busy() { return SidecarError(Kind::Busy, {}); }
  // A failure the worker reported, carrying its own message key.
  static SidecarError operation(std::string key) { return SidecarError(Kind::Operation, std::move(key)); }

  Kind kind() const noexcept { return kind_; }
  // The message key: fixed per kind, or the worker's key for Operation.
  std::string_view key() const noexcept;

  bool operator==(const SidecarError&) const = default;

 private:
  SidecarError(Kind kind, std::string operation_key) : kind_(kind), operation_key_(std::move(operation_key)) {}
  Kind kind_;
  std::string operation_key_;
};

inline constexpr std::string_view kUnavailableKey = "native.error.sidecarUnavailable";
inline constexpr std::string_view kProtocolKey = "native.error.sidecarProtocol";
inline constexpr std::string_view kRequestTooLargeKey = "native.error.sidecarRequestTooLarge";
inline constexpr std::string_view kTimeoutKey = "native.error.sidecarTimeout";
inline constexpr std::string_view kBusyKey = "native.error.busy";

// The failure value a command returns for a bridge failure.
std::string map_sidecar_error(const SidecarError& error);

}  // namespace zadodad::sidecar
