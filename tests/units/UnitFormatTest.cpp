// Formatting lengths: the layouts of every unit, printf's "%.*f" digits with
// "." whatever the locale, the inch fractions and the cut at the buffer end.
#include <gtest/gtest.h>
#include <peltools/Units.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "support/Portable.h"
#include "units/UnitKinds.h"

using unitstest::HostLocale;
using unitstest::makeUnit;

namespace {

struct FormatCase {
  const char* kind;
  double meters;
  bool withUnit;
  bool small;
  const char* expected;
};

std::string printfFixed(double v, int precision, const char* suffix = "") {
  if (const char* special = peltools::test::nonFiniteText(v)) return std::string(special) + suffix;
  std::string text(4096, '\0');
  const int n = std::snprintf(text.data(), text.size(), "%.*f%s", precision, v, suffix);
  text.resize(static_cast<std::size_t>(n));
  return text;
}

void expectFormats(const FormatCase& c, int precision = -100) {
  SCOPED_TRACE(std::string(c.kind) + (c.small ? " small " : " ") + std::to_string(c.meters) +
               (c.withUnit ? " with unit" : ""));
  const auto unit = makeUnit(c.kind);
  if (precision != -100) unit->setPrecision(precision);
  const char* text = c.small ? unit->fromMeterToStringSmall(c.meters, c.withUnit)
                             : unit->fromMeterToString(c.meters, c.withUnit);
  EXPECT_STREQ(text, c.expected);
}

TEST(FormatLength, DecimalLayouts) {
  const FormatCase cases[] = {
      {"meter", 1.234567, true, false, "1.2346 m"},
      {"meter", 1.234567, false, false, "1.2346"},
      {"meter", -1.234567, true, false, "-1.2346 m"},
      {"meter", 0.0, true, false, "0.0000 m"},
      {"meter", -0.00001, false, false, "-0.0000"},     // printf keeps the sign
      {"meter", 1.234567, true, true, "1234.5670 mm"},  // main precision, not 1
      {"meter", 1.234567, false, true, "1234.5670"},
      {"foot", 1.0, true, false, "3.2808 ft"},
      {"foot", 1.0, false, false, "3.2808"},
      {"foot", 1.0, true, true, "39.370 in"},
      {"foot", -1.0, false, true, "-39.370"},
      {"inch", 0.127, true, false, "5.00 in"},
      {"inch", 0.127, false, true, "5.000"},
      {"inch", 0.127, true, true, "5.000 in"},
      {"surveyfoot", 1200.0, true, false, "3937.0000 ft"},
      {"surveyfoot", 1200.0, true, true, "47244.000 in"},
      {"footinch", 1.0, true, true, "39.370 in"},
      {"surveyfootinch", 1200.0, false, true, "47244.000"},
  };
  for (const FormatCase& c : cases) expectFormats(c);
}

TEST(FormatLength, PrecisionIsPassedToPrintfUnchecked) {
  expectFormats({"meter", 1.234567, true, false, "1 m"}, 0);
  expectFormats({"meter", 1.5, false, false, "2"}, 0);  // round half to even
  expectFormats({"meter", 2.5, false, false, "2"}, 0);
  expectFormats({"meter", 1.234567, true, false, "1.234567 m"}, -1);  // as if none: 6
  expectFormats({"meter", 1.234567, true, true, "1234.567000 mm"}, -5);
  expectFormats({"inch", 0.127, false, false, "5.00000000"}, 8);
  expectFormats({"footinch", 0.4572, false, false, "1' 6.000000''"}, -1);
}

TEST(FormatLength, FeetAndInches) {
  const FormatCase cases[] = {
      {"footinch", 0.4572, false, false, "1' 6.0000''"},
      {"footinch", 0.5, true, false, "1' 7.6850''"},
      {"footinch", -0.4572, true, false, "-1' 6.0000''"},
      // Inches that round to 12 are one more foot: 0.9999999999999999 ft,
      // 1.9999999999999998 ft and 9.999999999999998 ft.
      {"footinch", 0.3048, false, false, "1' 0.0000''"},
      {"footinch", 0.6096, false, false, "2' 0.0000''"},
      {"footinch", 0.0, false, false, "0' 0.0000''"},
      {"footinch", 3.048, true, false, "10' 0.0000''"},
      {"footinch", 3.048 + 0.0254 * 11.99994, true, false, "10' 11.9999''"},
      {"footinch", 3.048 + 0.0254 * 11.99996, true, false, "11' 0.0000''"},
      {"footinch", -0.3048 - 0.0254 * 11.99996, true, false, "-2' 0.0000''"},
      // Between -1 ft and 0 the sign stands before the 0 whole feet.
      {"footinch", -0.1524, false, false, "-0' 6.0000''"},
      {"footinch", -0.0254, true, false, "-0' 1.0000''"},
      {"footinch", -0.3048, true, false, "-1' 0.0000''"},
      {"footinch", -0.3556, true, false, "-1' 2.0000''"},
      {"surveyfootinch", 1200.0, false, false, "3937' 0.0000''"},
      {"surveyfootinch", -1200.0 / 3937.0 / 2.0, false, false, "-0' 6.0000''"},
  };
  for (const FormatCase& c : cases) expectFormats(c);
}

TEST(FormatLength, FeetAndFractionalInches) {
  const FormatCase cases[] = {
      {"footfraction", 0.4572, true, false, "1 6"},
      {"footfraction", 0.4699, true, false, "1 6 1/2"},
      {"footfraction", 0.4699, false, true, "1 6 1/2"},  // small is the same layout
      {"footfraction", 0.3048, false, false, "1 0"},     // 12 inches are one more foot
      {"footfraction", 3.048, false, false, "10 0"},
      {"footfraction", 0.3048 - 0.0254 / 100, false, false, "1 0"},  // within 1/64 in
      {"footfraction", 0.3048 - 0.0254 / 32, false, false, "0 11 31/32"},
      {"footfraction", -0.4699, false, false, "-1 6 1/2"},
      // Between -1 ft and 0 the sign stands before the 0 whole feet.
      {"footfraction", -0.1524, false, false, "-0 6"},
      {"footfraction", -0.1651, true, true, "-0 6 1/2"},
      {"footfraction", -0.3048, true, false, "-1 0"},
      {"footfraction", 0.0079375, false, false, "0 0 5/16"},
  };
  for (const FormatCase& c : cases) expectFormats(c);
}

TEST(FormatLength, InchFraction) {
  const FormatCase cases[] = {
      {"inchfraction", 0.1397, true, false, "5 1/2 in"},
      {"inchfraction", 0.1397, false, false, "5 1/2"},
      {"inchfraction", 0.127, true, false, "5 in"},
      {"inchfraction", 0.1397, true, true, "5 1/2 in"},
      {"inchfraction", -0.0381, true, false, "-2 1/2 in"},  // floor plus fraction
      {"inchfraction", 0.0, false, false, "0"},
  };
  for (const FormatCase& c : cases) expectFormats(c);
}

TEST(CalchFraction, NearestBinaryFractionAboveTheFloor) {
  struct Case {
    double x;
    const char* text;
  } cases[] = {
      {5.01, "5"},
      {5.99, "6"},
      {0.3, "0 5/16"},
      {0.75, "0 3/4"},
      {0.015625, "0 1/32"},   // exactly the tolerance: a fraction
      {0.0156, "0"},          // just below it: none
      {0.984375, "0 31/32"},  // exactly the tolerance below 1
      {0.9844, "1"},
      {2.9921875, "3"},
      {12.7, "12 11/16"},
      {-1.5, "-2 1/2"},
      {-0.25, "-1 3/4"},
      {0.5, "0 1/2"},
      {0.046875, "0 1/16"},  // midway: the later
                             // candidate wins
      {0.078125, "0 1/16"},
      {0.109375, "0 1/8"},
      {0.0, "0"},
      {-3.0, "-3"},
  };
  PelUnitInchFraction unit;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    unit.calchFraction(c.x);
    EXPECT_EQ(unit.fractionText, c.text);
  }
}

