// GoogleTest assertions on a Result: a failure prints its reason.
//
//   ASSERT_TRUE(Succeeded(control->SetProperty("CommPort", 2)));
//   EXPECT_TRUE(Holds(control->GetProperty("CommPort"), 2));
#pragma once

#include <gtest/gtest.h>

#include "platform/base/Result.h"

// Never reads the value, so it takes a Result<void> too; Error() is read only after a failure.
template <typename T>
::testing::AssertionResult Succeeded(const Result<T>& result) {
  if (result) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "failed: " << result.Error();
}

// A failure whose reason contains `part`.
template <typename T>
::testing::AssertionResult FailedWith(const Result<T>& result, const std::string& part) {
  if (result) return ::testing::AssertionFailure() << "succeeded; expected a failure naming \"" << part << "\"";
  // The match is a case-sensitive substring: "port" is found in "no such port", "Port" is not. An
  // empty part accepts any failure.
  if (result.Error().find(part) == std::string::npos)
    return ::testing::AssertionFailure() << "failed with \"" << result.Error() << "\", not naming \"" << part << "\"";
  return ::testing::AssertionSuccess();
}

// A success whose value equals `expected`.
template <typename T, typename U>
::testing::AssertionResult Holds(const Result<T>& result, const U& expected) {
  if (!result) return ::testing::AssertionFailure() << "failed: " << result.Error();
  // The check above must come first, since the value is read here. Only == is used, so the two
  // types may differ, as with a 16-bit property compared with the literal 2.
  if (!(*result == expected))
    return ::testing::AssertionFailure() << "holds " << ::testing::PrintToString(*result) << ", not "
                                         << ::testing::PrintToString(expected);
  return ::testing::AssertionSuccess();
}
