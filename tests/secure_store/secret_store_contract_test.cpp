// What every SecretStore promises, run on the in-memory double, on the
// user's keyring (the throw-away one of scripts/test-session) and on the
// migrating store over each of them.

#include "secure_store/keyring_store.hpp"
#include "secure_store/memory_secret_store.hpp"
#include "secure_store/migrating_secret_store.hpp"
#include "secure_store/real_keyring.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zadodad::secure_store::testing {
namespace {

struct MemoryStore {
  static SharedSecretStore make() { return std::make_shared<MemorySecretStore>(); }
};

struct MigratingMemoryStore {
  static SharedSecretStore make() {
    return std::make_shared<MigratingSecretStore>(std::make_shared<MemorySecretStore>(),
                                                  std::make_shared<MemorySecretStore>());
  }
};

struct RealKeyringStore {
  static SharedSecretStore make() { return std::make_shared<KeyringStore>(unique_test_service()); }
};

struct MigratingRealKeyringStore {
  static SharedSecretStore make() {
    return std::make_shared<MigratingSecretStore>(std::make_shared<KeyringStore>(unique_test_service()),
                                                  std::make_shared<KeyringStore>(unique_test_service()));
  }
};

template <class Kind>
class SecretStoreContract : public ::testing::Test {
 protected:
  void SetUp() override {
    if constexpr (std::is_same_v<Kind, RealKeyringStore> || std::is_same_v<Kind, MigratingRealKeyringStore>) {
      require_test_keyring();
      if (::testing::Test::HasFatalFailure()) return;
    }
    store = Kind::make();
  }

  std::optional<std::string> read(const std::string& name) {
    auto r = store->get(name);
    EXPECT_TRUE(r.ok()) << "get " << name;
    return r.ok() ? r.value() : std::nullopt;
  }

  SharedSecretStore store;
};

using StoreKinds = ::testing::Types<MemoryStore, MigratingMemoryStore, RealKeyringStore, MigratingRealKeyringStore>;

class StoreKindNames {
 public:
  template <class T>
  static std::string GetName(int) {
    if (std::is_same_v<T, MemoryStore>) return "Memory";
    if (std::is_same_v<T, MigratingMemoryStore>) return "MigratingMemory";
    if (std::is_same_v<T, RealKeyringStore>) return "Keyring";
    return "MigratingKeyring";
  }
};

TYPED_TEST_SUITE(SecretStoreContract, StoreKinds, StoreKindNames);

const std::string kName = "provider-token:threads:123";

TYPED_TEST(SecretStoreContract, MissingEntryReadsAsNone) {
  EXPECT_EQ(this->read(kName), std::nullopt);
  // Reading twice changes nothing about the answer.
  EXPECT_EQ(this->read(kName), std::nullopt);
}

TYPED_TEST(SecretStoreContract, StoredValuesReadBackByteForByte) {
  const std::vector<std::string> values = {
      "complete",
      R"({"accessToken":"THAA\"x\\y","refreshToken":null,"expiresAt":"2026-01-01T00:00:00+02:00","providerAccountId":"123"})",
      "line one\nline two\ttab",
      "\xc5\xbc\xc3\xb3\xc5\x82w \xf0\x9f\x90\xa2",  // non-ASCII text and an astral character
      " leading and trailing spaces ",
      "",  // an empty value is a value, not a missing entry
      std::string(16384, 'k'),
  };
  for (const auto& value : values) {
    SCOPED_TRACE(value.substr(0, 40));
    ASSERT_TRUE(this->store->set(kName, value).ok());
    EXPECT_EQ(this->read(kName), value);
  }
}

TYPED_TEST(SecretStoreContract, SetOverwritesTheValue) {
  ASSERT_TRUE(this->store->set(kName, "first").ok());
  ASSERT_TRUE(this->store->set(kName, "second").ok());
  EXPECT_EQ(this->read(kName), "second");
}

TYPED_TEST(SecretStoreContract, NamesAreExactAndIndependent) {
  const std::vector<std::string> names = {
      "provider-token:threads:1", "provider-token:threads:12",  "provider-token:threads:1 ",
      "provider-token:Threads:1", "provider-token:instagram:1", "provider-token:threads:\xc3\xa9",
  };
  for (std::size_t i = 0; i < names.size(); ++i) ASSERT_TRUE(this->store->set(names[i], "v" + std::to_string(i)).ok());
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(this->read(names[i]), "v" + std::to_string(i)) << names[i];
  ASSERT_TRUE(this->store->delete_entry(names[0]).ok());
  EXPECT_EQ(this->read(names[0]), std::nullopt);
  for (std::size_t i = 1; i < names.size(); ++i) EXPECT_EQ(this->read(names[i]), "v" + std::to_string(i)) << names[i];
}

TYPED_TEST(SecretStoreContract, DeleteRemovesTheEntryAndAMissingEntryDeletesFine) {
  ASSERT_TRUE(this->store->set(kName, "value").ok());
  ASSERT_TRUE(this->store->delete_entry(kName).ok());
  EXPECT_EQ(this->read(kName), std::nullopt);
  EXPECT_TRUE(this->store->delete_entry(kName).ok());
  EXPECT_TRUE(this->store->delete_entry("provider-token:threads:never-stored").ok());
}

TYPED_TEST(SecretStoreContract, ReplaceIfUnchangedComparesByteForByte) {
  struct Case {
    const char* label;
    std::optional<std::string> stored;
    std::string expected;
    ReplaceOutcome outcome;
    std::optional<std::string> after;
  };
  const std::vector<Case> cases = {
      {"equal", "old", "old", ReplaceOutcome::Replaced, "new"},
      {"trailing space", "old", "old ", ReplaceOutcome::NotReplaced, "old"},
      {"other case", "old", "OLD", ReplaceOutcome::NotReplaced, "old"},
      {"prefix", "old-token", "old", ReplaceOutcome::NotReplaced, "old-token"},
      {"missing entry", std::nullopt, "old", ReplaceOutcome::NotReplaced, std::nullopt},
      {"missing entry, empty expectation", std::nullopt, "", ReplaceOutcome::NotReplaced, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(this->store->delete_entry(kName).ok());
    if (c.stored) {
      ASSERT_TRUE(this->store->set(kName, *c.stored).ok());
    }
    auto r = this->store->replace_if_unchanged(kName, c.expected, "new");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), c.outcome);
    EXPECT_EQ(this->read(kName), c.after);
  }
}

}  // namespace
}  // namespace zadodad::secure_store::testing
