// The unit classes: constants, conversions, formatting and reading.
#include <peltools/Units.h>

#include <cmath>
#include <cstdlib>
#include <string_view>

#include "units/LengthText.h"
#include "units/NumberText.h"

namespace lt = peltools::lengthtext;

namespace {

// The factors are 1/0.3048 and 1/0.0254 evaluated in double precision and
// kept as constants: multiplying by them is not the same as dividing by
// 0.3048 or 0.0254 (0.3048 m is 0.9999999999999999 ft this way), and stored
// results depend on the exact digits.
constexpr double kFeetPerMeter = 3.280839895013123;
constexpr double kMetersPerFoot = 0.3048;
constexpr double kInchesPerMeter = 39.37007874015748;
constexpr double kMetersPerInch = 0.0254;

// The denominator limit a default PelUnitInchFraction starts with: fractions
// down to 32nds.
constexpr int kDefaultDenominatorLimit = 33;

// "%.*f" or "%.*f %s" into a unit's text buffer; printf's "inf", "-inf",
// "nan" or "-nan" in place of the number when it is not finite.
template <std::size_t N>
const char* writeDecimal(char (&buffer)[N], double value, int precision, const char* symbol) {
  lt::TextWriter out(buffer, N);
  out.fixed(value, precision);
  if (symbol != nullptr) {
    out.text(" ");
    out.text(symbol);
  }
  return out.finish();
}

// Whole feet (toward zero), the unsigned inches left over and the sign of
// the length. Between -1 ft and 0 the whole feet are 0 and cannot carry the
// sign, so it is written in front of them ("-0' 6.0000''"); the
// feet-and-inches reader takes a leading "-" as the sign of the whole length
// and reads such text back. Only for lengths that showsWhole accepts.
struct FeetAndInches {
  long long feet;
  double inches;
  bool negative;
};

FeetAndInches splitFeet(double feet) {
  const double size = std::fabs(feet);
  const double whole = std::floor(size);
  return {static_cast<long long>(whole), (size - whole) * 12.0, feet < 0.0};
}

// Whether a layout of whole feet or inches can show v: it is finite and its
// whole part is one a double still holds exactly (beyond 2^53 there are no
// inches or fractions left to show). Also false for NaN. Such layouts write
// the lengths they cannot show in the decimal form of their main unit.
bool showsWhole(double v) {
  return std::fabs(v) < lt::kLargestWhole;
}

// The inches of a length typed in the small unit of the foot units: inches of
// 0.0254 m, whatever the foot factor.
double inchTextToMeter(const std::string& text) {
  return lt::readInches(text) * kMetersPerInch;
}

}  // namespace

// ---- PelUnit

PelUnit::~PelUnit() = default;

const char* PelUnit::digitsKey() const {
  return digitsKeyText;
}

namespace {

lt::LengthForms formsOf(const PelUnit& unit) {
  if (unit.getFormat() == PelUnit::eFeetInch) return lt::LengthForms::kFeetAndInches;
  const std::string_view symbol = unit.Unit();
  if (symbol == "in") return lt::LengthForms::kInches;
  if (symbol == "ft") return lt::LengthForms::kFeet;
  return lt::LengthForms::kMetric;
}

// number * 10^power, dividing for the negative powers so that 1500 mm is
// exactly 1.5 m.
double scaled(double number, int power) {
  const double factor = std::pow(10.0, std::abs(power));
  return power < 0 ? number / factor : number * factor;
}

}  // namespace

bool PelUnit::toMeterStrict(const std::string& text, double& meters, std::string* leftOver) const {
  meters = 0;
  if (leftOver != nullptr) leftOver->clear();
  const lt::StrictLength r = lt::readStrictLength(text, formsOf(*this));
  if (!r.ok) {
    if (leftOver != nullptr) {
      *leftOver = text.substr(r.stop);
      leftOver->erase(leftOver->find_last_not_of(" \t") + 1);
    }
    return false;
  }
  // The feet of feet and inches take the unit's factor, typed inches 0.0254 m.
  double v = toMeter(r.number) + r.inches * kMetersPerInch;
  if (formsOf(*this) == lt::LengthForms::kInches) v = toMeter(r.inches);
  if (r.metricPower != lt::StrictLength::kNoSuffix) v = scaled(r.number, r.metricPower);
  if (!std::isfinite(v)) {
    if (leftOver != nullptr) *leftOver = text;
    return false;
  }
  meters = r.negative ? -v : v;
  return true;
}

