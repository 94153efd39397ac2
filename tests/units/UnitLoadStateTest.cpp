// The global registry as the library leaves it at load. The only tests of
// this program, so that no other test has called Init before them. The
// program links the static archive: its own globals are then initialised
// before the library's files, the order in which a global of another file
// could meet `units` before that file's initialisation has run.
#include <gtest/gtest.h>
#include <peltools/Units.h>

#include <string>

namespace {

struct EarlyUser {
  EarlyUser()
      : current(units.CurrentPtr()),
        name(units.Current()),
        text(units.fromMeterToString(0.5, true)) {}
  PelUnit* current;
  std::string name;
  std::string text;
};

const EarlyUser earlyUser;

TEST(GlobalUnits, AtLoadIsAnEmptyMetreRegistry) {
  EXPECT_EQ(units.Units(), 0);
  EXPECT_EQ(units.CurrentPtr(), &fallbackMeter);
  EXPECT_STREQ(units.Current(), "Meter");
  EXPECT_STREQ(units.Unit(), "m");
  EXPECT_EQ(units.fromMeter(2.5), 2.5);
  EXPECT_EQ(&units.getMeterUnit(), &fallbackMeter);
  EXPECT_EQ(&units[0], &fallbackMeter);
  EXPECT_STREQ(fallbackMeter.digitsKey(), "DigMeter");
  EXPECT_EQ(fallbackMeter.precision(), 4);
  EXPECT_STREQ(units.fromMeterToString(1.234567, true), "1.2346 m");
}

TEST(GlobalUnits, UsableFromGlobalConstructorsOfOtherFiles) {
  EXPECT_EQ(earlyUser.current, &fallbackMeter);
  EXPECT_EQ(earlyUser.name, "Meter");
  EXPECT_EQ(earlyUser.text, "0.5000 m");
}

}  // namespace
