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
  for (PelUnit* unit : retiredUnits) delete unit;
}

int PelUnits::Init(const char* name) {
  std::unique_ptr<PelUnit> fresh[] = {
      std::make_unique<PelUnitMeter>(),        std::make_unique<PelUnitInch>(),
      std::make_unique<PelUnitFoot>(),         std::make_unique<PelUnitFootInch>(),
      std::make_unique<PelUnitUSSurveyFoot>(), std::make_unique<PelUnitUSSurveyFootInch>(),
  };
  // Callers may hold units of an earlier list through CurrentPtr() or
  // operator[]; those stay alive, unlisted, until the registry goes. All
  // allocation comes first, so a failure leaves the registry as it was.
  retiredUnits.reserve(retiredUnits.size() + unitList.size());
  std::vector<PelUnit*> list;
  list.reserve(std::size(fresh));
  for (auto& unit : fresh) list.push_back(unit.release());
  retiredUnits.insert(retiredUnits.end(), unitList.begin(), unitList.end());
  unitList.swap(list);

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
const char* PelUnits::fromMeterToString(double meters, bool withUnit) {
  return current->fromMeterToString(meters, withUnit);
}
const char* PelUnits::fromMeterToStringSmall(double meters, bool withUnit) {
  return current->fromMeterToStringSmall(meters, withUnit);
}
PelUnit::eFormat PelUnits::getFormat() const {
  return current->getFormat();
}
