// peltool units: read a length typed in one unit, print it in others.
#include <peltools/Units.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <regex>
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
    "unit --to, or in every unit that --list names when --to is not given. With\n"
    "--small, LENGTH is read and printed in the small units (mm, in). A unit is named\n"
    "by its name or by its short name (see --list), in any case.\n"
    "\n"
    "LENGTH is a number (\"1.5\", \"-2e3\"), in the inch units also a fraction\n"
    "(\"5 1/2\"), in the feet-and-inches units also feet and inches (\"5' 6 1/2''\").\n"
    "A unit may follow the number: m, mm, cm, km, ft, in (or \" and ''); it then\n"
    "names the unit of LENGTH, and --from may be left out. \"5' 6''\" is read as feet\n"
    "and inches. Anything else is refused rather than guessed.\n"
    "\n"
    "examples:\n"
    "  peltool units 1.5\n"
    "  peltool units \"5' 6 1/2''\" --to m\n"
    "  peltool units 1500mm --to ft-in\n"
    "  peltool units 1234 --small --to in\n";

struct UnitName {
  const char* shortName;
  const char* name;
  double metres = 0;  // metric multiples of the metre: metres per unit; 0 for the others
};

// Short names for the command line; the registry's six units first, in its
// order, then the units that only exist outside the registry: the two
// fraction units and the metric multiples people type.
const UnitName kUnitNames[] = {
    {"m", "Meter"},
    {"in", "Inch"},
    {"ft", "Feet"},
    {"ft-in", "Feet and Inches"},
    {"us-ft", "USSurveyFeet"},
    {"us-ft-in", "USSurveyFeet and Inch"},
    {"in-frac", "Inch fraction"},
    {"ft-frac", "Feet and Inches fraction"},
    {"mm", "Millimetre", 0.001},
    {"cm", "Centimetre", 0.01},
    {"km", "Kilometre", 1000.0},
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
  if (name == "Millimetre") return std::make_unique<PelUnitMillimeter>();
  if (name == "Centimetre") return std::make_unique<PelUnitCentimeter>();
  if (name == "Kilometre") return std::make_unique<PelUnitKilometer>();
  return nullptr;
}

const UnitName& findUnit(const std::string& typed) {
  const std::string key = lower(typed);
  for (const UnitName& u : kUnitNames) {
    if (key == u.shortName || key == lower(u.name)) return u;
  }
  throw Failure{"unknown unit '" + typed + "' (see 'peltool units --list')", kUsage};
}

const UnitName& unitNamed(const std::string& shortName) {
  return findUnit(shortName);
}

// What a unit reads besides plain numbers.
bool readsFeetAndInches(const UnitName& u) {
  const std::string s = u.shortName;
  return s == "ft-in" || s == "us-ft-in" || s == "ft-frac";
}
bool readsFractions(const UnitName& u) {
  const std::string s = u.shortName;
  return s == "in" || s == "in-frac";
}
// "m", "ft" or "in": the family a typed unit suffix has to agree with.
std::string family(const UnitName& u) {
  if (u.metres != 0 || std::string(u.shortName) == "m") return "m";
  return readsFractions(u) ? "in" : "ft";
}

const char* const kNumber = R"((?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?)";
const char* const kFraction = R"((?:(\d+)\s+)?(\d+)\s*/\s*(\d+))";

// The text with its unit, once the whole of it has been read.
struct Reading {
  const UnitName* unit;
  std::string text;  // for the unit's reader, without sign and suffix
  bool negative = false;
};

[[noreturn]] void unreadable(const std::string& text, const UnitName& unit,
                             const std::string& why) {
  throw Failure{"cannot read '" + text + "' as a length in " + unit.name + ": " + why};
}

void checkDenominator(const std::string& text, const UnitName& unit, const std::smatch& m,
                      size_t group) {
  if (m[group].matched && std::strtod(m[group].str().c_str(), nullptr) == 0) {
    unreadable(text, unit, "the fraction divides by zero");
  }
}

