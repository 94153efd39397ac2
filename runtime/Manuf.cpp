// The Manuf functions: the brand the host runs as and the texts of its row,
// read from the active product profile (Profile.cpp), and the anonymous FTP
// password, which a host may set in place of the profile's.
#include <peltools/Manuf.h>

#include <optional>

#include "runtime/Profile.h"

namespace peltools {
namespace {

manuf_t currentBrand = MANUF_OWN;

std::optional<std::string>& hostAnonymousPassword() {
  static std::optional<std::string> value;
  return value;
}

bool isBrand(manuf_t id) {
  return id >= MANUF_OWN && id <= MANUF_PARTNER_5;
}

// The row of the current brand; unknown ids answer with the own brand's row.
const runtime::BrandRow& ownRow() {
  const auto& brands = runtime::activeProfile().brands;
  return isBrand(currentBrand) ? brands[static_cast<std::size_t>(currentBrand - 1)] : brands[0];
}

const runtime::BrandRow& firstRow() {
  return runtime::activeProfile().brands[0];
}

}  // namespace

bool ManufDefine(manuf_t id) {
  currentBrand = id;
  return true;
}

manuf_t ManufGet() {
  return currentBrand;
}

std::wstring ManufAppName() {
  if (currentBrand == MANUF_OWN || currentBrand == MANUF_PARTNER_3) return ownRow().appName;
  return runtime::activeProfile().productName;
}

std::wstring ManufAppVersion() {
  return L"8.5.0";
}

std::wstring ManufCompany() {
  return ownRow().company;
}

std::wstring ManufCompanyShort() {
  return ownRow().companyShort;
}

std::wstring ManufAppData() {
  return ownRow().appData;
}

std::wstring ManufAppIcon() {
  return ownRow().appIcon;
}

std::wstring ManufSplashScreen() {
  if (isBrand(currentBrand) && currentBrand != MANUF_OWN) return L":/PixMaps/splash-oem.png";
  return L":/PixMaps/splash.png";
}

std::wstring ManufHomepage() {
  if (currentBrand >= MANUF_OWN && currentBrand <= MANUF_PARTNER_3) return ownRow().homepage;
  return firstRow().homepage;
}

std::wstring ManufSupport() {
  if (currentBrand == MANUF_OWN || currentBrand == MANUF_PARTNER_3) return ownRow().support;
  return firstRow().support;
}

std::wstring ManufSoftwareUpdate() {
  if (currentBrand != MANUF_OWN) return L"";
  return runtime::activeProfile().softwareUpdate;
}

std::wstring ManufHelp(const std::wstring& first, const std::wstring& second, bool pdf) {
  return L"Help/" + runtime::activeProfile().manualStem + L"." + first + L"." + second +
         (pdf ? L".pdf" : L".html");
}

std::string AnonymousFtpPassword() {
  if (const auto& set = hostAnonymousPassword()) return *set;
  if (const auto& fromProfile = runtime::activeProfile().anonymousFtpPassword) return *fromProfile;
  return "anonymous@";
}

void SetAnonymousFtpPassword(const std::string& password) {
  hostAnonymousPassword() = password;
}

}  // namespace peltools
