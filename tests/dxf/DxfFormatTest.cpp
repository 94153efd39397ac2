// Number formatting and output helpers of the DXF writers.
#include <gtest/gtest.h>
#include <peltools/Dxf.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dxf/DxfFormat.h"
#include "dxf/DxfTestSupport.h"
#include "support/Portable.h"

namespace peltools::dxf {
namespace {

std::string printfFixed(double value, int precision) {
  if (const char* special = peltools::test::nonFiniteText(value)) return special;
  const int n = std::snprintf(nullptr, 0, "%.*f", precision, value);
  if (n <= 0) return {};
  std::vector<char> out(static_cast<std::size_t>(n) + 1);
  std::snprintf(out.data(), out.size(), "%.*f", precision, value);
  return std::string(out.data(), static_cast<std::size_t>(n));
}

// Compares one value at one precision with printf; the fast path must either
// agree or decline.
::testing::AssertionResult sameAsPrintf(double value, int precision) {
  const std::string expected = printfFixed(value, precision);
  const std::string general = formatFixed(value, precision);
  if (general != expected) {
    return ::testing::AssertionFailure()
           << "formatFixed(" << std::hexfloat << value << ", " << precision << ") = " << general
           << ", printf gives " << expected;
  }
  char buf[kMaxFastLength];
  if (char* end = formatFixedFast(buf, value, precision)) {
    const std::string fast(buf, end);
    if (fast != expected) {
      return ::testing::AssertionFailure()
             << "formatFixedFast(" << std::hexfloat << value << ", " << precision << ") = " << fast
             << ", printf gives " << expected;
    }
  }
  return ::testing::AssertionSuccess();
}

// Stops at the first mismatch so that a broken formatter does not print
// thousands of lines.
void expectAllSameAsPrintf(const std::vector<double>& values, const std::vector<int>& precisions) {
  for (int p : precisions) {
    for (double v : values) {
      const auto r = sameAsPrintf(v, p);
      ASSERT_TRUE(r);
    }
  }
}

const std::vector<int> kPrecisions = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 15, 17, 19, 20, 25};

TEST(DxfNumberFormat, MatchesPrintfOnChosenValues) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> values = {0.0,
                                      -0.0,
                                      1.0,
                                      -1.0,
                                      0.5,
                                      -0.5,
                                      1.5,
                                      2.5,
                                      -2.5,
                                      0.125,
                                      0.375,
                                      1.03125,
                                      0.1,
                                      0.2,
                                      0.3,
                                      0.00005,
                                      0.00015,
                                      0.99995,
                                      9.99995,
                                      0.0000099,
                                      -0.0000099,
                                      1e-5,
                                      -1e-5,
                                      1e-320,
                                      -1e-320,
                                      std::numeric_limits<double>::denorm_min(),
                                      DBL_MIN,
                                      -DBL_MIN,
                                      123456.789,
                                      -98765.4321,
                                      4503599627370495.5,
                                      9007199254740992.0,
                                      9007199254740993.0,
                                      1e15,
                                      1.8e15,
                                      1e16,
                                      9.2e18,
                                      1.8446744073709552e19,
                                      1e19,
                                      1e20,
                                      1e22,
                                      1e300,
                                      DBL_MAX,
                                      -DBL_MAX,
                                      inf,
                                      -inf,
                                      nan,
                                      std::copysign(nan, -1.0)};
  expectAllSameAsPrintf(values, kPrecisions);
}

TEST(DxfNumberFormat, RoundsExactHalvesToEven) {
  // m / 2^(p+1) with m odd lies exactly halfway between two p-decimal numbers;
  // its neighbours one ulp away must round away from the tie.
  for (int p = 0; p <= 12; ++p) {
    SCOPED_TRACE(p);
    std::vector<double> values;
    for (int m = 1; m < 4000; m += 2) {
      const double tie = std::ldexp(static_cast<double>(m), -(p + 1));
      values.push_back(tie);
      values.push_back(-tie);
      values.push_back(std::nextafter(tie, 0.0));
      values.push_back(std::nextafter(tie, 1e300));
    }
    expectAllSameAsPrintf(values, {p});
  }
}

