// The unit registry PelUnits and the global registry `units`.
#include <gtest/gtest.h>
#include <peltools/Units.h>

#include <memory>
#include <string>

namespace {

// Exercises a registry that owns six units, keeps one of them current and forwards calls to it.
// Init fills the list and selects by name, Change moves the selection, and copying or assigning
// carries the current name over to units the target owns itself. Before the first Init, calls are
// answered by the shared fallbackMeter. Many checks compare addresses rather than values, because
// callers may hold pointers to units and to the text buffers inside them. The names here stand in
// list order, so their index is also the unit's index.
const char* const kRegistryNames[] = {"Meter",           "Inch",         "Feet",
                                      "Feet and Inches", "USSurveyFeet", "USSurveyFeet and Inch"};

TEST(GlobalUnits, InitFillsAndSelects) {
  EXPECT_EQ(units.Init(nullptr), 6);
  EXPECT_STREQ(units.Current(), "Meter");
  // The fallback is called "Meter" too, so only the address shows that the registry's own unit was
  // selected.
  EXPECT_NE(units.CurrentPtr(), &fallbackMeter);
  EXPECT_EQ(&units.getMeterUnit(), &units[0]);

  EXPECT_EQ(units.Init("Feet and Inches"), 6);
  EXPECT_STREQ(units.Current(), "Feet and Inches");
  EXPECT_EQ(units.getFormat(), PelUnit::eFeetInch);
  // The metre unit stays reachable whatever unit is current.
  EXPECT_STREQ(units.getMeterUnit().Name(), "Meter");
  EXPECT_EQ(units.getMeterUnit().precision(), 4);
  // The global registry outlives this test, so it is put back to metres for whatever runs next in
  // the process.
  units.Init(nullptr);
}

// Before Init the list is empty, yet indexing, the current unit and the metre unit all lead to the
// same fallback object, so no call has to deal with a missing unit.
TEST(UnitRegistry, EmptyRegistryForwardsToFallbackMeter) {
  PelUnits registry;
  EXPECT_EQ(registry.Units(), 0);
  EXPECT_EQ(registry.CurrentPtr(), &fallbackMeter);
  EXPECT_EQ(&registry[0], &fallbackMeter);
  EXPECT_EQ(&registry.getMeterUnit(), &fallbackMeter);
  EXPECT_STREQ(registry.UnitSmall(), "mm");
  EXPECT_EQ(registry.smallFromMeter(2.5), 2500.0);
  EXPECT_EQ(registry.toMeter(std::string("12.5 m")), 12.5);
  EXPECT_EQ(registry.precision(), 4);
  EXPECT_EQ(registry.precisionSmall(), 1);
  EXPECT_FALSE(registry.Change("Meter"));  // nothing listed yet
}

TEST(UnitRegistry, InitListsSixUnitsInOrder) {
  PelUnits registry;
  ASSERT_EQ(registry.Init(nullptr), 6);
  ASSERT_EQ(registry.Units(), 6);
  for (unsigned i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(registry[i].Name(), kRegistryNames[i]);
    EXPECT_NE(&registry[i], &fallbackMeter);
  }
  EXPECT_EQ(&registry[6], &fallbackMeter);
  EXPECT_STREQ(registry[6].Name(), "Meter");
  // As a signed 32-bit number this index would be -294967296, so the row also covers a bounds
  // check that is only right for small values.
  EXPECT_EQ(&registry[4000000000u], &fallbackMeter);
  EXPECT_EQ(&registry.getMeterUnit(), &registry[0]);
}

// An unknown or null name affects the two calls differently: Init still fills the list and selects
// metres, while Change returns false and leaves the selection alone.
TEST(UnitRegistry, InitAndChangeSelectByExactName) {
  struct Case {
    const char* initName;
    const char* changeName;
    bool changed;
    const char* current;
  } cases[] = {
      {nullptr, "Feet", true, "Feet"},
      {"Inch", "USSurveyFeet and Inch", true, "USSurveyFeet and Inch"},
      {"Inch", "feet", false, "Inch"},           // case-sensitive
      {"Inch", "Inch fraction", false, "Inch"},  // not a registry unit
      {"Inch", "Feet and Inches fraction", false, "Inch"},
      {"Inch", "Fee", false, "Inch"},  // whole names only
      {"Inch", "Feet ", false, "Inch"},
      {"Inch", "", false, "Inch"},
      {"Inch", nullptr, false, "Inch"},
      {"nonsense", "USSurveyFeet", true, "USSurveyFeet"},
      {"nonsense", "nonsense", false, "Meter"},
  };
  for (const Case& c : cases) {
    // Null names are replaced first, because building a std::string from a null pointer is
    // undefined.
    SCOPED_TRACE(std::string(c.initName ? c.initName : "(null)") + " / " +
                 (c.changeName ? c.changeName : "(null)"));
    PelUnits registry;
    EXPECT_EQ(registry.Init(c.initName), 6);
    EXPECT_EQ(registry.Change(c.changeName), c.changed);
    EXPECT_STREQ(registry.Current(), c.current);
  }
}

TEST(UnitRegistry, ForwardsEveryMemberToTheCurrentUnit) {
  PelUnits registry;
  registry.Init(nullptr);
  const std::string text = "5' 6 1/2''";
  for (const char* name : kRegistryNames) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(registry.Change(name));
    // Calling this pointer directly gives the expected value for each forwarded call below.
    PelUnit* unit = registry.CurrentPtr();
    // Differs from the default of 4, so the later check shows that the precision is read from the
    // current unit.
    unit->setPrecision(3);
    EXPECT_STREQ(registry.Unit(), unit->Unit());
    EXPECT_STREQ(registry.UnitW(), unit->UnitW());
    EXPECT_STREQ(registry.UnitSmall(), unit->UnitSmall());
    EXPECT_STREQ(registry.UnitSmallW(), unit->UnitSmallW());
    EXPECT_EQ(registry.fromMeter(1.7), unit->fromMeter(1.7));
    EXPECT_EQ(registry.smallFromMeter(1.7), unit->smallFromMeter(1.7));
    EXPECT_EQ(registry.toMeter(1.7), unit->toMeter(1.7));
    EXPECT_EQ(registry.toMeter(text), unit->toMeter(text));
    EXPECT_EQ(registry.smallToMeter(1.7), unit->smallToMeter(1.7));
    EXPECT_EQ(registry.smallToMeter(text), unit->smallToMeter(text));
    EXPECT_EQ(registry.getFormat(), unit->getFormat());
    EXPECT_EQ(registry.precision(), 3);
    EXPECT_EQ(registry.precisionSmall(), unit->precisionSmall());

    // The texts live in the current unit's buffer.
    const char* viaRegistry = registry.fromMeterToString(-1.7, true);
    // Copied before the next call, which writes into the same buffer. The following line compares
    // the two pointers, and the one after it compares the text with this copy.
    const std::string copied = viaRegistry;
    EXPECT_EQ(viaRegistry, unit->fromMeterToString(-1.7, true));
    EXPECT_EQ(copied, viaRegistry);
    const char* smallViaRegistry = registry.fromMeterToStringSmall(0.05, false);
    const std::string smallCopied = smallViaRegistry;
    EXPECT_EQ(smallViaRegistry, unit->fromMeterToStringSmall(0.05, false));
    EXPECT_EQ(smallCopied, smallViaRegistry);
  }
}