// Reads the whole of typed as a length in from (or in the unit its suffix
// names). The library's readers take what they can and drop the rest, so the
// text is checked here against the forms each unit reads, and refused with
// what is left over when it does not fit.
Reading readLength(const std::string& typed, const UnitName* from, bool small) {
  std::string text = typed;
  text.erase(0, text.find_first_not_of(" \t"));
  text.erase(text.find_last_not_of(" \t") + 1);
  Reading r{from != nullptr ? from : &unitNamed("m"), {}};
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    r.negative = text[0] == '-';
    text.erase(0, 1);
    text.erase(0, text.find_first_not_of(" \t"));
  }
  std::smatch m;
  const std::string number = kNumber;
  // Feet and inches: 5' | 5' 6 | 5' 6'' | 5' 6 1/2" | 5.5' 6.25''
  static const std::regex feetInches("(" + number + R"()\s*'\s*(?:()" + number + "|" + kFraction +
                                     R"()\s*(?:''|")?)?)");
  // A number or an inch fraction, then an optional unit.
  static const std::regex plain("(" + number + "|" + kFraction + R"()\s*(mm|cm|km|m|ft|in|''|")?)",
                                std::regex::icase);
  if (std::regex_match(text, m, feetInches)) {
    const UnitName& unit = from != nullptr ? *from : unitNamed("ft-in");
    if (!readsFeetAndInches(unit)) {
      unreadable(typed, unit, "feet and inches are read in ft-in, us-ft-in and ft-frac");
    }
    if (small) unreadable(typed, unit, "--small reads a plain number of inches");
    checkDenominator(typed, unit, m, 5);
    r.unit = &unit;
    std::string t = text;
    if (t.size() >= 1 && t.back() == '"') t.replace(t.size() - 1, 1, "''");
    r.text = t;
    return r;
  }
  if (!std::regex_match(text, m, plain)) {
    // Name the part that is left over: the text after the longest number.
    std::smatch lead;
    static const std::regex start("^(" + number + ")");
    std::string rest = text;
    if (std::regex_search(text, lead, start)) rest = text.substr(lead.length(0));
    if (text.empty()) unreadable(typed, *r.unit, "there is no number");
    unreadable(typed, *r.unit, rest == text ? "it is not a number" : "'" + rest + "' is left over");
  }
  const bool fraction = m[4].matched;
  const std::string suffix = lower(m[5].str());
  const UnitName* unit = r.unit;
  if (!suffix.empty()) {
    if (small) unreadable(typed, *unit, "--small reads a number without a unit");
    const UnitName& named = unitNamed(suffix == "''" || suffix == "\"" ? "in" : suffix);
    if (from != nullptr && family(named) != family(*from)) {
      unreadable(typed, *from, "the text names the unit " + std::string(named.name));
    }
    // A metric suffix decides the unit; ft and in keep the --from unit of
    // their family (us-ft reads "5ft" in survey feet).
    if (from == nullptr || family(named) == "m") unit = &named;
  }
  if (fraction && !readsFractions(*unit)) {
    unreadable(typed, *unit, "fractions are read in the inch units (in, in-frac)");
  }
  checkDenominator(typed, *unit, m, 4);
  r.unit = unit;
  r.text = m[1].str();
  return r;
}

double toMetres(const Reading& r, bool small, const std::string& typed) {
  auto unit = makeUnit(r.unit->name);
  // The metric units read their own unit in both forms.
  const double v =
      small && r.unit->metres == 0 ? unit->smallToMeter(r.text) : unit->toMeter(r.text);
  if (!std::isfinite(v)) {
    throw Failure{"cannot read '" + typed + "' as a length: it is beyond what a double holds"};
  }
  return r.negative ? -v : v;
}

// Lengths beyond what a layout of whole feet or inches shows come in the
// decimal form of the unit; the metric units print their own unit in both
// forms.
std::string formatted(const UnitName& u, double meters, bool small) {
  auto unit = makeUnit(u.name);
  if (small && u.metres == 0) return unit->fromMeterToStringSmall(meters, true);
  return unit->fromMeterToString(meters, true);
}

int listUnits() {
  std::printf("%-10s %-26s %-6s %s\n", "short", "name", "unit", "small unit");
  for (const UnitName& u : kUnitNames) {
    auto unit = makeUnit(u.name);
    if (u.metres != 0) {
      std::printf("%-10s %-26s %-6s %s\n", u.shortName, u.name, unit->Unit(), unit->Unit());
      continue;
    }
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
  if (args.positional().size() != 1) throw Failure{"expected one LENGTH (see --help)", kUsage};

  const std::string& text = args.positional()[0];
  const bool small = args.has("--small");
  const auto fromName = args.value("--from");
  const UnitName* from = fromName ? &findUnit(*fromName) : nullptr;
  const UnitName* to = nullptr;
  if (auto t = args.value("--to")) to = &findUnit(*t);
  const Reading reading = readLength(text, from, small);
  const double meters = toMetres(reading, small, text);

  if (to != nullptr) {
    std::printf("%s\n", formatted(*to, meters, small).c_str());
    return 0;
  }
  // Every line is formatted before the first is printed: a unit that cannot
  // show the length fails the run without half a table on the screen.
  std::string table;
  for (const UnitName& u : kUnitNames) {
    char line[160];
    std::snprintf(line, sizeof line, "%-26s %s\n", u.name, formatted(u, meters, small).c_str());
    table += line;
  }
  std::fputs(table.c_str(), stdout);
  return 0;
}

}  // namespace peltool