TEST(DxfNumberFormat, DecimalHalvesRoundAsTheirBinaryValue) {
  // "0.00155" is no tie in binary: the double lies a little above or below
  // the half, and its product with 10^p may round to the half itself. The
  // digits must follow the binary value, as printf's do.
  for (int p = 0; p <= 6; ++p) {
    SCOPED_TRACE(p);
    std::vector<double> values;
    const long decimals = std::min(20000L, static_cast<long>(std::pow(10, p)));
    for (long k = 0; k < decimals; ++k) {
      std::string digits = std::to_string(k);
      digits.insert(0, static_cast<std::size_t>(p) - std::min<std::size_t>(p, digits.size()), '0');
      if (p == 0) digits.clear();
      for (const char* whole : {"0.", "7.", "-123456."}) {
        values.push_back(std::strtod((whole + digits + "5").c_str(), nullptr));
      }
    }
    expectAllSameAsPrintf(values, {p});
  }
}

TEST(DxfNumberFormat, MatchesPrintfOnRandomValues) {
  std::mt19937_64 rng(20240607);
  std::vector<double> coordinates;  // scanner-like ranges
  std::uniform_real_distribution<double> near(-1000.0, 1000.0);
  std::uniform_real_distribution<double> far(-1e7, 1e7);
  for (int i = 0; i < 20000; ++i) {
    coordinates.push_back(near(rng));
    coordinates.push_back(far(rng));
  }
  expectAllSameAsPrintf(coordinates, {0, 1, 2, 3, 4, 6, 9, 19});

  std::vector<double> anyBits;  // every exponent, subnormals, NaNs
  for (int i = 0; i < 3000; ++i) anyBits.push_back(std::bit_cast<double>(rng()));
  expectAllSameAsPrintf(anyBits, {0, 4, 17, 20});
}

TEST(DxfNumberFormat, HandlesAnyPrecision) {
  const std::vector<double> values = {0.1, -2.5, 1e300, std::numeric_limits<double>::denorm_min()};
  // Negative means 6 in printf; past 1074 decimals every digit is a zero.
  expectAllSameAsPrintf(values, {-1, -20, 40, 400, 1074, 1100, 1500});
}

TEST(DxfNumberFormat, FastPathDeclinesWhatItCannotWrite) {
  struct Case {
    double value;
    int precision;
  } cases[] = {
      {std::numeric_limits<double>::infinity(), 4},
      {std::numeric_limits<double>::quiet_NaN(), 4},
      {1e20, 0},  // 2^64 or more after scaling
      {1e16, 4},
      {1.0, 20},
      {1.0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " at " << c.precision);
    char buf[kMaxFastLength];
    EXPECT_EQ(formatFixedFast(buf, c.value, c.precision), nullptr);
  }
}

