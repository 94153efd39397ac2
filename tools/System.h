// The few system services of peltool that differ between Linux and Windows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

namespace peltool {

/// Runs handler on Ctrl-C (SIGINT) while the guard lives and puts the
/// previous handling back when it goes. A read or a wait that Ctrl-C breaks
/// is not restarted, so the caller sees it end. With once, only the first
/// Ctrl-C goes to the handler and the next one ends the tool (on Windows the
/// C runtime's signal() decides).
class InterruptGuard {
 public:
  InterruptGuard(void (*handler)(int), bool once);
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  struct Previous;
  std::unique_ptr<Previous> previous_;
};

/// Asks for a secret on the terminal with echo off; "" when there is no
/// terminal. The line end is not part of the answer.
std::string promptSecret(const std::string& prompt);

/// Moves from onto to, replacing a file that is there (rename on Linux;
/// Windows' rename refuses an existing target). False on failure, errno set.
bool replaceFile(const std::string& from, const std::string& to);

/// The path is absolute on this system: "/x" here; "C:\x", "C:/x", "\\host\x"
/// and "\x" on Windows.
bool isAbsolutePath(const std::string& path);

/// Something exists under the path; a symbolic link counts itself, not its
/// target (lstat on Linux).
bool pathExistsNoFollow(const std::string& path);

/// The UTC calendar time of t (gmtime_r on Linux, gmtime_s on Windows).
bool utcTime(std::time_t t, std::tm& out);

/// The system's text for an OS error code (strerror; FormatMessage of the
/// Winsock and Win32 codes on Windows).
std::string systemErrorText(long code);

/// in and out name one existing file (by another name or a hard link): the
/// same device and inode here, the same volume and file index on Windows,
/// whose stat has no inode numbers.
bool sameExistingFile(const std::string& in, const std::string& out);

/// Makes stream carry bytes unchanged (binary) or back as text. Windows'
/// standard streams start in text mode, which turns "\n" into "\r\n" and ends
/// input at a Ctrl-Z byte; Linux streams are always bytes.
void binaryStream(std::FILE* stream, bool binary);

/// The standard stream fd (0, 1, 2) is a terminal: isatty here; on Windows a
/// console, since the C runtime's isatty is true for every character device,
/// NUL among them, where a prompt would read nothing.
bool isTerminal(int fd);

/// Whether the file's permissions let other users read it (group or other
/// bits here). Windows keeps access lists instead, which a mode does not
/// show: false there.
bool othersMayRead(const std::string& path);

/// Moves the stream to offset bytes from its start, with 64-bit offsets
/// (fseeko here; _fseeki64 on Windows, whose long has 32 bits).
bool seekFile(std::FILE* file, std::int64_t offset);

/// The current folder; "" when it cannot be read.
std::string currentFolder();

}  // namespace peltool
