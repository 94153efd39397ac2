// Source position handed to CNotification::OnError with each report.
#pragma once

namespace nsFTP::detail {

/// The file-name part of a compiler path, so that reports carry "FTPClient.cpp"
/// and not the build machine's folders: "/src/net/ftp/FTPClient.cpp" => "FTPClient.cpp".
constexpr const char* sourceFileName(const char* path) {
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') name = p + 1;
  }
  return name;
}

}  // namespace nsFTP::detail

/// The reporting site as the two trailing arguments of CFTPClient::ReportError:
///   ReportError("Logon failed.", PELTOOLS_FTP_SITE);
#define PELTOOLS_FTP_SITE ::nsFTP::detail::sourceFileName(__FILE__), __LINE__

/// In place of PELTOOLS_FTP_SITE where a failure is not to be reported
/// (a best-effort close, a message the caller reports later):
///   RunSocketStep(socket, close, PELTOOLS_FTP_UNREPORTED);
#define PELTOOLS_FTP_UNREPORTED nullptr, 0