TEST(CalchFraction, EveryThirtySecondIsFoundInLowestTerms) {
  PelUnitInchFraction unit;
  for (int k = 1; k < 32; ++k) {
    int num = k;
    int den = 32;
    while (num % 2 == 0) {
      num /= 2;
      den /= 2;
    }
    const std::string expected = "7 " + std::to_string(num) + "/" + std::to_string(den);
    SCOPED_TRACE(expected);
    unit.calchFraction(7.0 + k / 32.0);
    EXPECT_EQ(unit.fractionText, expected);
    unit.calchFraction(7.0 + k / 32.0 + 0.004);  // nearest still wins
    EXPECT_EQ(unit.fractionText, expected);
  }
}

// Whole inches beyond the int range, infinities and NaN: the whole number
// stops at the int range and NaN counts as 0.
TEST(CalchFraction, WholeNumbersBeyondTheIntRange) {
  // Whole inches as long as a double holds every whole number; beyond that,
  // and for values that are no number, the shortest text of the value.
  struct Case {
    double x;
    const char* text;
  } cases[] = {
      {3e9, "3000000000"},
      {-3e9 - 0.5, "-3000000001 1/2"},
      {9007199254740991.0, "9007199254740991"},
      {9007199254740992.0, "9007199254740992"},
      {1e300, "1e+300"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
  };
  PelUnitInchFraction unit;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    unit.calchFraction(c.x);
    EXPECT_EQ(unit.fractionText, c.text);
  }
}

