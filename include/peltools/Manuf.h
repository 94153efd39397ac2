// Product profile: the brand the host runs as, the texts and resource names
// that go with it, and the anonymous FTP password of the FTP transfers.
//
// The brand rows, the plain product name, the manual's file-name stem, the
// software-update location and the anonymous FTP password are settings of the
// deployment. The library has neutral built-in values (no addresses, an empty
// update location) and replaces them with those of a profile file, read once
// on first use: the file named by the environment variable PELTOOLS_PROFILE
// when that is set and not empty, otherwise "peltools-profile.xml" in the
// folder of the host executable. A missing or malformed profile leaves the
// built-in values. The README describes the file's format.
//
// The current brand is one unsynchronised process-wide value: a host sets it
// once at start, before other threads ask for the profile. All texts are wide
// (UTF-16) and returned by value; none of these functions fails.
#pragma once

#include <peltools/Export.h>

#include <cstdint>
#include <string>

namespace peltools {

/// Brand ids. Any other value is accepted too and answered with the values of
/// MANUF_OWN (and the plain product name as application name).
enum manuf_t : std::int32_t {
  MANUF_OWN = 1,        // the maker's own brand
  MANUF_PARTNER_2 = 2,  // the four partner brands
  MANUF_PARTNER_3 = 3,
  MANUF_PARTNER_4 = 4,
  MANUF_PARTNER_5 = 5,
};

/// Makes id the current brand; always true, any value is accepted.
///   ManufDefine(MANUF_PARTNER_2) => true, ManufGet() == 2;
///   ManufDefine(manuf_t{0}) => true, ManufGet() == 0.
PELTOOLS_API bool ManufDefine(manuf_t id);

/// The current brand: MANUF_OWN until a host defines another.
PELTOOLS_API manuf_t ManufGet();

/// Application name: the product name with the brand in front for ids 1 and
/// 3, the plain product name for every other id.
///   id 1 => L"<own short company> <product>";  id 4 => L"<product>".
PELTOOLS_API std::wstring ManufAppName();

/// The application version, the same for every brand: L"8.5.0".
PELTOOLS_API std::wstring ManufAppVersion();

/// Full and short company name of the brand (ids 1 to 5; other ids: id 1's).
PELTOOLS_API std::wstring ManufCompany();
PELTOOLS_API std::wstring ManufCompanyShort();

/// Name of the brand's folder for application data (ids 1 to 5; other ids:
/// id 1's).   id 1 with built-in values => L"Pel".
PELTOOLS_API std::wstring ManufAppData();

/// Resource path of the brand's application icon, a vector image under
/// L":/PixMaps/" (ids 1 to 5; other ids: id 1's).
PELTOOLS_API std::wstring ManufAppIcon();

/// Resource path of the splash screen: L":/PixMaps/splash-oem.png" for ids 2
/// to 5, L":/PixMaps/splash.png" for id 1 and unknown ids.
PELTOOLS_API std::wstring ManufSplashScreen();

/// Homepage address of the brand for ids 1 to 3; id 1's for every other id.
PELTOOLS_API std::wstring ManufHomepage();

/// Support e-mail address of the brand for ids 1 and 3; id 1's otherwise.
PELTOOLS_API std::wstring ManufSupport();

/// The software-update location (an FTP URL, which may carry a user name and
/// password) for id 1; L"" for every other id and when none is configured.
PELTOOLS_API std::wstring ManufSoftwareUpdate();

/// Relative path of the user manual, by plain concatenation, the same for
/// every brand: L"Help/" + manual stem + L"." + first + L"." + second +
/// (pdf ? L".pdf" : L".html"). Nothing is normalised or checked on disk.
///   stem "manual": (L"en", L"8", false) => L"Help/manual.en.8.html";
///                  (L"en", L"8", true)  => L"Help/manual.en.8.pdf".
PELTOOLS_API std::wstring ManufHelp(const std::wstring& first, const std::wstring& second,
                                    bool pdf);

/// The password the FTP transfers send for the "anonymous" user, as bytes for
/// the wire. A value set with SetAnonymousFtpPassword wins; otherwise the
/// profile's value when it gives one; otherwise "anonymous@".
///   (nothing set, no profile)         => "anonymous@"
///   SetAnonymousFtpPassword("me@x")   => "me@x"
PELTOOLS_API std::string AnonymousFtpPassword();

/// Replaces the anonymous FTP password for the rest of the process.
///   SetAnonymousFtpPassword("ops@example.org"); AnonymousFtpPassword() => "ops@example.org"
PELTOOLS_API void SetAnonymousFtpPassword(const std::string& password);

}  // namespace peltools
