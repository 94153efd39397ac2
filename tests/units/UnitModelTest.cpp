// Constants, conversions and copying of the unit classes.
#include <gtest/gtest.h>
#include <peltools/Units.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "units/UnitKinds.h"

using unitstest::makeUnit;

namespace {

// Pins down what each unit class answers, how it converts and what a copy takes along. The table
// tests build their objects with makeUnit and call them through PelUnit, so they also check that
// the derived class answers. The conversion test creates the classes directly and compares doubles
// with ==, which makes the order of multiplication and division part of the contract. The copy
// test relies on precision, text buffer and fraction text being held by each object, and changes
// one object to see that the other stays as it was.
TEST(UnitConstants, EveryClassAnswersItsConstants) {
  struct Case {
    const char* kind;
    const char* name;
    const char* unit;
    const wchar_t* unitW;
    const char* unitSmall;
    const wchar_t* unitSmallW;
    const char* digitsKey;
    int precision;
    int precisionSmall;
    PelUnit::eFormat format;
    const char* validator;
  } cases[] = {
      {"meter", "Meter", "m", L"m", "mm", L"mm", "DigMeter", 4, 1, PelUnit::eDecimal, ""},
      {"inch", "Inch", "in", L"in", "in", L"in", "DigInch", 2, 3, PelUnit::eDecimal, ""},
      {"inchfraction", "Inch fraction", "in", L"in", "in", L"in", "DigInchFraction", 2, 3,
       PelUnit::eInchFraction, " "},
      {"foot", "Feet", "ft", L"ft", "in", L"in", "DigFoot", 4, 3, PelUnit::eDecimal, ""},
      {"footinch", "Feet and Inches", "ft", L"ft", "in", L"in", "DigFootInch", 4, 3,
       PelUnit::eFeetInch, ""},
      {"footfraction", "Feet and Inches fraction", "ft", L"ft", "in", L"in", "DigFootFraction", 4,
       4, PelUnit::eFeetInch, ""},
      {"surveyfoot", "USSurveyFeet", "ft", L"ft", "in", L"in", "DigSurveyFoot", 4, 3,
       PelUnit::eDecimal, ""},
      {"surveyfootinch", "USSurveyFeet and Inch", "ft", L"ft", "in", L"in", "DigSurveyFootInch", 4,
       3, PelUnit::eFeetInch, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const auto unit = makeUnit(c.kind);
    EXPECT_STREQ(unit->Name(), c.name);
    EXPECT_STREQ(unit->Unit(), c.unit);
    EXPECT_STREQ(unit->UnitW(), c.unitW);
    EXPECT_STREQ(unit->UnitSmall(), c.unitSmall);
    EXPECT_STREQ(unit->UnitSmallW(), c.unitSmallW);
    EXPECT_STREQ(unit->digitsKey(), c.digitsKey);
    EXPECT_EQ(unit->precision(), c.precision);
    EXPECT_EQ(unit->precisionSmall(), c.precisionSmall);
    EXPECT_EQ(unit->getFormat(), c.format);
    EXPECT_STREQ(unit->getValidatorRegEx(), c.validator);
  }
  // The numeric values are fixed too, so reordering the enumerators fails here even though the
  // table above would still pass.
  EXPECT_EQ(PelUnit::eDecimal, 0);
  EXPECT_EQ(PelUnit::eFeetInch, 1);
  EXPECT_EQ(PelUnit::eInchFraction, 2);
}

// The foot fraction class returns the main precision for its small form as well, so 7 gives 7 and
// -3 gives -3. The other classes keep their fixed 1 or 3. Negative values are stored as they are.
TEST(UnitPrecision, SetPrecisionIsStoredUncheckedAndOnlyFootFractionSmallFollows) {
  struct Case {
    const char* kind;
    int set;
    int expectedSmall;
  } cases[] = {
      {"meter", 7, 1},          {"inch", 7, 3},       {"inchfraction", 7, 3},
      {"foot", 7, 3},           {"footinch", 7, 3},   {"footfraction", 7, 7},
      {"footfraction", -3, -3}, {"surveyfoot", 7, 3}, {"surveyfootinch", 7, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const auto unit = makeUnit(c.kind);
    unit->setPrecision(c.set);
    EXPECT_EQ(unit->precision(), c.set);
    EXPECT_EQ(unit->precisionSmall(), c.expectedSmall);
  }
}

// Another grouping of the same factors can change the last bit. The survey foot multiplies by 3937
// before it divides by 1200, which keeps 1200 m at exactly 3937 ft.
TEST(UnitConversion, FactorsAreTheStoredConstantsInTheirOrder) {
  PelUnitMeter meter;
  PelUnitInch inch;
  PelUnitInchFraction inchFraction;
  PelUnitFoot foot;
  PelUnitFootInch footInch;
  PelUnitFootFraction footFraction;
  PelUnitUSSurveyFoot survey;
  PelUnitUSSurveyFootInch surveyInch;

  // The documented results of the exact factors.
  EXPECT_EQ(foot.toMeter(1.0), 0.3048);
  // The stored factor is rounded, so a foot doesn't survive the way back exactly. The formatting
  // of feet and inches depends on this value: it is why 0.3048 m shows 0 whole feet.
  EXPECT_EQ(foot.fromMeter(0.3048), 0.9999999999999999);
  EXPECT_NE(foot.fromMeter(0.3048), 1.0);
  EXPECT_EQ(inch.fromMeter(0.0254), 1.0);
  for (const PelUnit* u :
       {static_cast<const PelUnit*>(&survey), static_cast<const PelUnit*>(&surveyInch)}) {
    SCOPED_TRACE(u->Name());
    EXPECT_EQ(u->fromMeter(1200.0), 3937.0);
    EXPECT_EQ(u->toMeter(3937.0), 1200.0);
    EXPECT_EQ(u->smallFromMeter(1200.0), 47244.0);
    EXPECT_EQ(u->smallToMeter(47244.0), 1200.0);
  }

  const double lengths[] = {-1234.5678, -0.3, 0.0, 1e-9, 0.0254, 0.1, 0.3048, 1.0, 7.77, 1e6};
  for (double m : lengths) {
    SCOPED_TRACE(m);
    EXPECT_EQ(meter.fromMeter(m), m);
    EXPECT_EQ(meter.toMeter(m), m);
    EXPECT_EQ(meter.smallFromMeter(m), m * 1000);
    EXPECT_EQ(meter.smallToMeter(m), m / 1000);
    // The casts give the braced list one element type, which the loop needs to deduce it.
    for (const PelUnitInch* u : {&inch, static_cast<PelUnitInch*>(&inchFraction)}) {
      EXPECT_EQ(u->fromMeter(m), m * 39.37007874015748);
      EXPECT_EQ(u->toMeter(m), m * 0.0254);
      EXPECT_EQ(u->smallFromMeter(m), m * 39.37007874015748);
      EXPECT_EQ(u->smallToMeter(m), m * 0.0254);
    }
    for (const PelUnitFoot* u :
         {&foot, static_cast<PelUnitFoot*>(&footInch), static_cast<PelUnitFoot*>(&footFraction)}) {
      EXPECT_EQ(u->fromMeter(m), m * 3.280839895013123);
      EXPECT_EQ(u->toMeter(m), m * 0.3048);
      // This is evaluated from left to right, so the metres are turned into feet before the 12 is
      // applied. The way back divides by 12 first.
      EXPECT_EQ(u->smallFromMeter(m), m * 3.280839895013123 * 12);
      EXPECT_EQ(u->smallToMeter(m), (m / 12) * 0.3048);
    }
    // The survey classes derive from PelUnitFoot, so these calls would show the factor
    // 3.280839895013123 if an override were missing.
    for (const PelUnitFoot* u :
         {static_cast<const PelUnitFoot*>(&survey), static_cast<const PelUnitFoot*>(&surveyInch)}) {
      EXPECT_EQ(u->fromMeter(m), (m * 3937) / 1200);
      EXPECT_EQ(u->toMeter(m), (m * 1200) / 3937);
      EXPECT_EQ(u->smallFromMeter(m), ((m * 3937) / 1200) * 12);
      EXPECT_EQ(u->smallToMeter(m), ((m / 12) * 1200) / 3937);
    }
  }
}

// The feet and the survey feet differ by about two parts in a million: 1200 m is 47244 survey
// inches exactly, but slightly more in ordinary inches. A base class that used one fixed factor
// would therefore be noticed.
TEST(UnitConversion, SmallUnitsUseTheClassOwnFactorThroughTheBaseClass) {
  struct Case {
    const char* kind;
    double small;  // smallFromMeter(1200) through a PelUnit reference
  } cases[] = {
      {"meter", 1200000.0},
      {"inch", 1200.0 * 39.37007874015748},
      {"foot", 1200.0 * 3.280839895013123 * 12},
      {"footinch", 1200.0 * 3.280839895013123 * 12},
      {"surveyfoot", 47244.0},
      {"surveyfootinch", 47244.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const auto unit = makeUnit(c.kind);
    const PelUnit& base = *unit;
    EXPECT_EQ(base.smallFromMeter(1200.0), c.small);
    // The two factors are rounded separately, so the way back may miss 1200 by a few last bits.
    // EXPECT_DOUBLE_EQ allows for that.
    EXPECT_DOUBLE_EQ(base.smallToMeter(c.small), 1200.0);
  }
}

// Shows the text buffer that a copy carries over.
class FootInchBuffer : public PelUnitFootInch {
 public:
  // Copying the base part is the whole point: the buffer is read before this object has formatted
  // anything, so its text can only come from the source.
  explicit FootInchBuffer(const PelUnitFootInch& unit) : PelUnitFootInch(unit) {}
  const char* buffer() const { return textBuffer; }
};

TEST(UnitCopy, CopiesCarryTheWholeState) {
  PelUnitFootInch original;
  original.setPrecision(2);
  // Kept as a string of its own, because later calls on the same object write over the buffer.
  // With precision 2, the 7.68504 inches round to 7.69.
  const std::string text = original.fromMeterToString(0.5, true);
  EXPECT_EQ(text, "1' 7.69''");

  FootInchBuffer copied(original);
  EXPECT_EQ(std::string(copied.buffer()), text);
  EXPECT_EQ(copied.precision(), 2);

  PelUnitFootInch copy(original);
  EXPECT_EQ(copy.precision(), 2);
  EXPECT_STREQ(copy.digitsKey(), "DigFootInch");
  // The copy's formatting writes into its own buffer.
  EXPECT_EQ(std::string(copy.fromMeterToString(0.5, true)), text);
  // A different length gives the copy a text of its own: 3.28084 ft is 3 feet and 0.28084 * 12 =
  // 3.37 inches.
  EXPECT_STREQ(copy.fromMeterToString(1.0, true), "3' 3.37''");
  EXPECT_EQ(std::string(original.fromMeterToString(0.5, true)), text);

  // Assignment is checked apart from copy construction, since a class can define the two
  // differently.
  PelUnitFootInch assigned;
  assigned = original;
  EXPECT_EQ(assigned.precision(), 2);

  PelUnitInchFraction fraction;
  fraction.calchFraction(12.7);
  PelUnitInchFraction fractionCopy(fraction);
  EXPECT_EQ(fractionCopy.fractionText, "12 11/16");
  PelUnitInchFraction fractionAssigned;
  fractionAssigned = fraction;
  EXPECT_EQ(fractionAssigned.fractionText, "12 11/16");
  fractionAssigned.calchFraction(0.75);
  EXPECT_EQ(fractionAssigned.fractionText, "0 3/4");
  // Read after the assigned object has changed to 0 3/4, so storage shared between the two would
  // show up here.
  EXPECT_EQ(fraction.fractionText, "12 11/16");
}

}  // namespace