// Lengths beyond what a layout of whole feet or inches can show, and values
// that are no number, through every unit and both text forms: the decimal
// form of the main unit with its symbol (printf's "inf", "-inf", "nan").
TEST(FormatLength, HugeAndNonFiniteLengthsInEveryUnit) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double lengths[] = {1e12, -1e12, 1e300, -1e300, inf, -inf, nan};
  for (const char* kind : unitstest::kAllKinds) {
    for (double m : lengths) {
      for (bool withUnit : {false, true}) {
        SCOPED_TRACE(std::string(kind) + " " + printfFixed(m, 1) + (withUnit ? " with unit" : ""));
        const auto unit = makeUnit(kind);
        const double value = unit->fromMeter(m);
        const std::string text = unit->fromMeterToString(m, withUnit);
        const std::string small = unit->fromMeterToStringSmall(m, withUnit);
        const std::string symbol = std::string(" ") + unit->Unit();
        const std::string decimal = printfFixed(value, unit->precision());
        const std::string kindName = kind;
        if (kindName == "footinch" || kindName == "surveyfootinch") {
          if (std::fabs(value) < 9007199254740992.0) {
            // 1e12 m: 3.3e12 whole feet are still shown with their inches.
            const double whole = std::floor(std::fabs(value));
            EXPECT_EQ(text, std::string(value < 0 ? "-" : "") + printfFixed(whole, 0) + "' " +
                                printfFixed((std::fabs(value) - whole) * 12, 4) + "''");
          } else {
            EXPECT_EQ(text, decimal + symbol);
          }
          EXPECT_EQ(small, printfFixed(unit->smallFromMeter(m), 3, withUnit ? " in" : ""));
        } else if (kindName == "footfraction") {
          if (std::fabs(value) >= 9007199254740992.0 || std::isnan(value)) {
            EXPECT_EQ(text, decimal + symbol);
          }
          EXPECT_EQ(small, text);
        } else if (kindName == "inchfraction") {
          if (std::fabs(value) >= 9007199254740992.0 || std::isnan(value)) {
            EXPECT_EQ(text, decimal + (withUnit ? symbol : ""));
          }
          EXPECT_EQ(small, text);
        } else {
          EXPECT_EQ(text, decimal + (withUnit ? symbol : ""));
        }
        EXPECT_EQ(text.find("2147483647"), std::string::npos);
        EXPECT_EQ(text.find("12.0000''"), std::string::npos);
      }
    }
  }
  // The texts say what the value is (within what a double holds of it).
  PelUnitFootInch feet;
  EXPECT_STREQ(feet.fromMeterToString(inf, false), "inf ft");
  EXPECT_STREQ(feet.fromMeterToString(-inf, false), "-inf ft");
  EXPECT_STREQ(feet.fromMeterToString(nan, false), "nan ft");
  EXPECT_STREQ(feet.fromMeterToString(1e12, false), "3280839895013' 1.4766''");
  PelUnitFootFraction fraction;
  EXPECT_STREQ(fraction.fromMeterToString(1e12, false), "3280839895013 1 15/32");
  EXPECT_STREQ(fraction.fromMeterToString(-inf, false), "-inf ft");
  PelUnitInchFraction inches;
  EXPECT_STREQ(inches.fromMeterToString(nan, true), "nan in");
  EXPECT_STREQ(inches.fromMeterToString(1e12, true), "39370078740157 1/2 in");
  PelUnitMeter meter;
  EXPECT_STREQ(meter.fromMeterToString(inf, true), "inf m");
  EXPECT_STREQ(meter.fromMeterToString(1e12, true), "1000000000000.0000 m");
}