// ---- PelUnitMeter

PelUnitMeter::~PelUnitMeter() = default;

const char* PelUnitMeter::Name() const {
  return "Meter";
}
const char* PelUnitMeter::Unit() const {
  return "m";
}
const wchar_t* PelUnitMeter::UnitW() const {
  return L"m";
}
const char* PelUnitMeter::UnitSmall() const {
  return "mm";
}
const wchar_t* PelUnitMeter::UnitSmallW() const {
  return L"mm";
}
double PelUnitMeter::fromMeter(double meters) const {
  return meters;
}
double PelUnitMeter::smallFromMeter(double meters) const {
  return meters * 1000.0;
}
double PelUnitMeter::toMeter(const std::string& text) const {
  return lt::readNumber(text);
}
double PelUnitMeter::toMeter(double value) const {
  return value;
}
double PelUnitMeter::smallToMeter(double value) const {
  return value / 1000.0;
}
double PelUnitMeter::smallToMeter(const std::string& text) const {
  return lt::readNumber(text) / 1000.0;
}

const char* PelUnitMeter::fromMeterToString(double meters, bool withUnit) {
  return writeDecimal(textBuffer, fromMeter(meters), precision(), withUnit ? Unit() : nullptr);
}

// Millimetres take the main precision, not precisionSmall().
const char* PelUnitMeter::fromMeterToStringSmall(double meters, bool withUnit) {
  return writeDecimal(textBuffer, smallFromMeter(meters), precision(),
                      withUnit ? UnitSmall() : nullptr);
}

const char* PelUnitMeter::getValidatorRegEx() const {
  return "";
}
PelUnit::eFormat PelUnitMeter::getFormat() const {
  return eDecimal;
}
int PelUnitMeter::precisionSmall() const {
  return 1;
}

// ---- PelUnitMillimeter, PelUnitCentimeter and PelUnitKilometer
//
// Dividing by the powers of ten where the unit is smaller keeps whole
// numbers of them exact: 1500 mm is 1.5 m, not 1.5000000000000002.

PelUnitMillimeter::~PelUnitMillimeter() = default;
const char* PelUnitMillimeter::Name() const {
  return "Millimetre";
}
const char* PelUnitMillimeter::Unit() const {
  return "mm";
}
const wchar_t* PelUnitMillimeter::UnitW() const {
  return L"mm";
}
double PelUnitMillimeter::fromMeter(double meters) const {
  return meters * 1000.0;
}
double PelUnitMillimeter::toMeter(const std::string& text) const {
  return toMeter(lt::readNumber(text));
}
double PelUnitMillimeter::toMeter(double value) const {
  return value / 1000.0;
}

PelUnitCentimeter::~PelUnitCentimeter() = default;
const char* PelUnitCentimeter::Name() const {
  return "Centimetre";
}
const char* PelUnitCentimeter::Unit() const {
  return "cm";
}
const wchar_t* PelUnitCentimeter::UnitW() const {
  return L"cm";
}
double PelUnitCentimeter::fromMeter(double meters) const {
  return meters * 100.0;
}
double PelUnitCentimeter::toMeter(const std::string& text) const {
  return toMeter(lt::readNumber(text));
}
double PelUnitCentimeter::toMeter(double value) const {
  return value / 100.0;
}

PelUnitKilometer::~PelUnitKilometer() = default;
const char* PelUnitKilometer::Name() const {
  return "Kilometre";
}
const char* PelUnitKilometer::Unit() const {
  return "km";
}
const wchar_t* PelUnitKilometer::UnitW() const {
  return L"km";
}
double PelUnitKilometer::fromMeter(double meters) const {
  return meters / 1000.0;
}
double PelUnitKilometer::toMeter(const std::string& text) const {
  return toMeter(lt::readNumber(text));
}
double PelUnitKilometer::toMeter(double value) const {
  return value * 1000.0;
}

// ---- PelUnitInch

PelUnitInch::~PelUnitInch() = default;

const char* PelUnitInch::Name() const {
  return "Inch";
}
const char* PelUnitInch::Unit() const {
  return "in";
}
const wchar_t* PelUnitInch::UnitW() const {
  return L"in";
}
const char* PelUnitInch::UnitSmall() const {
  return "in";
}
const wchar_t* PelUnitInch::UnitSmallW() const {
  return L"in";
}
double PelUnitInch::fromMeter(double meters) const {
  return meters * kInchesPerMeter;
}
double PelUnitInch::smallFromMeter(double meters) const {
  return fromMeter(meters);
}
double PelUnitInch::toMeter(const std::string& text) const {
  return toMeter(lt::readInches(text));
}
double PelUnitInch::toMeter(double value) const {
  return value * kMetersPerInch;
}
double PelUnitInch::smallToMeter(double value) const {
  return toMeter(value);
}
double PelUnitInch::smallToMeter(const std::string& text) const {
  return toMeter(text);
}

