// The deployment's product profile: brand rows, product texts, the update
// location and the anonymous FTP password, with neutral built-in values that
// a profile file replaces.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace peltools::runtime {

/// One brand's texts. Which getters read which field depends on the brand id
/// (homepage for ids 1 to 3, support for ids 1 and 3, appName for ids 1 and
/// 3); a field that no getter reads for that id is kept but never answered.
struct BrandRow {
  std::wstring appData;       // folder name for application data
  std::wstring appIcon;       // icon resource under ":/PixMaps/"
  std::wstring company;       // full company name
  std::wstring companyShort;  // short company name
  std::wstring appName;       // brand-prefixed application name (ids 1 and 3)
  std::wstring homepage;
  std::wstring support;
};

struct Profile {
  std::array<BrandRow, 5> brands;  // ids 1 to 5
  std::wstring productName;        // the plain product name of every brand
  std::wstring manualStem;         // file-name stem of the user manual
  std::wstring softwareUpdate;     // FTP URL of the updates (id 1); may carry credentials
  std::optional<std::string> anonymousFtpPassword;  // bytes for the wire
};

/// The built-in values: neutral names, no addresses, no update location, no
/// anonymous password (the FTP layer's default applies).
[[nodiscard]] Profile builtInProfile();

/// Reads the profile file at path (UTF-16) over base. Only values the file
/// gives replace those of base; an application name of id 1 or 3 that the
/// file does not give is rebuilt from the file's brand prefix and product
/// name. nullopt when the file is missing, is not well-formed XML, or its root
/// is not <peltoolsProfile>.
///   valid file with <product name="Scan"/> => base with productName L"Scan";
///   L"/no/such.xml" => nullopt.
[[nodiscard]] std::optional<Profile> readProfile(const std::wstring& path, const Profile& base);

/// Where the profile is looked for: $PELTOOLS_PROFILE when set and not empty
/// (UTF-8, as wide), otherwise "peltools-profile.xml" in the folder of the
/// host executable.   PELTOOLS_PROFILE=/etc/p.xml => L"/etc/p.xml";
///   unset, executable /opt/app/prog => L"/opt/app/peltools-profile.xml".
[[nodiscard]] std::wstring profileLocation();

/// The profile in force: read from profileLocation() on first use, the
/// built-in values when that fails.
[[nodiscard]] const Profile& activeProfile();

/// Puts profile in force in place of the one read (for tests).
void setActiveProfile(Profile profile);

}  // namespace peltools::runtime
