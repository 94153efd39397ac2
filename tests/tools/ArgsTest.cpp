// The argument helpers of peltool on their own.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

#include "tools/Args.h"

namespace {

TEST(WholeNumber, TakesDigitsWithinTheRangeAndNothingElse) {
  const struct {
    std::string text;
    long long low;
    long long high;
    std::optional<long long> expected;
  } cases[] = {
      {"2121", 1, 65535, 2121},
      {"1", 1, 65535, 1},  // the range includes its ends
      {"65535", 1, 65535, 65535},
      {"0", 1, 65535, std::nullopt},
      {"65536", 1, 65535, std::nullopt},
      {"007", 0, 12, 7},  // leading zeros are digits
      {"-3", -5, 5, -3},
      {"-3", 0, 12, std::nullopt},
      {"", 0, 12, std::nullopt},
      {"12px", 0, 100, std::nullopt},
      {" 12", 0, 100, std::nullopt},
      {"12 ", 0, 100, std::nullopt},
      {"+12", 0, 100, std::nullopt},
      {"1.5", 0, 100, std::nullopt},
      {"0x10", 0, 100, std::nullopt},
      {"99999999999999999999", 0, LLONG_MAX, std::nullopt},  // beyond long long
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    EXPECT_EQ(peltool::wholeNumber(c.text, c.low, c.high), c.expected);
  }
}

}  // namespace
