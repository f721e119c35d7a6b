/*
 * Credential attachment is one fixed sequence of checks, and the first failure ends it with a
 * message key. It finds the account (for some operations by asking the worker), reads the
 * account's context, checks platform, status and permissions, reads the token from the secure
 * store on the blocking pool, refuses a token inside the expiry margin, renews it when due,
 * reports a changed expiry, and rewrites the payload. Every worker request here gets its own
 * fresh_id, and every bridge failure passes through map_sidecar_error. credential_attacher wraps
 * the sequence in a callable that holds one ProviderAccess.
 */
#include "commands/provider_access/credentials.hpp"

#include "support/time.hpp"
#include "support/uuid.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

namespace zadodad::commands::provider_access {

using accounts::Platform;
using support::fail;
using support::Json;
using support::UtcTime;

namespace {

// Turns a message key into the owned string that fail() carries.
std::string key(std::string_view text) { return std::string(text); }

struct PermissionRule {
  std::string_view operation;
  std::string_view extra;  // beside "threads_basic"; empty for none
};

constexpr std::string_view kThreadsBasic = "threads_basic";
constexpr std::string_view kInstagramBasic = "instagram_business_basic";

// An operation absent from this table, or one whose extra is empty, needs only "threads_basic".
// The two profile-discovery operations share one extra permission.
constexpr std::array<PermissionRule, 8> kPermissionRules{{
    {"archive.start_sync", {}},
    {"archive.resume_sync", {}},
    {"archive.video_source", {}},
    {"archive.refresh_insights", "threads_manage_insights"},
    {"social.delete_post", "threads_delete"},
    {"social.search_keywords", "threads_keyword_search"},
    {"social.get_public_profile", "threads_profile_discovery"},
    {"social.list_public_profile_posts", "threads_profile_discovery"},
}};

// Exact, case-sensitive match by linear search; a repeated entry changes nothing.
bool holds(const std::vector<std::string>& permissions, std::string_view wanted) {
  return std::find(permissions.begin(), permissions.end(), wanted) != permissions.end();
}

// The core's own worker requests each carry a fresh UUID version 4.
Outcome<std::string> fresh_id() {
  std::optional<std::string> id = support::try_new_uuid_v4();
  // Failing to generate an id is reported as the sidecar-unavailable key, so callers treat it like
  // an unreachable worker.
  if (!id) return fail(key(sidecar::kUnavailableKey));
  return std::move(*id);
}

Outcome<Json> bridge_outcome(sidecar::SidecarReply reply) {
  // On success the reply JSON is passed on as it is; its shape is checked by the caller.
  if (!reply.ok()) return fail(sidecar::map_sidecar_error(reply.error()));
  return std::move(reply).value();
}

// The account a request acts for (step 1).
runtime::Awaitable<Outcome<std::string>> find_account(const ProviderAccess& access, const std::string& operation,
                                                      const Json& payload) {
  // A resumed sync names only its job, so the account comes from the worker's sync context for
  // that job, not from the payload.
  if (operation == "archive.resume_sync") {
    auto job_id = required_payload_text(payload, "jobId");
    if (!job_id.ok()) co_return fail(std::move(job_id).error());
    auto id = fresh_id();
    if (!id.ok()) co_return fail(std::move(id).error());
    auto context = bridge_outcome(co_await access.bridge.sync_context(std::move(id).value(), job_id.value()));
    if (!context.ok()) co_return fail(std::move(context).error());
    co_return required_payload_text(context.value(), "accountId");
  }
  // Post-based operations look the post up in the archive; a post of any platform other than
  // "threads" is refused before its accountId is read.
  if (operation == "archive.video_source" || operation == "archive.refresh_insights") {
    auto post_id = required_payload_text(payload, "postId");
    if (!post_id.ok()) co_return fail(std::move(post_id).error());
    auto id = fresh_id();
    if (!id.ok()) co_return fail(std::move(id).error());
    Json query = Json::object();
    query["postId"] = post_id.value();
    auto post = bridge_outcome(co_await access.bridge.request(std::move(id).value(), "archive.get_post", query));
    if (!post.ok()) co_return fail(std::move(post).error());
    auto platform = required_payload_text(post.value(), "platform");
    if (!platform.ok()) co_return fail(std::move(platform).error());
    if (platform.value() != "threads") co_return fail(key(kProviderResponse));
    co_return required_payload_text(post.value(), "accountId");
  }
  // Every other operation must name its account directly in the payload.
  co_return required_payload_text(payload, "accountId");
}

// Marks the account for reconnection; the outcome does not matter.
runtime::Awaitable<void> mark_needs_reconnect(const ProviderAccess& access, const std::string& account_id) {
  auto id = fresh_id();
  // Without an id the status change is skipped without a trace.
  if (!id.ok()) co_return;
  auto ignored = co_await access.bridge.set_account_status(std::move(id).value(), account_id, "needs_reconnect");
  (void)ignored;
}

// Tells the worker the expiry of the token handed out, unless it already
// knows that instant. A failure is only reported on standard error.
runtime::Awaitable<void> report_expiry(const ProviderAccess& access, const std::string& account_id, const Json& context,
                                       const std::string& expires_at) {
  std::optional<UtcTime> expiry = support::parse_rfc3339(expires_at);
  // An expiry that does not parse is neither reported nor logged to standard error.
  if (!expiry) co_return;
  auto known = context.find("tokenExpiresAt");
  // Comparison is by instant, not by text: a worker value spelled with "+00:00" and a token value
  // spelled with "Z" for the same moment count as already known. A missing, non-string or
  // unparseable worker value leads to a report.
  if (known != context.end() && known->is_string()) {
    std::optional<UtcTime> worker_expiry = support::parse_rfc3339(known->get_ref<const std::string&>());
    if (worker_expiry && *worker_expiry == *expiry) co_return;
  }
  std::optional<std::string> text = support::format_rfc3339_millis(*expiry);
  bool reported = false;
  if (text) {
    if (auto id = fresh_id(); id.ok()) {
      Json update = Json::object();
      update["accountId"] = account_id;
      update["tokenExpiresAt"] = std::move(*text);
      auto reply = co_await access.bridge.send_request(std::move(id).value(), "internal.account_token_expiry", update);
      reported = reply.ok();
    }
  }
  // Covers all three failures alike: the expiry could not be formatted, no id could be made, or
  // the worker refused the update.
  if (!reported) {
    static constexpr std::string_view kLine = "provider token expiry stage=archive_update_failed\n";
    std::fwrite(kLine.data(), 1, kLine.size(), stderr);
  }
}

}  // namespace

Outcome<std::string> required_payload_text(const Json& value, std::string_view name) {
  // A non-object value is refused before any lookup, so arrays and null never reach find().
  if (!value.is_object()) return fail(key(kInvalidResponse));
  auto it = value.find(name);
  if (it == value.end() || !it->is_string()) return fail(key(kInvalidResponse));
  const std::string& text = it->get_ref<const std::string&>();
  // Length is counted in bytes: "" fails, a 256-byte string passes, a 257-byte one fails.
  if (text.empty() || text.size() > kMaxRequiredText) return fail(key(kInvalidResponse));
  return text;
}

Outcome<std::vector<std::string>> read_provider_permissions(const Json& context) {
  if (!context.is_object()) return fail(key(kInvalidResponse));
  auto it = context.find("permissions");
  // An empty array is accepted and gives an empty list, which then fails the basic-permission
  // check. Duplicates are kept, and one non-string element refuses the whole list.
  if (it == context.end() || !it->is_array()) return fail(key(kInvalidResponse));
  std::vector<std::string> permissions;
  permissions.reserve(it->size());
  for (const Json& element : *it) {
    if (!element.is_string()) return fail(key(kInvalidResponse));
    permissions.push_back(element.get<std::string>());
  }
  return permissions;
}

Outcome<void> evaluate_provider_permissions(Platform platform, std::string_view operation,
                                            const std::vector<std::string>& permissions) {
  // Instagram accounts are judged by their basic permission alone, whatever the operation.
  if (platform == Platform::Instagram) {
    if (!holds(permissions, kInstagramBasic)) return fail(key(kInstagramPermissionRequired));
    return {};
  }
  if (!holds(permissions, kThreadsBasic)) return fail(key(kPermissionRequired));
  // The basic permission is checked first, so e.g. "social.delete_post" with only "threads_delete"
  // still fails. The loop stops at the first matching rule.
  for (const PermissionRule& rule : kPermissionRules) {
    if (rule.operation != operation) continue;
    if (!rule.extra.empty() && !holds(permissions, rule.extra)) return fail(key(kPermissionRequired));
    break;
  }
  return {};
}

runtime::Awaitable<Outcome<Json>> attach_provider_credentials(ProviderAccess access, std::string operation,
                                                              Json payload) {
  // 1. The account the request acts for.
  auto found = co_await find_account(access, operation, payload);
  if (!found.ok()) co_return fail(std::move(found).error());
  // This id is used for the context lookup, a needs_reconnect mark and the credential object
  // alike.
  const std::string account_id = std::move(found).value();

  // 2. Its context in the archive.
  auto context_id = fresh_id();
  if (!context_id.ok()) co_return fail(std::move(context_id).error());
  auto context_reply =
      bridge_outcome(co_await access.bridge.account_context(std::move(context_id).value(), account_id));
  if (!context_reply.ok()) co_return fail(std::move(context_reply).error());
  const Json context = std::move(context_reply).value();

  // 3. Threads accounts only.
  auto platform = required_payload_text(context, "platform");
  if (!platform.ok()) co_return fail(std::move(platform).error());
  // The platform comes from the archive's context, so the payload cannot choose it; a non-string
  // payload "platform" is ignored by step 4.
  if (platform.value() != "threads") co_return fail(key(kProviderResponse));

  // 4. A payload naming another platform is refused.
  if (auto named = payload.find("platform"); named != payload.end() && named->is_string()) {
    if (named->get_ref<const std::string&>() != "threads") co_return fail(key(kProviderResponse));
  }

  // 5.
  auto status = required_payload_text(context, "status");
  if (!status.ok()) co_return fail(std::move(status).error());
  // An account already marked for reconnection fails here, before its permissions or token are
  // looked at.
  if (status.value() == "needs_reconnect") co_return fail(key(kAccountReconnect));

  // 6.-7.
  auto permissions = read_provider_permissions(context);
  if (!permissions.ok()) co_return fail(std::move(permissions).error());
  if (auto allowed = evaluate_provider_permissions(Platform::Threads, operation, permissions.value()); !allowed.ok()) {
    co_return fail(std::move(allowed).error());
  }

  // 8.-9. The account's token entry.
  auto provider_account_id = required_payload_text(context, "providerAccountId");
  if (!provider_account_id.ok()) co_return fail(std::move(provider_account_id).error());
  const std::string entry = secure_store::provider_token_name("threads", provider_account_id.value());
  // Without a store or a blocking pool the request fails before any read is tried.
  if (!access.store.store || !access.store.blocking) co_return fail(key(kSecureStore));
  // Preset to a failure so that an offload stopped before it ran leaves read failed, and the
  // request ends with the secure-store key.
  secure_store::StoreResult<std::optional<std::string>> read = fail(secure_store::SecretStoreError::Unavailable);
  try {
    // The job captures copies of the store pointer and entry name, so it does not refer to this
    // coroutine's locals.
    auto get = [store = access.store.store, entry] { return store->get(entry); };
    read = co_await access.store.blocking->run(std::move(get));
  } catch (const runtime::OffloadStopped&) {
  }
  if (!read.ok()) co_return fail(key(kSecureStore));
  // The store answered but holds no entry under this name, so the user must reconnect.
  if (!read.value()) co_return fail(key(kAccountReconnect));
  auto stored = accounts::read_provider_tokens_text(*read.value());
  if (!stored.ok()) co_return fail(key(kInvalidResponse));
  // The stored token must belong to the provider account the archive names; a mismatch is treated
  // as an invalid response.
  if (stored.value().provider_account_id != provider_account_id.value()) co_return fail(key(kInvalidResponse));
  std::optional<UtcTime> expires = support::parse_rfc3339(stored.value().expires_at);
  if (!expires) co_return fail(key(kInvalidResponse));

  // 10. A token about to expire is not handed out.
  const UtcTime checked_at = access.refresher.clock().now();
  std::optional<UtcTime> margin_end = support::add_seconds(checked_at, kExpiryMarginSeconds);
  // With now at T the margin ends at T+60s; a token expiring at T+60s is refused (<=), one
  // expiring at T+61s passes. An overflow in add_seconds also refuses.
  if (!margin_end || *expires <= *margin_end) {
    // The account is marked before the failure is returned, so later requests stop at step 5.
    co_await mark_needs_reconnect(access, account_id);
    co_return fail(key(kAccountReconnect));
  }

  // 11. Renewed first when due; a failed renewal keeps the stored token.
  const UtcTime refresh_at = access.refresher.clock().now();
  // The returned tokens are what gets handed out, and their expires_at is what step 12 reports, so
  // a renewed expiry reaches the worker.
  accounts::ProviderTokens tokens = co_await access.refresher.refresh_if_due(
      access.store, entry, std::move(stored).value(), Platform::Threads, refresh_at);

  // 12.
  co_await report_expiry(access, account_id, context, tokens.expires_at);

  // 13.-14. Exactly one credential object; nothing the caller put in the
  // payload under a token's name goes through.
  for (std::string_view removed : {"_nativeProvider", "accessToken", "access_token", "refreshToken", "refresh_token"}) {
    // Only these five names are erased; every other member of the payload goes through unchanged.
    payload.erase(std::string(removed));
  }
  Json credentials = Json::object();
  credentials["platform"] = "threads";
  credentials["accountId"] = account_id;
  credentials["providerAccountId"] = provider_account_id.value();
  credentials["accessToken"] = std::move(tokens.access_token);
  // The permissions are those read from the context in step 6, and are sent beside the token.
  credentials["permissions"] = std::move(permissions).value();
  payload["_nativeProvider"] = std::move(credentials);
  co_return payload;
}

sidecar_commands::CredentialAttacher credential_attacher(ProviderAccess access) {
  // Each call copies the held access into attach_provider_credentials, which takes it by value, so
  // one attacher serves many requests.
  return [access = std::move(access)](std::string operation, Json payload) {
    return attach_provider_credentials(access, std::move(operation), std::move(payload));
  };
}

}  // namespace zadodad::commands::provider_access
