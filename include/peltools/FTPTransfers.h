// One-call FTP transfers: fetch one file from, or put one file on, a server.
//
// Each call builds a client of its own on a new CBlockingSocket (10-second
// time-out, 2048-byte buffer), logs on at port 21 without firewall, moves the
// file in the Image type over an active data connection, logs out and
// destroys the client. The members CFTPClient::FtpGet and FtpPut do the same
// on an existing client as the anonymous user (FTPClient.h).
//
// The anonymous logon sends the user "anonymous" with the library's anonymous
// password, peltools::AnonymousFtpPassword() (Manuf.h; "anonymous@" unless the
// deployment or the host sets another).
//
// Texts: server, user, password and remote paths go to the server byte for
// byte; local paths are code-page text.
#pragma once

#include <peltools/Export.h>

namespace nsFTP {

/// Downloads remote into local, replacing it (local is deleted first).
/// The named logon is used when user is not empty and password is neither
/// null nor empty; otherwise the anonymous logon.
/// Returns 0 when the download succeeded, −1 otherwise (a null server, user,
/// remote or local included, which connects to nothing).
///   FtpGetFile("ftp.example.org", "", nullptr, "/pub/a.bin", "/tmp/a.bin") => 0 (anonymous)
///   FtpGetFile("ftp.example.org", "u", "p", "/missing", "/tmp/x")         => −1
///   FtpGetFile("ftp.example.org", "u", "p", "/a.bin", nullptr)            => −1
PELTOOLS_API int FtpGetFile(const char* server, const char* user, const char* password,
                            const char* remote, const char* local);

/// Uploads local to remote. The anonymous logon is used when user or
/// password is null; otherwise the named logon with the texts as given, empty
/// ones included. When remoteFolder is not null it is created first (MKD);
/// then remote is deleted (DELE); the outcome of both is ignored, so that an
/// existing folder or a missing file does not stop the upload.
/// Returns 0 when the upload succeeded, −1 otherwise (a null server, local or
/// remote included).
///   FtpWriteFile("host", "u", "p", "/tmp/a.bin", "/in/a.bin", "/in") => 0
///   FtpWriteFile("host", nullptr, nullptr, "/tmp/a", "a", nullptr)   => anonymous, 0
PELTOOLS_API int FtpWriteFile(const char* server, const char* user, const char* password,
                              const char* local, const char* remote, const char* remoteFolder);

}  // namespace nsFTP
