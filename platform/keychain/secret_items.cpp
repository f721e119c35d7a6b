#include "keychain/secret_items.hpp"

// The D-Bus path functions say exactly which matching items are locked;
// libsecret's simple password calls answer "nothing found" for a locked item
// and "nothing removed" for a locked collection, which would be silent misses.
#define SECRET_API_SUBJECT_TO_CHANGE 1
#include <libsecret/secret.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zadodad::platform::keychain {
namespace {

const SecretSchema kSchema = {
    kItemSchemaName.data(),
    // Items are found by service and account alone, so an item keeps being
    // found whatever schema name wrote it.
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

constexpr const char* kSecretService = "org.freedesktop.secrets";
constexpr const char* kCollectionInterface = "org.freedesktop.Secret.Collection";
constexpr const char* kNoObject = "/";

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct GObjectUnref {
  void operator()(gpointer o) const { g_object_unref(o); }
};
struct GHashTableUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct GStrvFree {
  void operator()(gchar** v) const { g_strfreev(v); }
};
struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
struct SecretValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
struct GVariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};

using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;
using TablePtr = std::unique_ptr<GHashTable, GHashTableUnref>;
using StrvPtr = std::unique_ptr<gchar*, GStrvFree>;
using StringPtr = std::unique_ptr<gchar, GFree>;
using ValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;
using VariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

ServicePtr open_service() {
  GError* raw = nullptr;
  SecretService* service =
      secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
  ErrorPtr error(raw);
  if (error || !service) {
    if (service) g_object_unref(service);
    return nullptr;
  }
  return ServicePtr(service);
}

ServicePtr share(SecretService* service) { return ServicePtr(static_cast<SecretService*>(g_object_ref(service))); }

// The unique bus name that owns the Secret Service's name now, asked of the
// bus itself (a proxy's cached owner may lag behind a restart); none when no
// one owns it or the bus does not answer.
std::optional<std::string> current_owner(SecretService* service) {
  GDBusConnection* connection = g_dbus_proxy_get_connection(G_DBUS_PROXY(service));
  if (!connection || g_dbus_connection_is_closed(connection)) return std::nullopt;
  GError* raw = nullptr;
  VariantPtr reply(g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
      g_variant_new("(s)", kSecretService), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw));
  ErrorPtr error(raw);
  if (error || !reply) return std::nullopt;
  const gchar* owner = nullptr;
  g_variant_get(reply.get(), "(&s)", &owner);
  return std::string(owner);
}

// One connection to the Secret Service, with its encryption session, kept
// for every call: opening one costs a round of D-Bus calls and a key
// exchange, many times a read through a kept one. Before each use the bus is
// asked who owns the service's name, so a restarted keyring daemon gets a
// new connection; and a call that gave no clear answer drops the kept one,
// so the next call starts afresh. Calls from several threads share it: the
// proxy and its session are safe to use from any thread, and each blocking
// call runs its own main context.
class KeptService {
 public:
  ServicePtr acquire() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (service_) {
      const std::optional<std::string> owner = current_owner(service_.get());
      if (owner && *owner == owner_) return share(service_.get());
      service_.reset();
    }
    ServicePtr opened = open_service();
    if (!opened) return nullptr;
    const std::optional<std::string> owner = current_owner(opened.get());
    // Without a known owner there is nothing to check the next use against;
    // use it this once.
    if (!owner) return opened;
    owner_ = *owner;
    service_ = share(opened.get());
    return opened;
  }

  // After a call through `service` gave no clear answer.
  void forget(SecretService* service) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (service_.get() == service) service_.reset();
  }

 private:
  std::mutex mutex_;
  ServicePtr service_;
  std::string owner_;
};

KeptService& kept_service() {
  // Never destroyed: the process's last calls may come from threads still
  // running while static objects are torn down.
  static KeptService* const kept = new KeptService();
  return *kept;
}

bool is_utf8_text(const char* data, std::size_t size) {
  // g_utf8_validate_len also refuses NUL bytes, which no stored text has.
  return g_utf8_validate_len(data, static_cast<gssize>(size), nullptr);
}

