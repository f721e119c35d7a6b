// The keyring store on the session's real Secret Service: how items are
// addressed and what they carry besides the value.

#include "keychain/secret_items.hpp"
#include "secure_store/keyring_store.hpp"
#include "secure_store/migrating_secret_store.hpp"
#include "secure_store/os_secret_store.hpp"
#include "secure_store/real_keyring.hpp"

#include <gtest/gtest.h>

#define SECRET_API_SUBJECT_TO_CHANGE 1
#include <libsecret/secret.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

namespace zadodad::secure_store::testing {
namespace {

const std::string kStoreName = "provider-token:threads:123";
const std::string kStoreMember = "identity-migrated:provider-token:threads:123";

class KeyringStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { require_test_keyring(); }
};

struct StoredItem {
  std::string label;
  std::map<std::string, std::string> attributes;
};

// Every item the keyring holds for a service, as another program sees it.
std::vector<StoredItem> items_of(const std::string& service_name) {
  std::vector<StoredItem> found;
  GError* error = nullptr;
  SecretService* service =
      secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  EXPECT_EQ(error, nullptr);
  if (!service) return found;
  GHashTable* query = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(query, const_cast<char*>("service"), const_cast<char*>(service_name.c_str()));
  GList* items = secret_service_search_sync(service, nullptr, query, SECRET_SEARCH_ALL, nullptr, &error);
  EXPECT_EQ(error, nullptr);
  for (GList* l = items; l; l = l->next) {
    SecretItem* item = SECRET_ITEM(l->data);
    StoredItem stored;
    gchar* label = secret_item_get_label(item);
    stored.label = label ? label : "";
    g_free(label);
    GHashTable* attributes = secret_item_get_attributes(item);
    GHashTableIter it;
    gpointer key = nullptr;
    gpointer value = nullptr;
    g_hash_table_iter_init(&it, attributes);
    while (g_hash_table_iter_next(&it, &key, &value))
      stored.attributes[static_cast<const char*>(key)] = static_cast<const char*>(value);
    g_hash_table_unref(attributes);
    found.push_back(stored);
  }
  g_list_free_full(items, g_object_unref);
  g_hash_table_unref(query);
  g_object_unref(service);
  return found;
}

TEST_F(KeyringStoreTest, ServicesKeepTheirEntriesApart) {
  KeyringStore a(unique_test_service());
  KeyringStore b(unique_test_service());
  ASSERT_TRUE(a.set(kStoreName, "in a").ok());
  EXPECT_EQ(b.get(kStoreName).value(), std::nullopt);
  ASSERT_TRUE(b.set(kStoreName, "in b").ok());
  ASSERT_TRUE(b.delete_entry(kStoreName).ok());
  EXPECT_EQ(a.get(kStoreName).value(), "in a");
}

TEST_F(KeyringStoreTest, ItemsCarryNoSecretInTheirLabelOrAttributesOrDiagnostics) {
  const std::string service = unique_test_service();
  KeyringStore store(service);
  const std::string secret = R"({"accessToken":"SECRET-ACCESS","refreshToken":"SECRET-REFRESH"})";
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(store.set(kStoreName, secret).ok());
  ASSERT_TRUE(store.set(kStoreName, secret).ok());  // overwriting keeps one item
  EXPECT_EQ(store.get(kStoreName).value(), secret);
  EXPECT_EQ(::testing::internal::GetCapturedStderr().find("SECRET"), std::string::npos);

  const auto items = items_of(service);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].attributes, (std::map<std::string, std::string>{
                                     {"service", service},
                                     {"account", kStoreName},
                                     {"xdg:schema", std::string(platform::keychain::kItemSchemaName)},
                                 }));
  EXPECT_EQ(items[0].label.find("SECRET"), std::string::npos);
  EXPECT_NE(items[0].label.find(kStoreName), std::string::npos);
}

