// The private number helpers of the units: atof reading, int conversion and
// the bounded text writer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "platform/number.h"
#include "units/LengthText.h"
#include "units/NumberText.h"

namespace lt = peltools::lengthtext;

namespace {

// strtod in the "C" locale, whatever the host set.
double classicStrtod(const std::string& text) {
  return peltools::platform::parseDoubleClassic(text);
}

// The expected value is computed by strtod for each text, so a reading that is off by one bit in
// the last place fails.
TEST(ReadNumber, DecimalTextReadsAsStrtodReadsIt) {
  // An exponent without digits is left unread, so "1e+" gives 1. The two texts near 2.47e-324 lie
  // on either side of half the smallest positive double: the first rounds to 0, the second to that
  // double.
  const char* cases[] = {
      "0",
      "-0",
      "+7",
      "12.5 m",
      "  \t\n\v\f\r42",
      ".5",
      "-.5e1x",
      "5.",
      "1e5",
      "1E-5",
      "1e",
      "1e+",
      "2e-x",
      "1.5e+3ft",
      "007.25",
      "0.1",
      "3.14159265358979323846264338327950288",
      "1e308",
      "1e999",
      "-1e999",
      "1e-999",
      "4e-320",
      "2.4703282292062327e-324",
      "2.4703282292062328e-324",
      "123456789012345678901234567890",
      "0.000000000000000000000000000001",
      "99999999999999999999999999999999999999e-30",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    const double expected = classicStrtod(c);
    const double got = lt::readNumber(c);
    EXPECT_EQ(got, expected);
    // -0.0 == 0.0 holds, so the comparison above would accept a lost minus sign in "-0" or
    // "-1e-999". The sign bit is compared separately.
    EXPECT_EQ(std::signbit(got), std::signbit(expected));
  }
}

// The fixed seed makes a failure repeatable with the same standard library. Up to 25 digits before
// the point and exponents from -330 to 330 reach overflow to infinity as well as underflow to
// zero.
TEST(ReadNumber, RandomDecimalsReadAsStrtodReadsThem) {
  std::mt19937_64 random(77);
  std::uniform_int_distribution<int> digit(0, 9);
  std::uniform_int_distribution<int> length(1, 25);
  std::uniform_int_distribution<int> exponent(-330, 330);
  for (int i = 0; i < 5000; ++i) {
    std::string text = (i % 3 == 0) ? "-" : "";
    for (int n = length(random); n > 0; --n) text += static_cast<char>('0' + digit(random));
    text += '.';
    for (int n = length(random); n > 0; --n) text += static_cast<char>('0' + digit(random));
    if (i % 2 == 0) {
      text += 'e';
      text += std::to_string(exponent(random));
    }
    SCOPED_TRACE(text);
    // The assertion stops at the first mismatch, since one faulty rule could fail thousands of
    // rounds.
    ASSERT_EQ(lt::readNumber(text), classicStrtod(text));
  }
}

// Only decimal numbers: the other forms strtod knows read as far as they are
// decimal, and "," is never a decimal point.
TEST(ReadNumber, NonDecimalFormsReadAsZeroOrTheirDecimalPrefix) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"", 0.0},    {"   ", 0.0}, {"abc", 0.0},       {".", 0.0},   {"-", 0.0},    {"+.e5", 0.0},
      {"e5", 0.0},  {"inf", 0.0}, {"-infinity", 0.0}, {"nan", 0.0}, {"0x1A", 0.0}, {"0x1p4", 0.0},
      {"1,5", 1.0}, {"1'2", 1.0}, {"- 5", 0.0},       {"--5", 0.0}, {"5-3", 5.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(lt::readNumber(c.text), c.value);
  }
}

TEST(ReadNumber, StopsAtTheEndOfTheView) {
  const std::string text = "12345";
  // The characters "345" still follow in memory, so a reader that looked for a terminator would
  // return 12345 here. In the next case it would read the whole exponent and return infinity
  // instead of 1000.
  EXPECT_EQ(lt::readNumber(std::string_view(text).substr(0, 2)), 12.0);
  const std::string big = "1e3000000";
  EXPECT_EQ(lt::readNumber(std::string_view(big).substr(0, 3)), 1000.0);
}

