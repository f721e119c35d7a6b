// The lazy per-entry migration from the former identity's service: which
// calls reach which service, in what order, and what a failure at each step
// leaves behind.

#include "secure_store/memory_secret_store.hpp"
#include "secure_store/migrating_secret_store.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zadodad::secure_store::testing {
namespace {

const std::string N = "provider-token:threads:123";
const std::string M = "identity-migrated:provider-token:threads:123";
const std::string V =
    R"({"accessToken":"a","refreshToken":null,"expiresAt":"2026-01-01T00:00:00Z","providerAccountId":"123"})";

Call get_(const std::string& name) { return {Operation::get, name}; }
Call set_(const std::string& name) { return {Operation::set, name}; }
Call del_(const std::string& name) { return {Operation::delete_entry, name}; }

class MigratingStoreTest : public ::testing::Test {
 protected:
  std::shared_ptr<MemorySecretStore> current = std::make_shared<MemorySecretStore>();
  std::shared_ptr<MemorySecretStore> legacy = std::make_shared<MemorySecretStore>();
  MigratingSecretStore store{current, legacy};

  void forget_calls() {
    current->clear_calls();
    legacy->clear_calls();
  }
};

TEST_F(MigratingStoreTest, EntryInTheCurrentServiceCostsOneRead) {
  current->put(N, V);
  legacy->put(N, "stale");
  auto r = store.get(N);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), V);
  EXPECT_EQ(current->calls(), (std::vector<Call>{get_(N)}));
  EXPECT_TRUE(legacy->calls().empty());
}

TEST_F(MigratingStoreTest, EntryOnlyInTheFormerServiceIsCopiedThenMarked) {
  legacy->put(N, V);
  auto r = store.get(N);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), V);
  EXPECT_EQ(current->calls(), (std::vector<Call>{get_(N), get_(M), set_(N), set_(M)}));
  EXPECT_EQ(legacy->calls(), (std::vector<Call>{get_(N)}));
  EXPECT_EQ(current->peek(N), V);
  EXPECT_EQ(current->peek(M), "complete");
  EXPECT_EQ(legacy->entries(), (std::map<std::string, std::string>{{N, V}}));  // never changed

  forget_calls();
  ASSERT_EQ(store.get(N).value(), V);
  EXPECT_EQ(current->calls(), (std::vector<Call>{get_(N)}));
  EXPECT_TRUE(legacy->calls().empty());
}

TEST_F(MigratingStoreTest, MissInBothServicesStillWritesTheMarker) {
  auto r = store.get(N);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), std::nullopt);
  EXPECT_EQ(current->calls(), (std::vector<Call>{get_(N), get_(M), set_(M)}));
  EXPECT_EQ(current->entries(), (std::map<std::string, std::string>{{M, "complete"}}));

  // Decided once and for all: a value turning up in the former service later
  // is not read any more.
  legacy->put(N, V);
  forget_calls();
  ASSERT_EQ(store.get(N).value(), std::nullopt);
  EXPECT_EQ(current->calls(), (std::vector<Call>{get_(N), get_(M)}));
  EXPECT_TRUE(legacy->calls().empty());
}

TEST_F(MigratingStoreTest, AnyMarkerValueCountsAsDecided) {
  current->put(M, "something else");
  legacy->put(N, V);
  EXPECT_EQ(store.get(N).value(), std::nullopt);
  EXPECT_TRUE(legacy->calls().empty());
}

TEST_F(MigratingStoreTest, SetWritesTheEntryThenTheMarker) {
  ASSERT_TRUE(store.set(N, V).ok());
  EXPECT_EQ(current->calls(), (std::vector<Call>{set_(N), set_(M)}));
  EXPECT_TRUE(legacy->calls().empty());
  EXPECT_EQ(current->peek(N), V);
  EXPECT_EQ(current->peek(M), "complete");
}