// Items under the same service and account that this store did not write:
// one stored by another tool without a schema and one under another schema
// name. Reads find them; a write must leave its own value as the one read.
TEST_F(KeyringStoreTest, WriteSupersedesItemsStoredUnderTheSameNamesByOthers) {
  const std::string service = unique_test_service();
  static const SecretSchema kOtherSchema = {
      "org.example.OtherTool",
      SECRET_SCHEMA_NONE,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
  };
  GError* error = nullptr;
  ASSERT_TRUE(secret_password_store_sync(&kOtherSchema, SECRET_COLLECTION_DEFAULT, "other tool", "old", nullptr, &error,
                                         "service", service.c_str(), "account", kStoreName.c_str(), nullptr));
  ASSERT_EQ(error, nullptr);
  ASSERT_TRUE(secret_password_store_sync(&kOtherSchema, SECRET_COLLECTION_DEFAULT, "other tool", "old", nullptr, &error,
                                         "service", service.c_str(), "account", kStoreMember.c_str(), nullptr));
  ASSERT_EQ(error, nullptr);

  KeyringStore store(service);
  EXPECT_EQ(store.get(kStoreName).value(), "old");
  for (const char* value : {"new", "newer"}) {
    SCOPED_TRACE(value);
    ASSERT_TRUE(store.set(kStoreName, value).ok());
    EXPECT_EQ(store.get(kStoreName).value(), value);
  }
  EXPECT_EQ(store.replace_if_unchanged(kStoreName, "newer", "newest").value(), ReplaceOutcome::Replaced);
  EXPECT_EQ(store.get(kStoreName).value(), "newest");
  // The other entry is untouched; kStoreName is one item again.
  EXPECT_EQ(store.get(kStoreMember).value(), "old");
  EXPECT_EQ(items_of(service).size(), 2u);
  ASSERT_TRUE(store.delete_entry(kStoreName).ok());
  EXPECT_EQ(store.get(kStoreName).value(), std::nullopt);
}

TEST_F(KeyringStoreTest, MigrationCopiesFromTheFormerServiceAndLeavesItAlone) {
  auto current = std::make_shared<KeyringStore>(unique_test_service());
  auto legacy = std::make_shared<KeyringStore>(unique_test_service());
  ASSERT_TRUE(legacy->set(kStoreName, "former value").ok());
  MigratingSecretStore store(current, legacy);

  EXPECT_EQ(store.get(kStoreName).value(), "former value");
  EXPECT_EQ(current->get(kStoreName).value(), "former value");
  EXPECT_EQ(current->get(kStoreMember).value(), "complete");
  EXPECT_EQ(legacy->get(kStoreName).value(), "former value");
  EXPECT_EQ(items_of(legacy->service()).size(), 1u);

  ASSERT_TRUE(store.delete_entry(kStoreName).ok());
  EXPECT_EQ(store.get(kStoreName).value(), std::nullopt);
  EXPECT_EQ(legacy->get(kStoreName).value(), "former value");
}

// Threads of the blocking pool share the store's one kept connection: reads
// and writes from several at once each get their own entry's value.
TEST_F(KeyringStoreTest, ThreadsShareTheConnection) {
  KeyringStore store(unique_test_service());
  constexpr int kThreads = 4;
  constexpr int kRounds = 15;
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&store, &wrong, t] {
      const std::string name = "provider-token:threads:" + std::to_string(t);
      for (int round = 0; round < kRounds; ++round) {
        const std::string value = "value " + std::to_string(t) + "." + std::to_string(round);
        if (!store.set(name, value).ok()) ++wrong[t];
        auto read = store.get(name);
        if (!read.ok() || read.value() != value) ++wrong[t];
      }
      if (!store.delete_entry(name).ok()) ++wrong[t];
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
}

TEST_F(KeyringStoreTest, ApplicationStoreRoundTrips) {
  auto store = OsSecretStore::create_default();
  const std::string name = "provider-token:threads:" + unique_test_service();
  ASSERT_TRUE(store->set(name, "value").ok());
  EXPECT_EQ(store->get(name).value(), "value");
  EXPECT_EQ(store->replace_if_unchanged(name, "value", "next").value(), ReplaceOutcome::Replaced);
  ASSERT_TRUE(store->delete_entry(name).ok());
  EXPECT_EQ(store->get(name).value(), std::nullopt);
  KeyringStore current{std::string(kCurrentServiceName)};
  EXPECT_EQ(current.get(migration_marker_name(name)).value(), "complete");
}

}  // namespace
}  // namespace zadodad::secure_store::testing