const char* PelUnitInch::fromMeterToString(double meters, bool withUnit) {
  return writeDecimal(textBuffer, fromMeter(meters), precision(), withUnit ? Unit() : nullptr);
}

const char* PelUnitInch::fromMeterToStringSmall(double meters, bool withUnit) {
  return writeDecimal(textBuffer, fromMeter(meters), precisionSmall(), withUnit ? Unit() : nullptr);
}

const char* PelUnitInch::getValidatorRegEx() const {
  return "";
}
PelUnit::eFormat PelUnitInch::getFormat() const {
  return eDecimal;
}
int PelUnitInch::precisionSmall() const {
  return 3;
}

// ---- PelUnitInchFraction

PelUnitInchFraction::~PelUnitInchFraction() = default;

const char* PelUnitInchFraction::Name() const {
  return "Inch fraction";
}

void PelUnitInchFraction::calchFraction(double inches) {
  char text[lt::kFractionTextSize];
  const std::size_t n = lt::writeFraction(inches, denominatorLimit, text);
  fractionText.assign(text, n);
}

const char* PelUnitInchFraction::fromMeterToString(double meters, bool withUnit) {
  const double inches = fromMeter(meters);
  calchFraction(inches);
  if (!showsWhole(inches)) {
    return writeDecimal(textBuffer, inches, precision(), withUnit ? Unit() : nullptr);
  }
  lt::TextWriter out(textBuffer, sizeof textBuffer);
  out.text(fractionText);
  if (withUnit) {
    out.text(" ");
    out.text(Unit());
  }
  return out.finish();
}

const char* PelUnitInchFraction::fromMeterToStringSmall(double meters, bool withUnit) {
  return PelUnitInchFraction::fromMeterToString(meters, withUnit);
}

const char* PelUnitInchFraction::getValidatorRegEx() const {
  return " ";
}
PelUnit::eFormat PelUnitInchFraction::getFormat() const {
  return eInchFraction;
}

// ---- PelUnitFoot

PelUnitFoot::~PelUnitFoot() = default;

const char* PelUnitFoot::Name() const {
  return "Feet";
}
const char* PelUnitFoot::Unit() const {
  return "ft";
}
const wchar_t* PelUnitFoot::UnitW() const {
  return L"ft";
}
const char* PelUnitFoot::UnitSmall() const {
  return "in";
}
const wchar_t* PelUnitFoot::UnitSmallW() const {
  return L"in";
}
double PelUnitFoot::fromMeter(double meters) const {
  return meters * kFeetPerMeter;
}
double PelUnitFoot::smallFromMeter(double meters) const {
  return fromMeter(meters) * 12.0;
}

// Only the first "ft" and the first "'" go, wherever they stand, so an
// apostrophe between digits joins them ("1'2" is 12 ft).
double PelUnitFoot::toMeter(const std::string& text) const {
  std::string s = text;
  if (const auto at = s.find("ft"); at != std::string::npos) s.erase(at, 2);
  if (const auto at = s.find('\''); at != std::string::npos) s.erase(at, 1);
  return toMeter(lt::readNumber(s));
}

double PelUnitFoot::toMeter(double value) const {
  return value * kMetersPerFoot;
}
double PelUnitFoot::smallToMeter(double value) const {
  return toMeter(value / 12.0);
}
double PelUnitFoot::smallToMeter(const std::string& text) const {
  return inchTextToMeter(text);
}

const char* PelUnitFoot::fromMeterToString(double meters, bool withUnit) {
  return writeDecimal(textBuffer, fromMeter(meters), precision(), withUnit ? Unit() : nullptr);
}

const char* PelUnitFoot::fromMeterToStringSmall(double meters, bool withUnit) {
  return writeDecimal(textBuffer, fromMeter(meters) * 12.0, precisionSmall(),
                      withUnit ? UnitSmall() : nullptr);
}

const char* PelUnitFoot::getValidatorRegEx() const {
  return "";
}
PelUnit::eFormat PelUnitFoot::getFormat() const {
  return eDecimal;
}
int PelUnitFoot::precisionSmall() const {
  return 3;
}