// A plain cast of NaN or of a value outside the int range is undefined in C++, so these results
// have to come from explicit checks. 2147483647.9 is still in range after truncation.
TEST(ToInt32, TruncatesTowardZeroAndSaturates) {
  struct Case {
    double v;
    int expected;
  } cases[] = {
      {2.9, 2},
      {-2.9, -2},
      {-0.5, 0},
      {2147483647.0, INT_MAX},
      {2147483647.9, INT_MAX},
      {1e12, INT_MAX},
      {-2147483648.0, INT_MIN},
      {-2147483648.9, INT_MIN},
      {-1e12, INT_MIN},
      {std::numeric_limits<double>::infinity(), INT_MAX},
      {-std::numeric_limits<double>::infinity(), INT_MIN},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(lt::toInt32(c.v), c.expected);
  }
}

// Eight bytes hold seven characters and the terminator. Once they are full, further pieces add
// nothing and size() stays at 7, without counting the terminator.
TEST(TextWriter, CutsLikeSnprintf) {
  char buffer[8];
  lt::TextWriter out(buffer, sizeof buffer);
  out.text("ab");
  out.integer(-12345);  // "ab-1234" fills the 7 characters
  out.fixed(1.5, 2);
  out.text("never");
  EXPECT_STREQ(out.finish(), "ab-1234");
  EXPECT_EQ(out.size(), 7u);

  // A single byte has room for the terminator alone, so the result is the empty string.
  char one[1];
  lt::TextWriter empty(one, sizeof one);
  empty.fixed(123.0, 3);
  EXPECT_STREQ(empty.finish(), "");

  char small[6];
  lt::TextWriter cut(small, sizeof small);
  cut.fixed(0.99999, 3);  // "1.000", rounding done before the cut
  EXPECT_STREQ(cut.finish(), "1.000");
  lt::TextWriter cut2(small, sizeof small);
  cut2.fixed(9.99999, 3);  // "10.000" does not fit: its first five characters
  EXPECT_STREQ(cut2.finish(), "10.00");
}

TEST(FractionText, WritesIntoTheGivenRoom) {
  char text[lt::kFractionTextSize];
  // The whole part is the floor, -2147483001, which leaves 0.96875 or 31/32. The returned length,
  // 11 + 1 + 5 = 17, leaves out the terminator.
  EXPECT_EQ(lt::writeFraction(-2147483000.03125, 33, text), 17u);
  EXPECT_STREQ(text, "-2147483001 31/32");
  // 0.3 * 32 is 9.6, so the nearest step is 10/32, reduced to 5/16. The shorter text must end
  // itself, because the longer one is still in the array.
  EXPECT_EQ(lt::writeFraction(0.3, 33, text), 6u);
  EXPECT_STREQ(text, "0 5/16");
}

// The parts are raw text, not numbers: "5' 6''" keeps the blank and one quote in its inches. A
// lone "6''" has no feet, and the minus sign stays in the feet text besides setting the flag.
TEST(SplitFeetInches, TakesTheTextApart) {
  struct Case {
    const char* text;
    const char* feet;
    const char* inches;
    bool negative;
  } cases[] = {
      {"5' 6''", "5", " 6'", false},
      {"5ft 6in", "5", "6", false},
      {"-5 6 1/2", "-5", "6 1/2", true},
      {"6''", "", "6", false},
      {"5'", "5", "", false},
      {"", "", "", false},
      {" -5'-6'' ", "-5", " 6'", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const lt::FeetInchesText parts = lt::splitFeetInches(c.text);
    EXPECT_EQ(parts.feet, c.feet);
    EXPECT_EQ(parts.inches, c.inches);
    EXPECT_EQ(parts.negative, c.negative);
  }
}

}  // namespace
