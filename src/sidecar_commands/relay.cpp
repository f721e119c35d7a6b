#include "sidecar_commands/relay.hpp"

#include "sidecar/operations.hpp"

namespace zadodad::sidecar_commands {

using support::fail;
using support::Json;
using Reply = runtime::Awaitable<Outcome<Json>>;

namespace {

constexpr std::size_t kMaxRequestId = 80;
constexpr std::size_t kMaxAccountId = 80;
constexpr std::size_t kMaxContextText = 256;

std::string key_of(std::string_view key) { return std::string(key); }

// A text member of 1 to `max` bytes, or none.
const std::string* text_member(const Json& object, std::string_view name, std::size_t max) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return nullptr;
  const auto& text = it->get_ref<const std::string&>();
  if (text.empty() || text.size() > max) return nullptr;
  return &text;
}

}  // namespace

Reply sidecar_request(const WorkerServices& services, std::string request_id, std::string operation, Json payload) {
  if (sidecar::is_reserved_operation(operation)) co_return fail(key_of(sidecar::kProtocolKey));
  if (sidecar::requires_provider_credentials(operation)) {
    auto attached = co_await services.attach_provider_credentials(operation, std::move(payload));
    if (!attached.ok()) co_return fail(std::move(attached).error());
    payload = std::move(attached).value();
  }
  if (operation == "archive.disconnect_account") {
    co_return co_await disconnect_account(services, std::move(request_id), std::move(payload));
  }
  auto reply = co_await services.sidecar.request(std::move(request_id), std::move(operation), std::move(payload));
  if (!reply.ok()) co_return fail(sidecar::map_sidecar_error(reply.error()));
  co_return std::move(reply).value();
}

Reply cancel_sidecar_request(const WorkerServices& services, std::string request_id) {
  if (request_id.size() > kMaxRequestId) co_return fail(key_of(sidecar::kProtocolKey));
  co_await services.sidecar.cancel(std::move(request_id));
  co_return Json(nullptr);
}

Reply disconnect_account(const WorkerServices& services, std::string request_id, Json payload) {
  const std::string* account_id = text_member(payload, "accountId", kMaxAccountId);
  if (!account_id) co_return fail(key_of(kInvalidResponse));

  auto context_id = new_request_id();
  if (!context_id.ok()) co_return fail(std::move(context_id).error());
  auto context = co_await services.sidecar.account_context(std::move(context_id).value(), *account_id);
  if (!context.ok()) co_return fail(sidecar::map_sidecar_error(context.error()));
  const std::string* platform = text_member(context.value(), "platform", kMaxContextText);
  const std::string* provider_account_id = text_member(context.value(), "providerAccountId", kMaxContextText);
  if (!platform || !provider_account_id) co_return fail(key_of(kInvalidResponse));
  const std::string entry = secure_store::provider_token_name(*platform, *provider_account_id);

  auto removed =
      co_await services.sidecar.request(std::move(request_id), "archive.disconnect_account", std::move(payload));
  if (!removed.ok()) co_return fail(sidecar::map_sidecar_error(removed.error()));

  auto store = services.secret_store;
  auto delete_entry = [store, entry] { return store->delete_entry(entry); };
  secure_store::StoreResult<void> deleted = support::fail(secure_store::SecretStoreError::Unavailable);
  try {
    deleted = co_await services.blocking->run(std::move(delete_entry));
  } catch (const runtime::OffloadStopped&) {
  }
  if (!deleted.ok()) co_return fail(key_of(kSecureStore));
  co_return Json(nullptr);
}

}  // namespace zadodad::sidecar_commands
