#include "support/result.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using zadodad::support::BadResultAccess;
using zadodad::support::fail;
using zadodad::support::Result;

namespace {

Result<int> half(int n) {
  if (n % 2 != 0) return fail("odd");
  return n / 2;
}

Result<void> check(bool good) {
  if (!good) return fail("bad");
  return {};
}

}  // namespace

TEST(Result, CarriesValueOrError) {
  const auto good = half(8);
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(good.value(), 4);
  EXPECT_THROW((void)good.error(), BadResultAccess);

  const auto bad = half(3);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "odd");
  EXPECT_THROW((void)bad.value(), BadResultAccess);
  EXPECT_EQ(bad.value_or(-1), -1);

  EXPECT_TRUE(check(true).ok());
  EXPECT_EQ(check(false).error(), "bad");
}

TEST(Result, SameTypeOnBothSidesStaysApart) {
  // A string value and a string message key must not be confused.
  const Result<std::string, std::string> value = std::string("settings.json");
  const Result<std::string, std::string> error = fail("settings.error.preferencesUnavailable");
  EXPECT_TRUE(value.ok());
  EXPECT_EQ(value.value(), "settings.json");
  EXPECT_FALSE(error.ok());
  EXPECT_EQ(error.error(), "settings.error.preferencesUnavailable");
}

TEST(Result, MovesOnlyTypes) {
  Result<std::unique_ptr<int>> r = std::make_unique<int>(7);
  ASSERT_TRUE(r.ok());
  std::unique_ptr<int> p = std::move(r).value();
  EXPECT_EQ(*p, 7);
}