TEST_F(MigratingStoreTest, DeleteWritesTheMarkerFirstSoTheFormerValueNeverReturns) {
  legacy->put(N, V);
  current->put(N, "current value");
  ASSERT_TRUE(store.delete_entry(N).ok());
  EXPECT_EQ(current->calls(), (std::vector<Call>{set_(M), del_(N)}));
  EXPECT_TRUE(legacy->calls().empty());

  ASSERT_EQ(store.get(N).value(), std::nullopt);
  EXPECT_EQ(legacy->entries(), (std::map<std::string, std::string>{{N, V}}));
  EXPECT_EQ(legacy->calls(), std::vector<Call>{});
}

TEST_F(MigratingStoreTest, DeleteOfAMissingEntrySucceedsAndLeavesAMarker) {
  ASSERT_TRUE(store.delete_entry(N).ok());
  EXPECT_EQ(current->entries(), (std::map<std::string, std::string>{{M, "complete"}}));
}

TEST_F(MigratingStoreTest, ReplaceIfUnchangedTouchesOnlyTheCurrentServiceAndWritesNoMarker) {
  struct Case {
    const char* label;
    std::optional<std::string> in_current;
    std::optional<std::string> in_legacy;
    std::string expected;
    ReplaceOutcome outcome;
    std::vector<Call> current_calls;
  };
  const std::vector<Case> cases = {
      {"only in the former service", std::nullopt, V, V, ReplaceOutcome::NotReplaced, {get_(N)}},
      {"equal in the current service", V, std::nullopt, V, ReplaceOutcome::Replaced, {get_(N), set_(N)}},
      {"differs by a trailing space", V, std::nullopt, V + " ", ReplaceOutcome::NotReplaced, {get_(N)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    current = std::make_shared<MemorySecretStore>();
    legacy = std::make_shared<MemorySecretStore>();
    MigratingSecretStore fresh(current, legacy);
    if (c.in_current) current->put(N, *c.in_current);
    if (c.in_legacy) legacy->put(N, *c.in_legacy);
    auto r = fresh.replace_if_unchanged(N, c.expected, "new");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), c.outcome);
    EXPECT_EQ(current->calls(), c.current_calls);
    EXPECT_TRUE(legacy->calls().empty());
    EXPECT_EQ(current->peek(M), std::nullopt);
    EXPECT_EQ(legacy->peek(N), c.in_legacy);
  }
}

