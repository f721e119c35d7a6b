#include "sidecar_commands/services.hpp"

#include "support/uuid.hpp"

namespace zadodad::sidecar_commands {

CredentialAttacher no_provider_credentials() {
  return [](std::string, support::Json) -> runtime::Awaitable<Outcome<support::Json>> {
    co_return support::fail(std::string(kAccountReconnect));
  };
}

Outcome<std::string> new_request_id() {
  auto id = support::try_new_uuid_v4();
  if (!id) return support::fail(std::string(sidecar::kUnavailableKey));
  return std::move(*id);
}

}  // namespace zadodad::sidecar_commands
