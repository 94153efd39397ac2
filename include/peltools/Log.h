// A log file for hosts: one text line per message.
//
// The log keeps no file open between messages. Each message opens the file for
// appending (creating it when missing), writes the caller's text and a line end
// ("\n") and closes the file again, so the log is complete on disk after every
// call and other programs can read it at any time. Nothing is added to a line:
// no time stamp, level or process. Failures are silent: a message that cannot
// be written is dropped.
//
// File names: `const char*` and `std::string` are code-page text (the narrow
// encoding of the process's LC_CTYPE locale), wide text is UTF-16. Names are
// stored as given, without normalising; the file written and the file Clear
// deletes are both the one FileName::OsPath() names, so "logs\\run.log" is
// logs/run.log here.
#pragma once

#include <peltools/Export.h>
#include <peltools/FileName.h>

#include <string>

namespace pel {

/// A log without a file name is inert. Setting a name makes the log available
/// and enabled when the name is non-empty, unavailable and disabled when it is
/// empty.
///
///   Log log("/var/log/scan.log");
///   log("scan started");                 => file gains "scan started\n"
///   log.printf("%d points", 1200);       => file gains "1200 points\n"
///   log.Enable(false); log("x");         => nothing written
class PELTOOLS_API Log {
 public:
  /// No file name; unavailable and disabled.
  Log();
  /// Code-page name; null => as Log().
  Log(const char* fileName);
  /// Code-page name.
  Log(const std::string& fileName);
  /// Null => as Log().
  Log(const wchar_t* fileName);
  Log(const std::wstring& fileName);
  /// The other's wide path.
  Log(const pelsdll::FileName& fileName);
  /// Copies both flags and the file name (normalised, as FileName copies are).
  Log(const Log& other);
  /// Copies both flags and the file name.
  Log& operator=(const Log& other);
  ~Log();

  /// Sets the file name and both flags as the constructors do; a null text
  /// changes nothing (the previous name and flags stay).
  void SetLogFileName(const char* fileName);
  void SetLogFileName(const std::string& fileName);
  void SetLogFileName(const wchar_t* fileName);
  void SetLogFileName(const std::wstring& fileName);
  void SetLogFileName(const pelsdll::FileName& fileName);

  /// The file name as code-page text; valid until the next call on the log.
  const char* LogFileName();

  /// When available: messages are written from now on only when on is true.
  /// Without a file name: nothing.
  void Enable(bool on);
  bool IsEnabled() const { return enabled_; }

  /// When enabled: appends text and "\n" to the file. Null text: nothing.
  void operator()(const char* text);
  void print(const char* text);
  void print(const std::string& text);
  /// When enabled: formats printf-style, keeps at most the first 1023
  /// characters and writes them as one line. Never throws; a null format
  /// writes nothing.   printf("%s", 2000 x "a") => 1023 x "a" "\n".
  void printf(const char* format, ...) PELTOOLS_PRINTF_FORMAT(2, 3);

  /// When available: deletes the log file (a failure is ignored), also while
  /// disabled.
  void Clear();

 private:
  void nameChanged();

  bool available_ = false;
  bool enabled_ = false;
  pelsdll::FileName fileName_;
};

}  // namespace pel
