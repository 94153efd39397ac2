// Helpers shared by the unit tests: every unit class by a short name, and a
// scope that switches both the C and the C++ global locale.
#pragma once

#include <peltools/Units.h>

#include <clocale>
#include <locale>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace unitstest {

inline std::unique_ptr<PelUnit> makeUnit(std::string_view kind) {
  if (kind == "meter") return std::make_unique<PelUnitMeter>();
  if (kind == "inch") return std::make_unique<PelUnitInch>();
  if (kind == "inchfraction") return std::make_unique<PelUnitInchFraction>();
  if (kind == "foot") return std::make_unique<PelUnitFoot>();
  if (kind == "footinch") return std::make_unique<PelUnitFootInch>();
  if (kind == "footfraction") return std::make_unique<PelUnitFootFraction>();
  if (kind == "surveyfoot") return std::make_unique<PelUnitUSSurveyFoot>();
  if (kind == "surveyfootinch") return std::make_unique<PelUnitUSSurveyFootInch>();
  if (kind == "millimeter") return std::make_unique<PelUnitMillimeter>();
  if (kind == "centimeter") return std::make_unique<PelUnitCentimeter>();
  if (kind == "kilometer") return std::make_unique<PelUnitKilometer>();
  throw std::invalid_argument(std::string(kind));
}

inline constexpr const char* kAllKinds[] = {
    "meter",      "inch",           "inchfraction", "foot",       "footinch", "footfraction",
    "surveyfoot", "surveyfootinch", "millimeter",   "centimeter", "kilometer"};

/// Sets the C locale (setlocale LC_ALL) and the global C++ locale for one
/// scope and restores both afterwards.
class HostLocale {
 public:
  explicit HostLocale(const char* name) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    previousC_ = old != nullptr ? old : "C";
    ok_ = std::setlocale(LC_ALL, name) != nullptr;
    if (!ok_) return;
    try {
      previousCpp_ = std::locale::global(std::locale(name));
    } catch (const std::runtime_error&) {
      ok_ = false;
    }
  }
  ~HostLocale() {
    std::setlocale(LC_ALL, previousC_.c_str());
    std::locale::global(previousCpp_);
  }
  HostLocale(const HostLocale&) = delete;
  HostLocale& operator=(const HostLocale&) = delete;

  bool ok() const { return ok_; }

 private:
  std::string previousC_;
  std::locale previousCpp_;
  bool ok_ = false;
};

}  // namespace unitstest
