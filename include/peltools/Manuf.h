// Product profile: the brand the host runs as, and the deployment settings
// that go with it (brand texts, update location, anonymous FTP password).
#pragma once

#include <peltools/Export.h>

#include <string>

namespace peltools {

/// The password the FTP transfers send for the "anonymous" user.
/// A value set with SetAnonymousFtpPassword wins; otherwise the deployment
/// profile's value when it names one; otherwise "anonymous@".
///   (nothing set, no profile)         => "anonymous@"
///   SetAnonymousFtpPassword("me@x")   => "me@x"
PELTOOLS_API std::string AnonymousFtpPassword();

/// Replaces the anonymous FTP password for the rest of the process.
///   SetAnonymousFtpPassword("ops@example.org"); AnonymousFtpPassword() => "ops@example.org"
PELTOOLS_API void SetAnonymousFtpPassword(const std::string& password);

}  // namespace peltools
