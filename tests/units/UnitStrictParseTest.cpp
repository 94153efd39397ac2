// Strict reading of typed lengths: the whole text is one length in the
// unit's forms, or it is refused with what is left over; and the metric
// multiples a host creates.
#include <gtest/gtest.h>
#include <peltools/Units.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "units/UnitKinds.h"

using unitstest::HostLocale;
using unitstest::makeUnit;

namespace {

struct StrictCase {
  const char* kind;
  const char* text;
  bool ok;
  double meters;         // when ok
  const char* leftOver;  // when not ok
};

void expectStrict(const StrictCase& c) {
  SCOPED_TRACE(std::string(c.kind) + " '" + c.text + "'");
  const auto unit = makeUnit(c.kind);
  double meters = 99;
  std::string left = "old";
  EXPECT_EQ(unit->toMeterStrict(c.text, meters, &left), c.ok);
  if (c.ok) {
    EXPECT_NEAR(meters, c.meters, 1e-12 * std::max(1.0, std::fabs(c.meters)));
    EXPECT_EQ(left, "");
  } else {
    EXPECT_EQ(meters, 0.0);
    EXPECT_EQ(left, c.leftOver);
  }
  double again = 99;
  EXPECT_EQ(unit->toMeterStrict(c.text, again), c.ok);  // no left-over asked for
}

TEST(StrictLength, MetricUnitsReadANumberAndAMetricSuffix) {
  const StrictCase cases[] = {
      {"meter", "12.5", true, 12.5, ""},
      {"meter", "  12.5 m\t", true, 12.5, ""},
      {"meter", "1500mm", true, 1.5, ""},
      {"meter", "150 CM", true, 1.5, ""},
      {"meter", "1.5km", true, 1500, ""},
      {"meter", "-2e3", true, -2000, ""},
      {"meter", "+.5", true, 0.5, ""},
      {"meter", "- 5 m", true, -5, ""},
      {"millimeter", "1500", true, 1.5, ""},
      {"millimeter", "2 m", true, 2, ""},
      {"centimeter", "45.72", true, 0.4572, ""},
      {"kilometer", "250 m", true, 250, ""},
      {"kilometer", "0.25", true, 250, ""},
      // Refused, with what is left over.
      {"meter", "3,5 m", false, 0, ",5 m"},
      {"meter", "1.2.3", false, 0, ".3"},
      {"meter", "abc", false, 0, "abc"},
      {"meter", "", false, 0, ""},
      {"meter", "   ", false, 0, ""},
      {"meter", "5 parsec", false, 0, "parsec"},
      {"meter", "5 min", false, 0, "in"},
      {"meter", "5ft", false, 0, "ft"},
      {"meter", "5' 6''", false, 0, "' 6''"},
      {"meter", "inf", false, 0, "inf"},
      {"meter", "nan", false, 0, "nan"},
      {"meter", "0x1A", false, 0, "x1A"},
      {"meter", "--5", false, 0, "-5"},
      {"meter", "1e999", false, 0, "1e999"},  // beyond what a double holds
      {"meter", "5 1/2", false, 0, "1/2"},
  };
  for (const StrictCase& c : cases) expectStrict(c);
}

TEST(StrictLength, FeetReadANumberAndAFootMark) {
  const StrictCase cases[] = {
      {"foot", "12", true, 12 * 0.3048, ""},
      {"foot", "12 ft", true, 12 * 0.3048, ""},
      {"foot", "12'", true, 12 * 0.3048, ""},
      {"foot", "-1.5FT", true, -1.5 * 0.3048, ""},
      {"surveyfoot", "3937 ft", true, 1200, ""},
      {"foot", "12ft 6in", false, 0, "6in"},
      {"foot", "12' 6", false, 0, "6"},
      {"foot", "6''", false, 0, "''"},
      {"foot", "5 1/2", false, 0, "1/2"},
      {"foot", "5 m", false, 0, "m"},
      {"foot", "1'2", false, 0, "2"},  // the forgiving reader makes 12 ft of it
  };
  for (const StrictCase& c : cases) expectStrict(c);
}

TEST(StrictLength, InchesReadNumbersAndFractions) {
  const StrictCase cases[] = {
      {"inch", "5", true, 0.127, ""},
      {"inch", "5 1/2 in", true, 0.1397, ""},
      {"inch", "5 1/2\"", true, 0.1397, ""},
      {"inch", "1/2''", true, 0.0127, ""},
      {"inch", "5 1 / 2", true, 0.1397, ""},
      // As the fraction writer writes -4.5 in: the fraction adds to -5.
      {"inch", "-5 1/2", true, -4.5 * 0.0254, ""},
      {"inch", "-1/2", true, -0.0127, ""},
      {"inch", "-5.5", true, -0.1397, ""},
      {"inchfraction", "18 in", true, 0.4572, ""},
      {"inch", "5 1/0", false, 0, "/0"},
      {"inch", "1/0", false, 0, "/0"},
      {"inch", "5 3", false, 0, "3"},
      {"inch", "5 1/2 ft", false, 0, "ft"},
      {"inch", "1/2/3", false, 0, "/3"},
      {"inch", "5 inch", false, 0, "ch"},
  };
  for (const StrictCase& c : cases) expectStrict(c);
}

TEST(StrictLength, FeetAndInchesReadEveryWrittenForm) {
  const double ft = 0.3048;
  const double in = 0.0254;
  const StrictCase cases[] = {
      {"footinch", "5' 6''", true, 5 * ft + 6 * in, ""},
      {"footinch", "5'6\"", true, 5 * ft + 6 * in, ""},
      {"footinch", "5'-6''", true, 5 * ft + 6 * in, ""},
      {"footinch", "5ft 6in", true, 5 * ft + 6 * in, ""},
      {"footinch", "12ft 6in", true, 12 * ft + 6 * in, ""},
      {"footinch", "5' 6 1/2''", true, 5 * ft + 6.5 * in, ""},
      {"footinch", "5 6", true, 5 * ft + 6 * in, ""},
      {"footinch", "5 6 1/2", true, 5 * ft + 6.5 * in, ""},
      {"footinch", "5'", true, 5 * ft, ""},
      {"footinch", "5", true, 5 * ft, ""},
      {"footinch", "6''", true, 6 * in, ""},
      {"footinch", "6 1/2 in", true, 6.5 * in, ""},
      {"footinch", "-5' 6''", true, -(5 * ft + 6 * in), ""},
      {"footinch", "-0' 6.0000''", true, -6 * in, ""},
      {"footinch", "10' 0.0000''", true, 10 * ft, ""},
      {"footinch", "5.5' 6.25''", true, 5.5 * ft + 6.25 * in, ""},
      {"surveyfootinch", "3937' 0''", true, 1200, ""},
      {"surveyfootinch", "0' 6''", true, 6 * in, ""},  // inches are 0.0254 m each
      {"footfraction", "1 6 1/2", true, ft + 6.5 * in, ""},
      {"footinch", "5' 1/0''", false, 0, "/0''"},
      {"footinch", "5' 6'' 7", false, 0, "7"},
      {"footinch", "5 m", false, 0, "m"},
      {"footinch", "abc", false, 0, "abc"},
      {"footinch", "5' x", false, 0, "x"},
  };
  for (const StrictCase& c : cases) expectStrict(c);
}

TEST(StrictLength, WhatTheUnitsWriteReadsBackStrictly) {
  const double lengths[] = {0.0, 0.4572, -0.1524, 1.234567, 3.048, 1200.0, -98.76};
  for (const char* kind : unitstest::kAllKinds) {
    for (double m : lengths) {
      SCOPED_TRACE(std::string(kind) + " " + std::to_string(m));
      const auto unit = makeUnit(kind);
      const std::string text = unit->fromMeterToString(m, true);
      double back = 0;
      std::string left;
      ASSERT_TRUE(unit->toMeterStrict(text, back, &left)) << text << " left " << left;
      // Within half the last digit shown, or the nearest 32nd of an inch.
      const double digit = unit->toMeter(0.5 * std::pow(10.0, -unit->precision()));
      EXPECT_NEAR(back, m, std::max(std::fabs(digit), 0.0254 / 64) * 1.0001) << text;
    }
  }
}

TEST(StrictLength, TheDecimalPointIsAlwaysAFullStop) {
  HostLocale host("de_DE.UTF-8");
  if (!host.ok()) GTEST_SKIP() << "locale de_DE.UTF-8 missing";
  PelUnitMeter meter;
  double m = 0;
  std::string left;
  EXPECT_TRUE(meter.toMeterStrict("1.5", m, &left));
  EXPECT_EQ(m, 1.5);
  EXPECT_FALSE(meter.toMeterStrict("1,5", m, &left));
  EXPECT_EQ(left, ",5");
}

TEST(StrictLength, TheRegistryReadsInItsCurrentUnit) {
  PelUnits registry;
  double m = 0;
  EXPECT_TRUE(registry.toMeterStrict("2 m", m));  // the fallback metre
  EXPECT_EQ(m, 2);
  registry.Init("Feet and Inches");
  EXPECT_TRUE(registry.toMeterStrict("1' 6''", m));
  EXPECT_NEAR(m, 0.4572, 1e-15);
  std::string left;
  EXPECT_FALSE(registry.toMeterStrict("1,5", m, &left));
  EXPECT_EQ(left, ",5");
}

TEST(MetricMultiples, AnswerTheirConstantsAndConvert) {
  struct {
    const char* kind;
    const char* name;
    const char* unit;
    const wchar_t* unitW;
    const char* key;
    double perMetre;
    const char* text;  // of 1.2345 m with unit
  } cases[] = {
      {"millimeter", "Millimetre", "mm", L"mm", "DigMillimeter", 1000, "1234.5000 mm"},
      {"centimeter", "Centimetre", "cm", L"cm", "DigCentimeter", 100, "123.4500 cm"},
      {"kilometer", "Kilometre", "km", L"km", "DigKilometer", 0.001, "0.0012 km"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const auto unit = makeUnit(c.kind);
    EXPECT_STREQ(unit->Name(), c.name);
    EXPECT_STREQ(unit->Unit(), c.unit);
    EXPECT_STREQ(unit->UnitW(), c.unitW);
    EXPECT_STREQ(unit->UnitSmall(), "mm");
    EXPECT_STREQ(unit->digitsKey(), c.key);
    EXPECT_EQ(unit->getFormat(), PelUnit::eDecimal);
    EXPECT_EQ(unit->precision(), 4);
    EXPECT_STREQ(unit->fromMeterToString(1.2345, true), c.text);
    EXPECT_STREQ(unit->fromMeterToStringSmall(1.2345, true), "1234.5000 mm");
    EXPECT_NEAR(unit->fromMeter(2.0), 2.0 * c.perMetre, 1e-15);
    EXPECT_NEAR(unit->toMeter(unit->fromMeter(2.0)), 2.0, 1e-15);
    EXPECT_NEAR(unit->toMeter(std::string("3 ") + c.unit), 3.0 / c.perMetre, 1e-15);
    EXPECT_NEAR(unit->smallToMeter(std::string("1500")), 1.5, 1e-15);
  }
  // Whole numbers of the smaller units are exact metres.
  PelUnitMillimeter mm;
  EXPECT_EQ(mm.toMeter(1500.0), 1.5);
  PelUnitCentimeter cm;
  EXPECT_EQ(cm.toMeter(150.0), 1.5);
}

}  // namespace