TEST(UnitRegistry, CopiesOwnTheirUnits) {
  auto original = std::make_unique<PelUnits>();
  original->Init("USSurveyFeet");

  PelUnits copied(*original);
  PelUnits assigned;
  assigned.Init("Inch");
  // The target already holds units and has "Inch" selected, so this covers replacing a selection,
  // where the copy above starts from nothing.
  assigned = *original;

  for (PelUnits* registry : {&copied, &assigned}) {
    ASSERT_EQ(registry->Units(), 6);
    EXPECT_STREQ(registry->Current(), "USSurveyFeet");
    // Equal addresses would mean shared units, which would dangle once the original is destroyed
    // below.
    for (unsigned i = 0; i < 6; ++i) EXPECT_NE(&(*registry)[i], &(*original)[i]);
  }

  // Each registry lives on when another one goes.
  original.reset();
  EXPECT_EQ(copied.fromMeter(1200.0), 3937.0);
  EXPECT_STREQ(copied.fromMeterToString(1200.0, true), "3937.0000 ft");
  {
    // Destroying this copy at the end of the block must leave the units of its source usable, as
    // the later formatting calls confirm.
    PelUnits inner(copied);
    EXPECT_STREQ(inner.Current(), "USSurveyFeet");
  }
  // 0.0254 m is 0.0254 * 39.37 = 0.999998 survey inches, which three decimals round to 1.000.
  EXPECT_STREQ(copied.fromMeterToStringSmall(0.0254, true), "1.000 in");
  EXPECT_STREQ(assigned.fromMeterToString(1200.0, false), "3937.0000");
}