TablePtr attributes_for(std::string_view service, std::string_view account) {
  TablePtr table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  g_hash_table_insert(table.get(), g_strdup("service"), g_strndup(service.data(), service.size()));
  g_hash_table_insert(table.get(), g_strdup("account"), g_strndup(account.data(), account.size()));
  return table;
}

// The object path of the default collection when it exists and is unlocked.
// Its lock state is asked of the service on every call: a cached proxy
// property may lag behind a lock made by another program.
std::optional<std::string> unlocked_default_collection(SecretService* service) {
  GError* raw = nullptr;
  StringPtr path(secret_service_read_alias_dbus_path_sync(service, "default", nullptr, &raw));
  ErrorPtr error(raw);
  if (error || !path || std::strcmp(path.get(), kNoObject) == 0) return std::nullopt;

  GDBusConnection* connection = g_dbus_proxy_get_connection(G_DBUS_PROXY(service));
  const gchar* owner = g_dbus_proxy_get_name(G_DBUS_PROXY(service));
  raw = nullptr;
  VariantPtr reply(g_dbus_connection_call_sync(
      connection, owner ? owner : kSecretService, path.get(), "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kCollectionInterface, "Locked"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1,
      nullptr, &raw));
  error.reset(raw);
  if (error || !reply) return std::nullopt;
  GVariant* boxed = nullptr;
  g_variant_get(reply.get(), "(v)", &boxed);
  VariantPtr locked(boxed);
  if (!locked || !g_variant_is_of_type(locked.get(), G_VARIANT_TYPE_BOOLEAN) || g_variant_get_boolean(locked.get()))
    return std::nullopt;
  return std::string(path.get());
}

struct Matches {
  std::vector<std::string> unlocked;
  bool any_locked = false;
};

std::optional<Matches> find_items(SecretService* service, std::string_view service_name, std::string_view account) {
  TablePtr attributes = attributes_for(service_name, account);
  gchar** unlocked_raw = nullptr;
  gchar** locked_raw = nullptr;
  GError* raw = nullptr;
  const gboolean ok = secret_service_search_for_dbus_paths_sync(service, &kSchema, attributes.get(), nullptr,
                                                                &unlocked_raw, &locked_raw, &raw);
  ErrorPtr error(raw);
  StrvPtr unlocked(unlocked_raw);
  StrvPtr locked(locked_raw);
  if (!ok || error) return std::nullopt;
  Matches matches;
  matches.any_locked = locked && locked.get()[0] != nullptr;
  for (gchar** p = unlocked.get(); p && *p; ++p) matches.unlocked.emplace_back(*p);
  return matches;
}

ItemRead read_with(SecretService* service, std::string_view service_name, std::string_view account) {
  const std::optional<std::string> collection = unlocked_default_collection(service);
  if (!collection) return {};
  const std::optional<Matches> matches = find_items(service, service_name, account);
  if (!matches || matches->any_locked) return {};
  if (matches->unlocked.empty()) return {ItemStatus::missing, {}};

  // Items are written to the default collection only; prefer the one there
  // if another collection happens to hold the same names.
  const std::string prefix = *collection + "/";
  std::string chosen = matches->unlocked.front();
  for (const std::string& path : matches->unlocked) {
    if (path.rfind(prefix, 0) == 0) {
      chosen = path;
      break;
    }
  }

  GError* raw = nullptr;
  ValuePtr value(secret_service_get_secret_for_dbus_path_sync(service, chosen.c_str(), nullptr, &raw));
  ErrorPtr error(raw);
  if (error || !value) return {};
  gsize size = 0;
  const gchar* data = secret_value_get(value.get(), &size);
  if (!data || !is_utf8_text(data, size)) return {};
  return {ItemStatus::ok, std::string(data, size)};
}