// A failure at each step of each operation: the error is the result, and the
// state left behind is exactly what the steps before it wrote.
TEST_F(MigratingStoreTest, FailureAtEachStepIsReportedAndStopsThere) {
  enum class Op { get, set, del };
  struct Case {
    const char* label;
    Op op;
    bool legacy_has_value;
    bool fail_in_legacy;
    Operation failing;
    std::string failing_name;
    std::map<std::string, std::string> current_after;
  };
  const std::vector<Case> cases = {
      {"get: reading the entry", Op::get, true, false, Operation::get, N, {}},
      {"get: reading the marker", Op::get, true, false, Operation::get, M, {}},
      {"get: reading the former service", Op::get, true, true, Operation::get, N, {}},
      {"get: copying the value", Op::get, true, false, Operation::set, N, {}},
      {"get: marking after a copy", Op::get, true, false, Operation::set, M, {{N, V}}},
      {"get: marking after a miss", Op::get, false, false, Operation::set, M, {}},
      {"set: writing the entry", Op::set, false, false, Operation::set, N, {}},
      {"set: writing the marker", Op::set, false, false, Operation::set, M, {{N, V}}},
      {"delete: writing the marker", Op::del, false, false, Operation::set, M, {{N, "old"}}},
      {"delete: removing the entry", Op::del, false, false, Operation::delete_entry, N, {{N, "old"}, {M, "complete"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    current = std::make_shared<MemorySecretStore>();
    legacy = std::make_shared<MemorySecretStore>();
    MigratingSecretStore fresh(current, legacy);
    if (c.legacy_has_value) legacy->put(N, V);
    if (c.op == Op::del) current->put(N, "old");
    (c.fail_in_legacy ? legacy : current)->fail(c.failing, c.failing_name);

    bool ok = true;
    switch (c.op) {
      case Op::get: {
        auto r = fresh.get(N);
        ok = r.ok();
        if (!ok) {
          EXPECT_EQ(r.error(), SecretStoreError::Unavailable);
        }
        break;
      }
      case Op::set:
        ok = fresh.set(N, V).ok();
        break;
      case Op::del:
        ok = fresh.delete_entry(N).ok();
        break;
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(current->entries(), c.current_after);
    EXPECT_EQ(legacy->entries().size(), c.legacy_has_value ? 1u : 0u);
  }
}

TEST_F(MigratingStoreTest, ACopyWhoseMarkerFailedIsFoundInTheCurrentServiceNextTime) {
  legacy->put(N, V);
  current->fail(Operation::set, M, Failure::unavailable, 1);
  ASSERT_FALSE(store.get(N).ok());
  forget_calls();
  auto again = store.get(N);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value(), V);
  EXPECT_EQ(current->calls(), (std::vector<Call>{get_(N)}));
  EXPECT_TRUE(legacy->calls().empty());
}

TEST_F(MigratingStoreTest, PoisonedLockFailsEveryOperationWithoutTouchingEitherService) {
  current->put(N, V);
  current->fail(Operation::get, N, Failure::exception, 1);
  EXPECT_THROW((void)store.get(N), InjectedFailure);
  forget_calls();

  auto got = store.get(N);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), SecretStoreError::Unavailable);
  EXPECT_FALSE(store.set(N, "x").ok());
  EXPECT_FALSE(store.delete_entry(N).ok());
  auto replaced = store.replace_if_unchanged(N, V, "x");
  ASSERT_FALSE(replaced.ok());
  EXPECT_EQ(replaced.error(), SecretStoreError::Unavailable);

  EXPECT_TRUE(current->calls().empty());
  EXPECT_TRUE(legacy->calls().empty());
  EXPECT_EQ(current->entries(), (std::map<std::string, std::string>{{N, V}}));
}

TEST_F(MigratingStoreTest, AnOrdinaryErrorDoesNotPoisonTheLock) {
  current->fail(Operation::get, N, Failure::unavailable, 1);
  ASSERT_FALSE(store.get(N).ok());
  ASSERT_TRUE(store.set(N, V).ok());
  EXPECT_EQ(store.get(N).value(), V);
}

// The comparison and the write of replace_if_unchanged run under the store's
// lock: compare-and-swap increments from many threads lose none.
TEST_F(MigratingStoreTest, ReplaceIfUnchangedIsAtomicAgainstOtherOperations) {
  ASSERT_TRUE(store.set(N, "0").ok());
  constexpr int kThreads = 8;
  constexpr int kIncrements = 100;
  std::atomic<int> replaced{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kIncrements;) {
        const std::string seen = *store.get(N).value();
        const std::string next = std::to_string(std::stoi(seen) + 1);
        if (store.replace_if_unchanged(N, seen, next).value() == ReplaceOutcome::Replaced) {
          ++replaced;
          ++i;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(replaced.load(), kThreads * kIncrements);
  EXPECT_EQ(store.get(N).value(), std::to_string(kThreads * kIncrements));
}

TEST(SecretStoreNames, TokenEntryAndMarkerNames) {
  struct Case {
    std::string platform, id, entry, marker;
  };
  const std::vector<Case> cases = {
      {"threads", "123", "provider-token:threads:123", "identity-migrated:provider-token:threads:123"},
      {"instagram", "17841400000000000", "provider-token:instagram:17841400000000000",
       "identity-migrated:provider-token:instagram:17841400000000000"},
      // The worker's platform text is used as it is, nothing escaped.
      {"Threads", "a:b c", "provider-token:Threads:a:b c", "identity-migrated:provider-token:Threads:a:b c"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(provider_token_name(c.platform, c.id), c.entry);
    EXPECT_EQ(migration_marker_name(c.entry), c.marker);
  }
}

TEST(SecretStoreNames, UnavailableText) {
  EXPECT_EQ(to_text(SecretStoreError::Unavailable), "The operating system secure store is unavailable");
}

}  // namespace
}  // namespace zadodad::secure_store::testing