// Copying does not reproduce the empty state: the source lists no units, but the copy gets a full
// list with metres selected.
TEST(UnitRegistry, CopyOfAnEmptyRegistryHoldsSixUnitsWithMetres) {
  const PelUnits empty;
  PelUnits copied(empty);
  EXPECT_EQ(copied.Units(), 6);
  EXPECT_STREQ(copied.Current(), "Meter");
  EXPECT_NE(copied.CurrentPtr(), &fallbackMeter);
}

TEST(UnitRegistry, AssignmentToItselfKeepsTheCurrentName) {
  PelUnits registry;
  registry.Init("Feet and Inches");
  PelUnits& same = registry;
  // Source and target are one object here, so the current name has to survive the reset of the
  // units it is read from.
  registry = same;
  EXPECT_EQ(registry.Units(), 6);
  EXPECT_STREQ(registry.Current(), "Feet and Inches");
}

TEST(UnitRegistry, InitCreatesUnitsWithDefaultPrecisions) {
  PelUnits registry;
  registry.Init("Feet");
  registry.CurrentPtr()->setPrecision(7);
  EXPECT_EQ(registry.precision(), 7);
  // Precision is stored in the unit, so selecting the same name again through Init also discards
  // the caller's setting.
  registry.Init("Feet");
  EXPECT_EQ(registry.precision(), 4);
}

// A later Init or an assignment sets the registry's own units back to their
// defaults where they stand: what callers hold stays valid and keeps its
// place in the list.
TEST(UnitRegistry, LaterInitAndAssignmentKeepTheUnitObjects) {
  PelUnits registry;
  registry.Init("Feet and Inches");
  PelUnit* held[6];
  for (unsigned i = 0; i < 6; ++i) held[i] = &registry[i];
  PelUnit* oldCurrent = registry.CurrentPtr();
  oldCurrent->setPrecision(2);
  // 0.4572 m is 1.5 feet, written as 1 foot 6 inches with the two decimals set above.
  const char* text = oldCurrent->fromMeterToString(0.4572, false);
  EXPECT_STREQ(text, "1' 6.00''");

  PelUnits other;
  other.Init("USSurveyFeet");
  struct Case {
    const char* name;
    void (*rebuild)(PelUnits& target, const PelUnits& source);
    const char* current;
  } cases[] = {
      {"Init", [](PelUnits& t, const PelUnits&) { t.Init("Feet and Inches"); }, "Feet and Inches"},
      {"Init null", [](PelUnits& t, const PelUnits&) { t.Init(nullptr); }, "Meter"},
      {"assignment", [](PelUnits& t, const PelUnits& s) { t = s; }, "USSurveyFeet"},
      {"self-assignment", [](PelUnits& t, const PelUnits&) { t = t; }, "USSurveyFeet"},
  };
  // The rows run in order on one registry, and the last depends on it: self-assignment expects
  // "USSurveyFeet" because the assignment before it selected that unit.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set again for each row, since the previous rebuild has restored the default; otherwise the
    // precision check below would prove nothing after the first row.
    held[3]->setPrecision(2);
    c.rebuild(registry, other);
    EXPECT_EQ(registry.Units(), 6);
    EXPECT_STREQ(registry.Current(), c.current);
    for (unsigned i = 0; i < 6; ++i) {
      // The same address in the same slot shows that the unit was reset in place, not replaced by
      // a new object.
      EXPECT_EQ(&registry[i], held[i]);
      EXPECT_NE(&registry[i], &other[i]);  // never shared with the source
    }
    EXPECT_STREQ(held[3]->Name(), "Feet and Inches");
    EXPECT_EQ(held[3]->precision(), 4);  // back to the default
    // The same length as before now has four decimals, so the held pointer also formats with the
    // restored default.
    EXPECT_STREQ(held[3]->fromMeterToString(0.4572, false), "1' 6.0000''");
    EXPECT_STREQ(held[0]->fromMeterToString(1.5, true), "1.5000 m");
    EXPECT_EQ(held[4]->fromMeter(1200.0), 3937.0);
  }
  EXPECT_EQ(other.CurrentPtr(), &other[4]);  // the source is untouched
}

}  // namespace