TEST(DxfOneLine, TurnsLineBreaksIntoSpaces) {
  struct Case {
    std::string input;
    std::string expected;
  } cases[] = {
      {"", ""},           {"Scan 1", "Scan 1"}, {"a\nb", "a b"},
      {"a\r\nb", "a  b"}, {"\r", " "},          {std::string("ab\0cd", 5), "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(oneLine(c.input), c.expected);
  }
}

TEST(DxfText, EscapesEachCharacterBeyondAscii) {
  struct Case {
    std::string input;
    std::string expected;
    bool wellFormed;
  } cases[] = {
      {"", "", true},
      {"Scan 1\\x", "Scan 1\\x", true},  // ASCII, backslash included, as it is
      {"\x7F", "\x7F", true},
      {"\xC2\x80", "\\U+0080", true},                  // first two-byte character
      {"M\xC3\xBChle", "M\\U+00FChle", true},          // ü
      {"\xDF\xBF", "\\U+07FF", true},                  // last two-byte character
      {"\xE0\xA0\x80", "\\U+0800", true},              // first three-byte character
      {"\xE2\x82\xAC 5", "\\U+20AC 5", true},          // €
      {"\xEF\xBF\xBF", "\\U+FFFF", true},              // last of the 16-bit range
      {"\xF0\x90\x80\x80", "\\U+D800\\U+DC00", true},  // first beyond it: its UTF-16 pair
      {"\xF0\x9F\x93\x8D", "\\U+D83D\\U+DCCD", true},  // a pin
      {"\xF4\x8F\xBF\xBF", "\\U+DBFF\\U+DFFF", true},  // the last code point
      {"a\r\n\xC3\xBC", "a  \\U+00FC", true},          // made one line first
      {"a\xFF"
       "b",
       "a\\U+FFFDb", false},                                // a byte that starts nothing
      {"\xC0\xAF", "\\U+FFFD\\U+FFFD", false},              // overlong "/"
      {"\xED\xA0\xBD", "\\U+FFFD\\U+FFFD\\U+FFFD", false},  // an encoded surrogate half
      {"\xF4\x90\x80\x80", "\\U+FFFD\\U+FFFD\\U+FFFD\\U+FFFD", false},  // beyond U+10FFFF
      {"\xC3", "\\U+FFFD", false},                                      // cut short at the end
      {"\xE2\x82x", "\\U+FFFD\\U+FFFDx", false},                        // cut short before ASCII
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    bool wellFormed = !c.wellFormed;
    EXPECT_EQ(dxfText(c.input, &wellFormed), c.expected);
    EXPECT_EQ(wellFormed, c.wellFormed);
    EXPECT_EQ(DXFEscapeText(c.input), c.expected);
  }
}

TEST(DxfSink, KeepsOrderAcrossBlocksOfAnySize) {
  dxftest::TempDir dir;
  const auto path = dir.file("sink.txt");
  std::FILE* f = std::fopen(path.string().c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::string expected;
  {
    Sink out(f);
    const std::string big(300000, 'x');  // more than the sink's buffer
    for (int i = 0; i < 50000; ++i) {
      out.put("ab\n");
      out.putInt(-i);
      out.putFixed(i * 0.25, 2);
      expected += "ab\n" + std::to_string(-i) + printfFixed(i * 0.25, 2);
      if (i % 10000 == 0) {
        out.put(big);
        out.putFixed(1e300, 3);
        expected += big + printfFixed(1e300, 3);
      }
    }
  }
  std::fclose(f);
  EXPECT_EQ(dxftest::readFile(path), expected);
}

TEST(DxfSink, CoordinatesMatchPrintfWhateverTheValues) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> values = {
      1.5, -0.0, 0.125, 1e300, -inf, std::numeric_limits<double>::quiet_NaN(), 12345.678901, 1e19};
  dxftest::TempDir dir;
  const auto path = dir.file("xyz.txt");
  std::FILE* f = std::fopen(path.string().c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::string expected;
  {
    Sink out(f);
    for (int p : {-3, 0, 1, 2, 3, 4, 5, 6, 7, 19, 25}) {
      for (std::size_t i = 0; i + 2 < values.size(); ++i) {
        const double x = values[i], y = values[i + 1], z = values[i + 2];
        out.putCoordinates(x, y, z, p);
        expected += "10\n" + printfFixed(x, p) + "\n20\n" + printfFixed(y, p) + "\n30\n" +
                    printfFixed(z, p) + "\n";
      }
    }
  }
  std::fclose(f);
  EXPECT_EQ(dxftest::readFile(path), expected);
}

TEST(DxfSink, RemembersBytesThatDidNotReachTheStream) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  std::FILE* f = std::fopen("/dev/full", "wb");
  ASSERT_NE(f, nullptr);
  std::setvbuf(f, nullptr, _IONBF, 0);  // each block reaches the device at once
  Sink out(f);
  out.put("small");
  EXPECT_FALSE(out.failed());  // still in the buffer
  out.drain();
  EXPECT_TRUE(out.failed());
  std::fclose(f);
}

}  // namespace
}  // namespace peltools::dxf
