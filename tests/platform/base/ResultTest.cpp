// A Result's value is there only after a success; asking a failure for it
// ends the program with the failure's reason, in every build, instead of
// reading a value that was never made.
#include "platform/base/Result.h"

#include <gtest/gtest.h>

#include <string>

namespace {

Result<std::string> Named(bool ok) {
  if (!ok) return Failure{"records.txt, line 2: no such field"};
  return std::string("ok");
}

TEST(ResultTest, ASuccessGivesItsValueAndNoError) {
  Result<std::string> r = Named(true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r.Value(), "ok");
  EXPECT_EQ(r->size(), 2u);
  EXPECT_EQ(r.Error(), "");
}

TEST(ResultTest, TheValueOfAFailureEndsTheProgramWithItsReason) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Result<std::string> r = Named(false);
  ASSERT_FALSE(r);
  EXPECT_DEATH(static_cast<void>(r.Value()), "failed Result was asked for: records.txt, line 2: no such field");
  EXPECT_DEATH(static_cast<void>(r->size()), "no such field");
  EXPECT_DEATH(static_cast<void>(*r), "no such field");
}

}  // namespace
