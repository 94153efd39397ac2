// The length readers of every unit class on one typed text, compared with the
// readers' rules written out plainly (UnitsReference.h), and the formatters on
// what was read (a host shows the user the length it understood). The first
// byte sets the decimals of the formatters; the rest is the text.
#pragma once

#include <peltools/Units.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/harness/Harness.h"
#include "fuzz/harness/UnitsReference.h"

namespace peltools::fuzz {

namespace units_detail {

inline bool Same(double a, double b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

// What each class's two readers must give for text, by the rules; false in
// `defined` where the rules leave the reading open.
inline void CheckAgainstRules(const PelUnit& unit, int kind, const std::string& text,
                              Findings& findings) {
  namespace ref = reference;
  const PelUnitInch inch;
  const double smallInches = inch.toMeter(ref::Inches(text));
  switch (kind) {
    case 0:  // metre
      findings.Check(Same(unit.toMeter(text), ref::Number(text)), "metre reader");
      findings.Check(Same(unit.smallToMeter(text), unit.smallToMeter(ref::Number(text))),
                     "millimetre reader");
      return;
    case 1:  // inch, inch fraction
      findings.Check(Same(unit.toMeter(text), smallInches), "inch reader");
      findings.Check(Same(unit.smallToMeter(text), smallInches), "inch reader (small)");
      return;
    case 2:  // foot, US survey foot
      findings.Check(Same(unit.toMeter(text), unit.toMeter(ref::Feet(text))), "foot reader");
      findings.Check(Same(unit.smallToMeter(text), smallInches), "inch reader of a foot unit");
      return;
    default: {  // feet and inches
      findings.Check(Same(unit.smallToMeter(text), smallInches), "inch reader of a foot unit");
      const ref::FeetAndInches r = ref::ReadFeetAndInches(text);
      if (!r.defined) return;
      const double feet = r.hasFeet ? unit.toMeter(r.feet) : 0.0;
      const double inches = inch.toMeter(r.inches);
      findings.Check(Same(unit.toMeter(text), r.negative ? feet - inches : feet + inches),
                     "feet-and-inches reader");
    }
  }
}

}  // namespace units_detail

inline void RunUnitsRead(const std::uint8_t* data, std::size_t size, Findings& findings) {
  ByteReader in(data, size);
  const std::uint8_t precisionByte = in.Byte();
  // -128 to 127 covers printf's "negative means 6" and long fractions; 0xFF
  // asks for far more digits than the text buffer holds.
  const int precision =
      precisionByte == 0xFF ? 2000 : static_cast<int>(static_cast<std::int8_t>(precisionByte));
  const std::string text = in.Rest();

  struct Kind {
    std::unique_ptr<PelUnit> unit;
    int rules;  // 0 metre, 1 inch, 2 foot, 3 feet and inches
  };
  std::vector<Kind> all;
  all.push_back({std::make_unique<PelUnitMeter>(), 0});
  all.push_back({std::make_unique<PelUnitInch>(), 1});
  all.push_back({std::make_unique<PelUnitInchFraction>(), 1});
  all.push_back({std::make_unique<PelUnitFoot>(), 2});
  all.push_back({std::make_unique<PelUnitUSSurveyFoot>(), 2});
  all.push_back({std::make_unique<PelUnitFootInch>(), 3});
  all.push_back({std::make_unique<PelUnitFootFraction>(), 3});
  all.push_back({std::make_unique<PelUnitUSSurveyFootInch>(), 3});

  // The rules read numbers like the C runtime in the classic locale.
  const bool classicNumbers = *std::localeconv()->decimal_point == '.';
  for (const Kind& kind : all) {
    const auto& unit = kind.unit;
    if (classicNumbers) units_detail::CheckAgainstRules(*unit, kind.rules, text, findings);
    const std::string copy = text;
    const double main = unit->toMeter(text);
    const double small = unit->smallToMeter(text);
    findings.Check(copy == text, "a reader changed its argument");
    unit->setPrecision(precision);
    for (const double meters : {main, small}) {
      const char* shown = unit->fromMeterToString(meters, true);
      findings.Check(shown != nullptr && std::strlen(shown) < 1024, "main text too long");
      shown = unit->fromMeterToString(meters, false);
      findings.Check(shown != nullptr && std::strlen(shown) < 1024, "main text too long");
      shown = unit->fromMeterToStringSmall(meters, true);
      findings.Check(shown != nullptr && std::strlen(shown) < 1024, "small text too long");
      // What the formatter wrote is read back by the same unit.
      (void)unit->toMeter(std::string(shown));
    }
  }

  // The registry forwards to its current unit.
  PelUnits registry;
  registry.Init(nullptr);
  for (int i = 0; i < registry.Units(); ++i) {
    registry.Change(registry[static_cast<unsigned>(i)].Name());
    (void)registry.toMeter(text);
    (void)registry.smallToMeter(text);
  }
}

}  // namespace peltools::fuzz