// ---- PelUnitFootInch

PelUnitFootInch::~PelUnitFootInch() = default;

const char* PelUnitFootInch::Name() const {
  return "Feet and Inches";
}

double PelUnitFootInch::toMeter(const std::string& text) const {
  const lt::FeetInchesText parts = lt::splitFeetInches(text);
  // Typed inches are 0.0254 m each; the feet take this unit's own factor.
  const double inchMeters = parts.inches.empty() ? 0.0 : inchTextToMeter(parts.inches);
  const double feetMeters = parts.feet.empty() ? 0.0 : toMeter(lt::readNumber(parts.feet));
  return parts.negative ? feetMeters - inchMeters : feetMeters + inchMeters;
}

// Inches that round to 12 at the chosen precision are carried into the feet:
// 9.999999999999998 ft is "10' 0.0000''", not "9' 12.0000''".
const char* PelUnitFootInch::fromMeterToString(double meters, bool /*withUnit*/) {
  const double feet = fromMeter(meters);
  if (!showsWhole(feet)) return writeDecimal(textBuffer, feet, precision(), Unit());
  FeetAndInches parts = splitFeet(feet);
  char inches[sizeof textBuffer];
  lt::TextWriter inchText(inches, sizeof inches);
  inchText.fixed(parts.inches, precision());
  inchText.finish();
  if (lt::readNumber(inches) >= 12.0) {
    ++parts.feet;
    lt::TextWriter zero(inches, sizeof inches);
    zero.fixed(0.0, precision());
    zero.finish();
  }
  lt::TextWriter out(textBuffer, sizeof textBuffer);
  if (parts.negative) out.text("-");
  out.integer(parts.feet);
  out.text("' ");
  out.text(inches);
  out.text("''");
  return out.finish();
}

PelUnit::eFormat PelUnitFootInch::getFormat() const {
  return eFeetInch;
}

// ---- PelUnitFootFraction

PelUnitFootFraction::~PelUnitFootFraction() = default;

const char* PelUnitFootFraction::Name() const {
  return "Feet and Inches fraction";
}

const char* PelUnitFootFraction::fromMeterToString(double meters, bool /*withUnit*/) {
  const double feet = fromMeter(meters);
  if (!showsWhole(feet)) return writeDecimal(textBuffer, feet, precision(), Unit());
  FeetAndInches parts = splitFeet(feet);
  // The inches are written as a default inch-fraction unit writes them; 12
  // of them (within 1/64) are one more foot.
  char fraction[lt::kFractionTextSize];
  std::size_t n = lt::writeFraction(parts.inches, kDefaultDenominatorLimit, fraction);
  if (std::string_view(fraction, n) == "12") {
    ++parts.feet;
    n = lt::writeFraction(0.0, kDefaultDenominatorLimit, fraction);
  }
  lt::TextWriter out(textBuffer, sizeof textBuffer);
  if (parts.negative) out.text("-");
  out.integer(parts.feet);
  out.text(" ");
  out.text(std::string_view(fraction, n));
  return out.finish();
}

const char* PelUnitFootFraction::fromMeterToStringSmall(double meters, bool withUnit) {
  return PelUnitFootFraction::fromMeterToString(meters, withUnit);
}

int PelUnitFootFraction::precisionSmall() const {
  return precision();
}

// ---- PelUnitUSSurveyFoot and PelUnitUSSurveyFootInch
//
// A US survey foot is 1200/3937 m; multiplying first keeps 1200 m exactly
// 3937 ft and back.

PelUnitUSSurveyFoot::~PelUnitUSSurveyFoot() = default;

const char* PelUnitUSSurveyFoot::Name() const {
  return "USSurveyFeet";
}
double PelUnitUSSurveyFoot::fromMeter(double meters) const {
  return (meters * 3937.0) / 1200.0;
}
double PelUnitUSSurveyFoot::toMeter(double value) const {
  return (value * 1200.0) / 3937.0;
}

PelUnitUSSurveyFootInch::~PelUnitUSSurveyFootInch() = default;

const char* PelUnitUSSurveyFootInch::Name() const {
  return "USSurveyFeet and Inch";
}
double PelUnitUSSurveyFootInch::fromMeter(double meters) const {
  return (meters * 3937.0) / 1200.0;
}
double PelUnitUSSurveyFootInch::toMeter(double value) const {
  return (value * 1200.0) / 3937.0;
}
