// peltool units: read a length typed in one unit, print it in others.
#include <peltools/Units.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Args.h"
#include "Commands.h"

namespace peltool {
namespace {

const char* const kHelp =
    "usage: peltool units LENGTH [--from UNIT] [--to UNIT] [--small]\n"
    "       peltool units --list\n"
    "\n"
    "Reads LENGTH as typed in the unit --from (default: Meter) and prints it in the\n"
    "unit --to, or in every unit of the registry when --to is not given. With\n"
    "--small, LENGTH is read and printed in the small units (mm, in). A unit is named\n"
    "by its name or by its short name (see --list), in any case.\n"
    "\n"
    "examples:\n"
    "  peltool units 1.5\n"
    "  peltool units \"5' 6 1/2''\" --from ft-in --to m\n"
    "  peltool units 1234 --small --to in\n";

struct UnitName {
  const char* shortName;
  const char* name;
};

// Short names for the command line; the registry's six units first, in its
// order, then the two fraction units, which only exist outside the registry.
const UnitName kUnitNames[] = {
    {"m", "Meter"},
    {"in", "Inch"},
    {"ft", "Feet"},
    {"ft-in", "Feet and Inches"},
    {"us-ft", "USSurveyFeet"},
    {"us-ft-in", "USSurveyFeet and Inch"},
    {"in-frac", "Inch fraction"},
    {"ft-frac", "Feet and Inches fraction"},
};

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::unique_ptr<PelUnit> makeUnit(const std::string& name) {
  if (name == "Meter") return std::make_unique<PelUnitMeter>();
  if (name == "Inch") return std::make_unique<PelUnitInch>();
  if (name == "Feet") return std::make_unique<PelUnitFoot>();
  if (name == "Feet and Inches") return std::make_unique<PelUnitFootInch>();
  if (name == "USSurveyFeet") return std::make_unique<PelUnitUSSurveyFoot>();
  if (name == "USSurveyFeet and Inch") return std::make_unique<PelUnitUSSurveyFootInch>();
  if (name == "Inch fraction") return std::make_unique<PelUnitInchFraction>();
  if (name == "Feet and Inches fraction") return std::make_unique<PelUnitFootFraction>();
  return nullptr;
}

std::unique_ptr<PelUnit> findUnit(const std::string& typed) {
  const std::string key = lower(typed);
  for (const UnitName& u : kUnitNames) {
    if (key == u.shortName || key == lower(u.name)) return makeUnit(u.name);
  }
  throw Failure{"unknown unit '" + typed + "' (see 'peltool units --list')", 2};
}

// The readers turn anything they cannot read into 0; a command line tool
// should rather say so. A length needs at least one digit.
void checkReadable(const std::string& text, const PelUnit& unit) {
  if (std::any_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
    return;
  }
  throw Failure{"cannot read '" + text + "' as a length in " + unit.Name()};
}

std::string formatted(PelUnit& unit, double meters, bool small) {
  return small ? unit.fromMeterToStringSmall(meters, true) : unit.fromMeterToString(meters, true);
}

int listUnits() {
  std::printf("%-10s %-26s %-6s %s\n", "short", "name", "unit", "small unit");
  for (const UnitName& u : kUnitNames) {
    auto unit = makeUnit(u.name);
    std::printf("%-10s %-26s %-6s %s\n", u.shortName, u.name, unit->Unit(), unit->UnitSmall());
  }
  return 0;
}

}  // namespace

int unitsCommand(const std::vector<std::string>& argv) {
  const Args args(argv, {"--from", "--to"}, {"--small", "--list"});
  if (args.has("--help")) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (args.has("--list")) return listUnits();
  if (args.positional().size() != 1) throw Failure{"expected one LENGTH (see --help)", 2};

  const std::string& text = args.positional()[0];
  const bool small = args.has("--small");
  auto from = findUnit(args.value("--from").value_or("m"));
  checkReadable(text, *from);
  const double meters = small ? from->smallToMeter(text) : from->toMeter(text);

  if (auto to = args.value("--to")) {
    auto unit = findUnit(*to);
    std::printf("%s\n", formatted(*unit, meters, small).c_str());
    return 0;
  }
  PelUnits registry;
  const int count = registry.Init(nullptr);
  for (int i = 0; i < count; ++i) {
    PelUnit& unit = registry[static_cast<unsigned int>(i)];
    std::printf("%-22s %s\n", unit.Name(), formatted(unit, meters, small).c_str());
  }
  return 0;
}

}  // namespace peltool
