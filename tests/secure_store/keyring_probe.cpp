// A small program that runs one keyring operation in the D-Bus session given
// by its environment and prints the outcome on one line. The keyring tests
// run it against private Secret Services they lock, stop or never start,
// which a test process could not do to the session bus it shares.
//
//   keyring_probe ready                     the default collection is there and unlocked
//   keyring_probe get SERVICE NAME          value:<text> | none | unavailable
//   keyring_probe set SERVICE NAME VALUE    ok | unavailable
//   keyring_probe delete SERVICE NAME       ok | unavailable
//   keyring_probe replace SERVICE NAME EXPECTED NEW   replaced | not-replaced | unavailable
//   keyring_probe lock                      locks the default collection
//   keyring_probe store-bytes SERVICE NAME HEX   stores raw bytes, bypassing every check
//   keyring_probe session                   reads get, set, delete and replace lines
//                                           (words separated by tabs) from standard
//                                           input and answers each with one line, all
//                                           in this one process; "sessions" answers how
//                                           many encryption sessions the daemon holds

#include "keychain/secret_items.hpp"
#include "secure_store/keyring_store.hpp"

#define SECRET_API_SUBJECT_TO_CHANGE 1
#include <libsecret/secret.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using zadodad::secure_store::KeyringStore;
using zadodad::secure_store::ReplaceOutcome;

const SecretSchema kSchema = {
    zadodad::platform::keychain::kItemSchemaName.data(),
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

bool default_collection_unlocked() {
  GError* error = nullptr;
  SecretService* service =
      secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
  if (error) g_error_free(error);
  if (!service) return false;
  error = nullptr;
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, "default", SECRET_COLLECTION_NONE, nullptr, &error);
  if (error) g_error_free(error);
  const bool ok = collection && !secret_collection_get_locked(collection);
  if (collection) g_object_unref(collection);
  g_object_unref(service);
  return ok;
}

int ready() {
  // The daemon claims its bus name and unlocks its collection a moment after
  // it starts; wait a bounded while for both.
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (default_collection_unlocked()) {
      std::cout << "ready\n";
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::cout << "not-ready\n";
  return 1;
}

int lock() {
  GError* error = nullptr;
  SecretService* service =
      secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
  if (error) g_error_free(error);
  if (!service) return (std::cout << "failed\n", 1);
  error = nullptr;
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, "default", SECRET_COLLECTION_NONE, nullptr, &error);
  if (error) g_error_free(error);
  if (!collection) return (std::cout << "failed\n", 1);
  GList* objects = g_list_append(nullptr, collection);
  error = nullptr;
  const gint count = secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
  if (error) g_error_free(error);
  g_list_free(objects);
  g_object_unref(collection);
  g_object_unref(service);
  std::cout << (count == 1 ? "locked\n" : "failed\n");
  return count == 1 ? 0 : 1;
}

int store_bytes(const std::string& service_name, const std::string& account, const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  GError* error = nullptr;
  SecretService* service =
      secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (error) g_error_free(error);
  if (!service) return (std::cout << "failed\n", 1);
  GHashTable* attributes =
      secret_attributes_build(&kSchema, "service", service_name.c_str(), "account", account.c_str(), nullptr);
  SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "application/octet-stream");
  error = nullptr;
  const gboolean ok = secret_service_store_sync(service, &kSchema, attributes, SECRET_COLLECTION_DEFAULT, "probe",
                                                value, nullptr, &error);
  if (error) g_error_free(error);
  secret_value_unref(value);
  g_hash_table_unref(attributes);
  g_object_unref(service);
  std::cout << (ok ? "ok\n" : "failed\n");
  return ok ? 0 : 1;
}

// The daemon's open encryption sessions: the children of its session folder.
int count_sessions() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (error) g_error_free(error);
  if (!bus) return -1;
  error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.secrets", "/org/freedesktop/secrets/session", "org.freedesktop.DBus.Introspectable",
      "Introspect", nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, &error);
  g_object_unref(bus);
  if (error) g_error_free(error);
  if (!reply) return -1;
  const gchar* xml = nullptr;
  g_variant_get(reply, "(&s)", &xml);
  int count = 0;
  for (const char* at = std::strstr(xml, "<node name="); at; at = std::strstr(at + 1, "<node name=")) ++count;
  g_variant_unref(reply);
  return count;
}

std::string run(const std::vector<std::string>& args) {
  if (args.size() == 1 && args[0] == "sessions") return std::to_string(count_sessions());
  if (args.size() < 3) return "usage";
  KeyringStore store(args[1]);
  const std::string& name = args[2];
  if (args[0] == "get" && args.size() == 3) {
    auto r = store.get(name);
    if (!r.ok()) return "unavailable";
    if (!r.value()) return "none";
    return "value:" + *r.value();
  }
  if (args[0] == "set" && args.size() == 4) return store.set(name, args[3]).ok() ? "ok" : "unavailable";
  if (args[0] == "delete" && args.size() == 3) return store.delete_entry(name).ok() ? "ok" : "unavailable";
  if (args[0] == "replace" && args.size() == 5) {
    auto r = store.replace_if_unchanged(name, args[3], args[4]);
    if (!r.ok()) return "unavailable";
    return r.value() == ReplaceOutcome::Replaced ? "replaced" : "not-replaced";
  }
  return "usage";
}

int session() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::vector<std::string> args;
    std::istringstream words(line);
    for (std::string word; std::getline(words, word, '\t');) args.push_back(word);
    std::cout << run(args) << std::endl;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "ready") return ready();
  if (args.size() == 1 && args[0] == "lock") return lock();
  if (args.size() == 1 && args[0] == "session") return session();
  if (args.size() == 4 && args[0] == "store-bytes") return store_bytes(args[1], args[2], args[3]);
  const std::string answer = run(args);
  if (answer == "usage") return 2;
  std::cout << answer << "\n";
  return 0;
}