ItemStatus write_with(SecretService* service, std::string_view service_name, std::string_view account,
                      std::string_view value) {
  const std::optional<std::string> collection = unlocked_default_collection(service);
  if (!collection) return ItemStatus::unavailable;

  // The label names the entry so a person browsing the keyring knows what
  // it is; it never carries the value.
  std::string label = "Zadodad: ";
  label.append(account);
  GVariantBuilder attributes;
  g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
  g_variant_builder_add(&attributes, "{ss}", "service", std::string(service_name).c_str());
  g_variant_builder_add(&attributes, "{ss}", "account", std::string(account).c_str());
  g_variant_builder_add(&attributes, "{ss}", "xdg:schema", kSchema.name);
  GHashTable* raw_properties =
      g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, reinterpret_cast<GDestroyNotify>(g_variant_unref));
  TablePtr properties(raw_properties);
  g_hash_table_insert(raw_properties, const_cast<char*>("org.freedesktop.Secret.Item.Label"),
                      g_variant_ref_sink(g_variant_new_string(label.c_str())));
  g_hash_table_insert(raw_properties, const_cast<char*>("org.freedesktop.Secret.Item.Attributes"),
                      g_variant_ref_sink(g_variant_builder_end(&attributes)));

  ValuePtr secret(secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));
  GError* raw = nullptr;
  // Replaces the item of the default collection that carries exactly these
  // attributes, or creates it.
  StringPtr written(secret_service_create_item_dbus_path_sync(service, collection->c_str(), properties.get(),
                                                              secret.get(), SECRET_ITEM_CREATE_REPLACE, nullptr, &raw));
  ErrorPtr error(raw);
  if (error || !written) return ItemStatus::unavailable;

  // Reads find an entry by service and account alone, whoever wrote the item.
  // Another item under the same names (stored by another tool, or without
  // the schema attribute) would otherwise keep answering reads with its old
  // value after this write reported success.
  const std::optional<Matches> matches = find_items(service, service_name, account);
  if (!matches || matches->any_locked) return ItemStatus::unavailable;
  for (const std::string& path : matches->unlocked) {
    if (path == written.get()) continue;
    raw = nullptr;
    const gboolean ok = secret_service_delete_item_dbus_path_sync(service, path.c_str(), nullptr, &raw);
    error.reset(raw);
    if (!ok || error) return ItemStatus::unavailable;
  }
  return ItemStatus::ok;
}

ItemStatus remove_with(SecretService* service, std::string_view service_name, std::string_view account) {
  if (!unlocked_default_collection(service)) return ItemStatus::unavailable;
  const std::optional<Matches> matches = find_items(service, service_name, account);
  if (!matches || matches->any_locked) return ItemStatus::unavailable;
  for (const std::string& path : matches->unlocked) {
    GError* raw = nullptr;
    const gboolean ok = secret_service_delete_item_dbus_path_sync(service, path.c_str(), nullptr, &raw);
    ErrorPtr error(raw);
    if (!ok || error) return ItemStatus::unavailable;
  }
  return ItemStatus::ok;
}

}  // namespace

ItemRead read_item(std::string_view service_name, std::string_view account) {
  ServicePtr service = kept_service().acquire();
  if (!service) return {};
  ItemRead read = read_with(service.get(), service_name, account);
  if (read.status == ItemStatus::unavailable) kept_service().forget(service.get());
  return read;
}

ItemStatus write_item(std::string_view service_name, std::string_view account, std::string_view value) {
  if (!is_utf8_text(value.data(), value.size())) return ItemStatus::unavailable;
  ServicePtr service = kept_service().acquire();
  if (!service) return ItemStatus::unavailable;
  const ItemStatus status = write_with(service.get(), service_name, account, value);
  if (status == ItemStatus::unavailable) kept_service().forget(service.get());
  return status;
}

ItemStatus remove_item(std::string_view service_name, std::string_view account) {
  ServicePtr service = kept_service().acquire();
  if (!service) return ItemStatus::unavailable;
  const ItemStatus status = remove_with(service.get(), service_name, account);
  if (status == ItemStatus::unavailable) kept_service().forget(service.get());
  return status;
}

}  // namespace zadodad::platform::keychain
