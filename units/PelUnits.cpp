// The unit registry and the library's global units.
#include <peltools/Units.h>

#include <cstring>
#include <memory>

// Both globals are constant-initialised (constinit): they hold their state
// before any constructor of the library or the host runs, so a global of
// another file may use `units` at load whatever order the files are
// initialised in. Statically initialised objects are still destroyed in the
// reverse order of their definition within this file, so `units` (defined
// second) is destroyed before `fallbackMeter`, and a registry destroyed
// first leaves its current-unit pointer on a live unit.
constinit PelUnitMeter fallbackMeter;
constinit PelUnits units;

PelUnits::PelUnits(const PelUnits& other) : PelUnits() {
  Init(other.Current());
}

PelUnits& PelUnits::operator=(const PelUnits& other) {
  // other.Current() is a name literal of a unit class, valid through the
  // rebuild even when other is this registry.
  Init(other.Current());
  return *this;
}

PelUnits::~PelUnits() {
  current = &fallbackMeter;
  for (PelUnit* unit : unitList) delete unit;
}

namespace {

// One place of the list: how its unit is made, and how it is set back to the
// state a fresh one has.
template <class U>
struct Place {
  static PelUnit* make() { return new U(); }
  static void reset(PelUnit* unit) { *static_cast<U*>(unit) = U(); }
};

struct PlaceOps {
  PelUnit* (*make)();
  void (*reset)(PelUnit*);
};

// The list in its fixed order: index i always holds a unit of kPlaces[i].
constexpr PlaceOps kPlaces[] = {
    {Place<PelUnitMeter>::make, Place<PelUnitMeter>::reset},
    {Place<PelUnitInch>::make, Place<PelUnitInch>::reset},
    {Place<PelUnitFoot>::make, Place<PelUnitFoot>::reset},
    {Place<PelUnitFootInch>::make, Place<PelUnitFootInch>::reset},
    {Place<PelUnitUSSurveyFoot>::make, Place<PelUnitUSSurveyFoot>::reset},
    {Place<PelUnitUSSurveyFootInch>::make, Place<PelUnitUSSurveyFootInch>::reset},
};

}  // namespace

int PelUnits::Init(const char* name) {
  if (unitList.empty()) {
    // All allocation comes first, so a failure leaves the registry empty.
    std::unique_ptr<PelUnit> fresh[std::size(kPlaces)];
    for (std::size_t i = 0; i < std::size(kPlaces); ++i) fresh[i].reset(kPlaces[i].make());
    unitList.reserve(std::size(kPlaces));
    for (auto& unit : fresh) unitList.push_back(unit.release());
  } else {
    // Callers may hold these units through CurrentPtr() or operator[]. Each
    // is set back to a fresh unit's state where it stands, so every such
    // pointer stays valid and a later Init costs no memory.
    for (std::size_t i = 0; i < std::size(kPlaces); ++i) kPlaces[i].reset(unitList[i]);
  }

  current = unitList.front();
  if (name != nullptr) static_cast<void>(Change(name));
  return Units();
}

bool PelUnits::Change(const char* name) {
  if (name == nullptr) return false;
  for (PelUnit* unit : unitList) {
    if (std::strcmp(unit->Name(), name) != 0) continue;
    current = unit;
    return true;
  }
  return false;
}

const char* PelUnits::Current() const {
  return current->Name();
}
PelUnit* PelUnits::CurrentPtr() const {
  return current;
}
int PelUnits::Units() const {
  return static_cast<int>(unitList.size());
}

PelUnit& PelUnits::operator[](unsigned int i) const {
  if (i >= unitList.size()) return fallbackMeter;
  return *unitList[i];
}

PelUnit& PelUnits::getMeterUnit() const {
  if (unitList.empty()) return fallbackMeter;
  return *unitList.front();
}

int PelUnits::precision() const {
  return current->precision();
}
int PelUnits::precisionSmall() const {
  return current->precisionSmall();
}

const char* PelUnits::Unit() const {
  return current->Unit();
}
const wchar_t* PelUnits::UnitW() const {
  return current->UnitW();
}
const char* PelUnits::UnitSmall() const {
  return current->UnitSmall();
}
const wchar_t* PelUnits::UnitSmallW() const {
  return current->UnitSmallW();
}
double PelUnits::fromMeter(double meters) const {
  return current->fromMeter(meters);
}
double PelUnits::smallFromMeter(double meters) const {
  return current->smallFromMeter(meters);
}
double PelUnits::toMeter(const std::string& text) const {
  return current->toMeter(text);
}
double PelUnits::toMeter(double value) const {
  return current->toMeter(value);
}
double PelUnits::smallToMeter(double value) const {
  return current->smallToMeter(value);
}
double PelUnits::smallToMeter(const std::string& text) const {
  return current->smallToMeter(text);
}
bool PelUnits::toMeterStrict(const std::string& text, double& meters, std::string* leftOver) const {
  return current->toMeterStrict(text, meters, leftOver);
}
const char* PelUnits::fromMeterToString(double meters, bool withUnit) {
  return current->fromMeterToString(meters, withUnit);
}
const char* PelUnits::fromMeterToStringSmall(double meters, bool withUnit) {
  return current->fromMeterToStringSmall(meters, withUnit);
}
PelUnit::eFormat PelUnits::getFormat() const {
  return current->getFormat();
}
