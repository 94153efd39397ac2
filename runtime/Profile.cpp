// The product profile: the neutral built-in values, and the profile file
// ($PELTOOLS_PROFILE or peltools-profile.xml beside the executable) read over
// them once, on first use.
#include "runtime/Profile.h"

#include <peltools/FileName.h>
#include <peltools/QuickXML.h>

#include <cstring>
#include <utility>

#include "platform/codeset.h"
#include "platform/process.h"

namespace peltools::runtime {
namespace {

constexpr const char* kProfileEnv = "PELTOOLS_PROFILE";
constexpr const wchar_t* kProfileFile = L"peltools-profile.xml";
constexpr const char* kRoot = "peltoolsProfile";

// Replaces target with the attribute's value (UTF-8 in the file) when the
// element has that attribute; an attribute given as "" sets an empty value.
bool readText(TiXmlElement* element, const char* name, std::wstring& target) {
  if (element->Attribute(name) == nullptr) return false;
  QuickXML reader;
  target = reader.getAttributW(element, name);
  return true;
}

// Brand ids are written as plain decimal 1 to 5; anything else names no row.
int brandIndex(const char* id) {
  if (id == nullptr || std::strlen(id) != 1 || id[0] < '1' || id[0] > '5') return -1;
  return id[0] - '1';
}

void readBrand(TiXmlElement* element, BrandRow& row, bool& appNameGiven) {
  readText(element, "appData", row.appData);
  readText(element, "appIcon", row.appIcon);
  readText(element, "company", row.company);
  readText(element, "companyShort", row.companyShort);
  readText(element, "homepage", row.homepage);
  readText(element, "support", row.support);
  if (readText(element, "appName", row.appName)) appNameGiven = true;
}

}  // namespace

Profile builtInProfile() {
  Profile p;
  p.productName = L"Measurement Suite";
  p.manualStem = L"manual";
  // The rows keep the relations the brands have: the own brand's data folder
  // is a short name of its own, partners 2 and 5 use their short company
  // names, partner 4's names are all one, and partner 3's application name
  // starts with its data folder name.
  p.brands[0] = {L"Pel",      L":/PixMaps/brand1.svg",       L"Own Brand Company",
                 L"OwnBrand", L"OwnBrand Measurement Suite", L"",
                 L""};
  p.brands[1] = {
      L"PartnerTwo", L":/PixMaps/brand2.svg", L"Partner Two Company", L"PartnerTwo", L"", L"", L""};
  p.brands[2] = {L"PartnerThree",
                 L":/PixMaps/brand3.svg",
                 L"Partner Three Company",
                 L"Partner3",
                 L"PartnerThree Measurement Suite",
                 L"",
                 L""};
  p.brands[3] = {
      L"PartnerFour", L":/PixMaps/brand4.svg", L"PartnerFour", L"PartnerFour", L"", L"", L""};
  p.brands[4] = {L"PartnerFive",
                 L":/PixMaps/brand5.svg",
                 L"Partner Five Company",
                 L"PartnerFive",
                 L"",
                 L"",
                 L""};
  return p;
}

std::optional<Profile> readProfile(const std::wstring& path, const Profile& base) {
  TiXmlDocument doc;
  if (!LoadFile(doc, path.c_str(), TIXML_ENCODING_UTF8)) return std::nullopt;
  TiXmlElement* root = doc.RootElement();
  if (root == nullptr || std::strcmp(root->Value(), kRoot) != 0) return std::nullopt;

  Profile p = base;
  bool appNameGiven[5] = {false, false, false, false, false};
  for (TiXmlElement* e = root->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
    const char* tag = e->Value();
    if (std::strcmp(tag, "product") == 0) {
      readText(e, "name", p.productName);
      readText(e, "manualStem", p.manualStem);
    } else if (std::strcmp(tag, "ftp") == 0) {
      // The password goes to the wire as the file's bytes.
      if (const char* password = e->Attribute("anonymousPassword")) {
        p.anonymousFtpPassword = password;
      }
    } else if (std::strcmp(tag, "brand") == 0) {
      const int index = brandIndex(e->Attribute("id"));
      if (index < 0) continue;
      readBrand(e, p.brands[static_cast<std::size_t>(index)],
                appNameGiven[static_cast<std::size_t>(index)]);
      // Only the own brand has an update location.
      if (index == 0) readText(e, "softwareUpdate", p.softwareUpdate);
    }
  }
  // The branded application names follow the file's prefix and product name
  // unless the file spells them out.
  if (!appNameGiven[0]) p.brands[0].appName = p.brands[0].companyShort + L" " + p.productName;
  if (!appNameGiven[2]) p.brands[2].appName = p.brands[2].appData + L" " + p.productName;
  return p;
}

std::wstring profileLocation() {
  if (const auto named = platform::getEnv(kProfileEnv); named && !named->empty()) {
    std::wstring wide;
    if (platform::utf8ToWide(*named, wide)) return wide;
  }
  // The wide form of the executable's folder: the code-page form would lose
  // characters that the locale cannot represent.
  return std::wstring(::FilePath::GetAppPath()) + kProfileFile;
}

namespace {

Profile& storage() {
  static Profile profile = [] {
    Profile builtIn = builtInProfile();
    auto read = readProfile(profileLocation(), builtIn);
    return read ? std::move(*read) : std::move(builtIn);
  }();
  return profile;
}

}  // namespace

const Profile& activeProfile() {
  return storage();
}

void setActiveProfile(Profile profile) {
  storage() = std::move(profile);
}

}  // namespace peltools::runtime
