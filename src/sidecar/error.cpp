#include "sidecar/error.hpp"

namespace zadodad::sidecar {

std::string_view SidecarError::key() const noexcept {
  switch (kind_) {
    case Kind::Unavailable:
      return kUnavailableKey;
    case Kind::Protocol:
      return kProtocolKey;
    case Kind::RequestTooLarge:
      return kRequestTooLargeKey;
    case Kind::Timeout:
      return kTimeoutKey;
    case Kind::Busy:
      return kBusyKey;
    case Kind::Operation:
      return operation_key_;
  }
  return kProtocolKey;
}

std::string map_sidecar_error(const SidecarError& error) { return std::string(error.key()); }

}  // namespace zadodad::sidecar
