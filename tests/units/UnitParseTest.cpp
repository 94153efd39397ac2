// Reading lengths typed by users, and round trips through the formatters.
#include <gtest/gtest.h>
#include <peltools/Units.h>

#include <cmath>
#include <string>

#include "units/UnitKinds.h"

using unitstest::HostLocale;
using unitstest::kAllKinds;
using unitstest::makeUnit;

namespace {

// Turns typed lengths into metres and compares them with tables of expected values. A table row
// picks a unit kind and its large or small reader, and expectReads asks makeUnit for a unit, runs
// the reader and compares. The last two tests start from a number instead: they format it, read
// the text back and allow for the rounding of the printed digits. printedStep works out that
// allowance from the unit's layout and precision, and surveyInchSlack adds the gap between survey
// and international inches.
constexpr double kFoot = 0.3048;
constexpr double kInch = 0.0254;

struct ParseCase {
  const char* kind;
  // True sends the text to smallToMeter, which reads millimetres for the metre and inches for the
  // other kinds; false sends it to toMeter.
  bool small;
  std::string text;
  double meters;
};

void expectReads(const ParseCase& c) {
  SCOPED_TRACE(std::string(c.kind) + (c.small ? " small [" : " [") + c.text + "]");
  const auto unit = makeUnit(c.kind);
  // Kept to show that the reader leaves the caller's string as it was.
  const std::string before = c.text;
  const double meters = c.small ? unit->smallToMeter(c.text) : unit->toMeter(c.text);
  // Allows four units in the last place, so a product such as 5.5 * kInch need not match bit for
  // bit.
  EXPECT_DOUBLE_EQ(meters, c.meters);
  EXPECT_EQ(c.text, before);
}

// The number ends at the first character that cannot continue it, so "  -3.25e2x" gives -325 and
// "1,5" gives 1. Text that does not begin with a number, after blanks, gives 0 rather than an
// error.
TEST(ParseLength, MetreReadsANumber) {
  const ParseCase cases[] = {
      {"meter", false, "12.5 m", 12.5},  {"meter", false, "abc", 0.0},
      {"meter", false, "", 0.0},         {"meter", false, "  -3.25e2x", -325.0},
      {"meter", false, "1,5", 1.0},      {"meter", false, "m 12", 0.0},  // nothing is stripped
      {"meter", true, "1234 mm", 1.234}, {"meter", true, "-5", -0.005},
  };
  for (const ParseCase& c : cases) expectReads(c);
}

// A survey foot is 1200/3937 m, so 3937 of them make exactly 1200 m and the expected value needs
// no rounding. The small reader takes inches and accepts a fraction: "6 1/2" is 6.5 inches.
TEST(ParseLength, FootReader) {
  const ParseCase cases[] = {
      {"foot", false, "12 ft", 12 * kFoot},
      {"foot", false, "12'", 12 * kFoot},
      {"foot", false, "  -3.5ft", -3.5 * kFoot},
      {"foot", false, "1'2", 12 * kFoot},  // the apostrophe joins the digits
      {"foot", false, "ft", 0.0},
      {"foot", false, "x12", 0.0},
      {"surveyfoot", false, "3937", 1200.0},
      {"surveyfoot", false, "3937 ft", 1200.0},
      {"foot", true, "6 1/2", 6.5 * kInch},
      {"foot", true, "39.370 in", 39.37 * kInch},
      {"surveyfoot", true, "12", 12 * kInch},  // typed inches are 0.0254 m
  };
  for (const ParseCase& c : cases) expectReads(c);
}

// The pieces are summed with their own signs, so "-5 1/2" is -5 + 0.5 = -4.5 inches, and "5 3"
// without a slash is 8. A zero denominator makes the whole result 0, even when a valid whole
// number stands before it.
TEST(ParseLength, InchReader) {
  const ParseCase cases[] = {
      {"inch", false, "5", 5 * kInch},
      {"inch", false, "5 in", 5 * kInch},
      {"inch", false, "5\"", 5 * kInch},
      {"inch", false, "5 1/2 in", 5.5 * kInch},
      {"inch", false, "5   1/2", 5.5 * kInch},
      {"inch", false, "1/2", 0.5 * kInch},
      {"inch", false, "-5 1/2", -4.5 * kInch},  // whole and fraction add up
      {"inch", false, "-2 1/2", -1.5 * kInch},
      {"inch", false, "5 1/0", 0.0},
      {"inch", false, "1/0", 0.0},
      {"inch", false, "5 3", 8 * kInch},
      {"inch", false, "\t 7 in \n", 7 * kInch},
      {"inch", false, "", 0.0},
      {"inch", false, "in", 0.0},
      {"inch", true, "5 1/2", 5.5 * kInch},
      {"inchfraction", false, "5 1/2 in", 5.5 * kInch},
      {"inchfraction", true, "12 11/16", (12 + 11.0 / 16) * kInch},
      {"footinch", true, "6 1/2", 6.5 * kInch},
      {"footfraction", true, "6", 6 * kInch},
      {"surveyfootinch", true, "12", 12 * kInch},
  };
  for (const ParseCase& c : cases) expectReads(c);
}

// Unlike in the inch reader, a leading minus covers the whole length: "-5 6" is -(1.524 + 0.1524)
// = -1.6764 m. A hyphen after the foot mark only separates, so "-5'-6''" gives the same value. The
// sign has to come from the text, because in "-0' 6.0000''" the feet are zero and their value
// alone cannot make the inches negative.
TEST(ParseLength, FeetAndInchesReader) {
  const double fiveSix = 5 * kFoot + 6 * kInch;
  const ParseCase cases[] = {
      {"footinch", false, "5' 6''", fiveSix},
      {"footinch", false, "5'-6''", fiveSix},
      {"footinch", false, "5 6", fiveSix},
      {"footinch", false, "5ft 6in", fiveSix},
      {"footinch", false, "  5' 6''  ", fiveSix},
      {"footinch", false, "5' 6 1/2''", 5 * kFoot + 6.5 * kInch},
      {"footinch", false, "5 6 1/2", 5 * kFoot + 6.5 * kInch},
      {"footinch", false, "-5' 6''", -fiveSix},
      {"footinch", false, "-5 6", -fiveSix},
      {"footinch", false, "-5'-6''", -fiveSix},
      {"footinch", false, "0' 12.0000''", 12 * kInch},
      {"footinch", false, "1' 6.0000''", 1 * kFoot + 6 * kInch},
      {"footinch", false, "5", 5 * kFoot},
      {"footinch", false, "", 0.0},
      {"footinch", false, "abc", 0.0},
      {"footinch", false, "5 6 1/2 9", 5 * kFoot + 6.5 * kInch},  // further pieces ignored
      {"footinch", false, "5\t\t6", 5 * kFoot + 6 * kInch},       // pieces 5, "", 6: inches " 6"
      {"footinch", false, "5\t\t6\t7", 5 * kFoot + 6 * kInch},    // piece 4 is ignored
      // Sign before zero whole feet, as the formatters write it.
      {"footinch", false, "-0' 6.0000''", -6 * kInch},
      {"footinch", false, "-0 6 1/2", -6.5 * kInch},
      {"footfraction", false, "1 6 1/2", 1 * kFoot + 6.5 * kInch},
      {"footfraction", false, "-1 6 1/2", -(1 * kFoot + 6.5 * kInch)},
      // US survey feet with international inches.
      {"surveyfootinch", false, "3937' 6''", 1200.0 + 6 * kInch},
      {"surveyfootinch", false, "3937 6", 1200.0 + 6 * kInch},
  };
  for (const ParseCase& c : cases) expectReads(c);
}

// Text with only one of the two marks: the foot mark alone has feet before
// and inches after it, the inch mark alone has inches before it.
TEST(ParseLength, FeetAndInchesWithOneMark) {
  // The place of a hyphen decides its meaning: in "5'-6" it separates feet from inches and the
  // result stays positive, while in "-6''" it is the sign and gives -0.1524 m.
  const ParseCase cases[] = {
      {"footinch", false, "5'", 5 * kFoot},
      {"footinch", false, "5' 6", 5 * kFoot + 6 * kInch},
      {"footinch", false, "5'6", 5 * kFoot + 6 * kInch},
      {"footinch", false, "-5' 6", -(5 * kFoot + 6 * kInch)},
      {"footinch", false, "5'-6", 5 * kFoot + 6 * kInch},
      {"footinch", false, "6''", 6 * kInch},
      {"footinch", false, "6 1/2''", 6.5 * kInch},
      {"footinch", false, "-6''", -6 * kInch},
      {"surveyfootinch", false, "3937'", 1200.0},
  };
  for (const ParseCase& c : cases) expectReads(c);
}

TEST(ParseLength, NumbersReadTheSameInAGermanLocale) {
  HostLocale host("de_DE.UTF-8");
  if (!host.ok()) GTEST_SKIP() << "locale de_DE.UTF-8 missing";
  // Without this check the rows below could pass merely because the locale had not changed.
  ASSERT_EQ(std::atof("1.5"), 1.0);  // the host's atof now wants a comma
  const ParseCase cases[] = {
      {"meter", false, "1.5", 1.5},
      {"meter", false, "1,5", 1.0},
      {"meter", true, "1234.5 mm", 1.2345},
      {"foot", false, " 2.5 ft", 2.5 * kFoot},
      {"inch", false, " 5.25 1/2 in ", 5.75 * kInch},
      {"footinch", false, "1' 6.5000''", 1 * kFoot + 6.5 * kInch},
      {"footinch", false, "1.5 6.5", 1.5 * kFoot + 6.5 * kInch},
  };
  for (const ParseCase& c : cases) expectReads(c);
  PelUnits registry;
  registry.Init("Feet and Inches");
  // 1.2345 m is 4 feet (1.2192 m) plus 0.0153 m, and 0.0153 / 0.0254 rounds to 0.6024 inches. The
  // text must carry a point, not the locale's comma, or the reader would lose the decimals.
  const std::string text = registry.fromMeterToString(-1.2345, true);
  EXPECT_EQ(text, "-4' 0.6024''");
  EXPECT_NEAR(registry.toMeter(text), -1.2345, 0.00005 * kInch);
}

// Half a step of the last digit written, in metres, for each layout.
double printedStep(const PelUnit& unit, bool small) {
  // Half of a 1/32 inch step.
  if (unit.getFormat() == PelUnit::eInchFraction) return kInch / 64;
  if (unit.getFormat() == PelUnit::eFeetInch && !small) {
    // Both feet-and-inches layouts report eFeetInch, so only the name tells fractions from
    // decimals. With four decimals the result is 0.00005 inch, or 1.27e-6 m.
    if (std::string(unit.Name()) == "Feet and Inches fraction") return kInch / 64;
    return 0.5 * std::pow(10.0, -unit.precision()) * kInch;
  }
  if (small) {
    // The metre's small text takes its decimals from precision(), not precisionSmall(). At
    // precision 4 half a step is 0.00005 mm, hence the division by 1000 to get 5e-8 m.
    if (std::string(unit.Name()) == "Meter") return 0.5 * std::pow(10.0, -unit.precision()) / 1000;
    return 0.5 * std::pow(10.0, -unit.precisionSmall()) * kInch;
  }
  // The unit converts its own half step, so 0.00005 ft becomes 1.524e-5 m.
  return unit.toMeter(0.5 * std::pow(10.0, -unit.precision()));
}

// Inches written by the US survey units are survey inches; typed inches are
// read as 0.0254 m. The two differ by 2 ppm of the inches.
double surveyInchSlack(const PelUnit& unit, double meters, bool small) {
  const std::string name = unit.Name();
  // A backward search from position 0 can match only at the start, which makes this a prefix test.
  if (name.rfind("USSurvey", 0) != 0) return 0.0;
  // Small text is all inches, so the gap grows with the length: 1200 m gives about 2.5 mm.
  if (small) return std::fabs(meters) * 2.1e-6;
  // Here the inches stay below twelve, which bounds the gap at about 6.4e-7 m. Plain survey feet
  // contain no inches and need no slack.
  return name == "USSurveyFeet and Inch" ? 12 * kInch * 2.1e-6 : 0.0;
}

TEST(ParseLength, FormattedTextReadsBackWithinItsPrecision) {
  const double lengths[] = {-1234.5678, -10.0, -1.0,   -0.4699, -0.3048, -0.1524, -0.01,
                            -0.0001,    0.0,   0.0005, 0.0254,  0.1,     0.3048,  0.5,
                            1.0,        2.54,  17.3,   100.0,   1200.0,  9999.999};
  for (const char* kind : kAllKinds) {
    for (bool small : {false, true}) {
      // The feet-and-fraction unit writes feet and inches in both layouts,
      // and its small reader reads inches: no round trip for that pair.
      if (small && std::string(kind) == "footfraction") continue;
      for (bool withUnit : {true, false}) {
        for (double m : lengths) {
          const auto unit = makeUnit(kind);
          const std::string text = small ? unit->fromMeterToStringSmall(m, withUnit)
                                         : unit->fromMeterToString(m, withUnit);
          SCOPED_TRACE(std::string(kind) + (small ? " small [" : " [") + text + "] from " +
                       std::to_string(m));
          const double back = small ? unit->smallToMeter(text) : unit->toMeter(text);
          // The factor and the final 1e-12 m leave room for binary rounding when a printed value
          // is off by almost exactly half a step.
          const double tolerance =
              printedStep(*unit, small) * (1 + 1e-9) + surveyInchSlack(*unit, m, small) + 1e-12;
          EXPECT_NEAR(back, m, tolerance);
        }
      }
    }
  }
}

TEST(ParseLength, RoundTripAtOtherPrecisions) {
  // Kinds that write survey inches are left out, since the tolerance below has no surveyInchSlack
  // term.
  for (const char* kind : {"meter", "foot", "footinch", "surveyfoot", "inch"}) {
    for (int precision : {0, 1, 6}) {
      for (double m : {-3.21, -0.2, 0.07, 12.345678}) {
        const auto unit = makeUnit(kind);
        // Has to come before formatting; printedStep later reads the same precision. At 0 the
        // metre is allowed 0.5 m, so -0.2 may come back as 0.
        unit->setPrecision(precision);
        const std::string text = unit->fromMeterToString(m, true);
        SCOPED_TRACE(std::string(kind) + " [" + text + "]");
        EXPECT_NEAR(unit->toMeter(text), m, printedStep(*unit, false) * (1 + 1e-9) + 1e-12);
      }
    }
  }
}

}  // namespace
