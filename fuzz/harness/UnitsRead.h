// The length readers of every unit class on one typed text, and the formatters
// on what was read (a host shows the user the length it understood). The first
// byte sets the decimals of the formatters; the rest is the text.
#pragma once

#include <peltools/Units.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/harness/Harness.h"

namespace peltools::fuzz {

inline void RunUnitsRead(const std::uint8_t* data, std::size_t size, Findings& findings) {
  ByteReader in(data, size);
  const std::uint8_t precisionByte = in.Byte();
  // -128 to 127 covers printf's "negative means 6" and long fractions; 0xFF
  // asks for far more digits than the text buffer holds.
  const int precision =
      precisionByte == 0xFF ? 2000 : static_cast<int>(static_cast<std::int8_t>(precisionByte));
  const std::string text = in.Rest();

  std::vector<std::unique_ptr<PelUnit>> all;
  all.push_back(std::make_unique<PelUnitMeter>());
  all.push_back(std::make_unique<PelUnitInch>());
  all.push_back(std::make_unique<PelUnitInchFraction>());
  all.push_back(std::make_unique<PelUnitFoot>());
  all.push_back(std::make_unique<PelUnitFootInch>());
  all.push_back(std::make_unique<PelUnitFootFraction>());
  all.push_back(std::make_unique<PelUnitUSSurveyFoot>());
  all.push_back(std::make_unique<PelUnitUSSurveyFootInch>());

  for (const auto& unit : all) {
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