TEST(FormatLength, DigitsAndRoundingAreExactlyPrintfs) {
  ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  std::mt19937_64 random(20240611);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-12, 12);
  PelUnitMeter meter;
  for (int i = 0; i < 3000; ++i) {
    const double v = mantissa(random) * std::pow(10.0, exponent(random));
    const int precision = i % 18;
    meter.setPrecision(precision);
    SCOPED_TRACE(printfFixed(v, 17) + " with " + std::to_string(precision));
    ASSERT_EQ(std::string(meter.fromMeterToString(v, false)), printfFixed(v, precision));
    ASSERT_EQ(std::string(meter.fromMeterToString(v, true)), printfFixed(v, precision, " m"));
  }
  const double specials[] = {0.0,
                             -0.0,
                             0.5,
                             1.5,
                             2.5,
                             0.125,
                             0.375,
                             1e300,
                             -1e308,
                             5e-324,
                             1e-5,
                             0.0005,
                             999.99995,
                             0.1 + 0.2,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(),
                             -std::numeric_limits<double>::quiet_NaN()};
  for (double v : specials) {
    for (int precision : {0, 1, 2, 3, 4, 10, 30, 400}) {
      SCOPED_TRACE(printfFixed(v, 20) + " with " + std::to_string(precision));
      meter.setPrecision(precision);
      EXPECT_EQ(std::string(meter.fromMeterToString(v, false)), printfFixed(v, precision));
    }
  }
}

TEST(FormatLength, DecimalPointIsAlwaysAFullStop) {
  HostLocale host("de_DE.UTF-8");
  if (!host.ok()) GTEST_SKIP() << "locale de_DE.UTF-8 missing";
  ASSERT_EQ(printfFixed(1.5, 1), "1,5");  // the host's printf now writes a comma

  PelUnitMeter meter;
  EXPECT_STREQ(meter.fromMeterToString(1.234567, true), "1.2346 m");
  EXPECT_STREQ(meter.fromMeterToStringSmall(1.234567, true), "1234.5670 mm");
  PelUnitFootInch feet;
  EXPECT_STREQ(feet.fromMeterToString(0.5, true), "1' 7.6850''");
  PelUnits registry;
  registry.Init("Feet");
  EXPECT_STREQ(registry.fromMeterToString(1.0, true), "3.2808 ft");
  EXPECT_STREQ(registry.fromMeterToStringSmall(1.0, true), "39.370 in");
}

TEST(FormatLength, NumericLocaleAloneChangesNothing) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  const std::string previous = old != nullptr ? old : "C";
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE.UTF-8 missing";
  PelUnitMeter meter;
  const std::string text = meter.fromMeterToString(1.234567, true);
  const double parsed = meter.toMeter(std::string("1.5"));
  std::setlocale(LC_NUMERIC, previous.c_str());
  EXPECT_EQ(text, "1.2346 m");
  EXPECT_EQ(parsed, 1.5);
}

// Texts longer than the 1023 characters of the buffer are cut there, and
// the characters kept are those printf writes.
TEST(FormatLength, LongTextsAreCutAtTheBufferEnd) {
  struct Case {
    const char* kind;
    double meters;
    int precision;
    std::string full;  // what printf writes without a limit
  } cases[] = {
      {"meter", 1.0 / 3.0, 1021, printfFixed(1.0 / 3.0, 1021, " m")},  // fits exactly
      {"meter", 1.0 / 3.0, 1022, printfFixed(1.0 / 3.0, 1022, " m")},
      {"meter", 1.0 / 3.0, 2000, printfFixed(1.0 / 3.0, 2000, " m")},
      {"meter", -1e308, 800, printfFixed(-1e308, 800, " m")},
      {"meter", 5e-324, 1500, printfFixed(5e-324, 1500, " m")},
      {"footinch", 0.5, 1200, "1' " + printfFixed((0.5 * 3.280839895013123 - 1) * 12, 1200, "''")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " with " + std::to_string(c.precision));
    const auto unit = makeUnit(c.kind);
    unit->setPrecision(c.precision);
    const std::string text = unit->fromMeterToString(c.meters, true);
    EXPECT_EQ(text, c.full.substr(0, 1023));
    // The members behind the buffer are intact.
    EXPECT_EQ(unit->precision(), c.precision);
    EXPECT_EQ(std::string(unit->digitsKey()).substr(0, 3), "Dig");
  }
}

TEST(FormatLength, HugePrecisionStillCutsAtTheBufferEnd) {
  PelUnitMeter meter;
  meter.setPrecision(std::numeric_limits<int>::max());
  const std::string text = meter.fromMeterToString(0.1, true);
  EXPECT_EQ(text, printfFixed(0.1, 1100).substr(0, 1023));
  meter.setPrecision(1300);
  const std::string small = meter.fromMeterToStringSmall(5e-324, false);
  EXPECT_EQ(small, printfFixed(5e-324 * 1000, 1300).substr(0, 1023));
}

}  // namespace
