// Log: the host's log file, opened for appending and closed again for every
// line.
#include <peltools/Log.h>

#include <cstdarg>
#include <cstdio>

#include "platform/fs.h"

namespace pel {

Log::Log() = default;

// Each constructor sets the name exactly as the matching setter does.
Log::Log(const char* fileName) {
  SetLogFileName(fileName);
}
Log::Log(const std::string& fileName) {
  SetLogFileName(fileName);
}
Log::Log(const wchar_t* fileName) {
  SetLogFileName(fileName);
}
Log::Log(const std::wstring& fileName) {
  SetLogFileName(fileName);
}
Log::Log(const pelsdll::FileName& fileName) {
  SetLogFileName(fileName);
}

Log::Log(const Log& other) = default;
Log& Log::operator=(const Log& other) = default;
Log::~Log() = default;

void Log::nameChanged() {
  available_ = fileName_.length() > 0;
  enabled_ = available_;
}

void Log::SetLogFileName(const char* fileName) {
  if (fileName == nullptr) return;
  fileName_ = fileName;
  nameChanged();
}

void Log::SetLogFileName(const std::string& fileName) {
  fileName_ = fileName;
  nameChanged();
}

void Log::SetLogFileName(const wchar_t* fileName) {
  if (fileName == nullptr) return;
  fileName_ = fileName;
  nameChanged();
}

void Log::SetLogFileName(const std::wstring& fileName) {
  fileName_ = fileName;
  nameChanged();
}

void Log::SetLogFileName(const pelsdll::FileName& fileName) {
  fileName_ = fileName.WString();
  nameChanged();
}

const char* Log::LogFileName() {
  return fileName_.c_str();
}

void Log::Enable(bool on) {
  if (available_) enabled_ = on;
}

// One open-append-close per line: the file is complete on disk after every
// message, and no descriptor is held between messages. The name is stored as
// given, so it may still hold "\" separators; opening by OsPath() names the
// file the way every FileName operation does, the same one Clear deletes.
void Log::operator()(const char* text) {
  if (!enabled_ || text == nullptr) return;
  std::FILE* file = peltools::platform::openFile(fileName_.OsPath(), "at");
  if (file == nullptr) return;
  std::fputs(text, file);
  std::fputc('\n', file);
  std::fclose(file);
}

void Log::print(const char* text) {
  (*this)(text);
}

void Log::print(const std::string& text) {
  (*this)(text.c_str());
}

void Log::printf(const char* format, ...) {
  if (!enabled_ || format == nullptr) return;
  try {
    char line[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0) return;  // an encoding error leaves no defined text
    (*this)(line);
  } catch (...) {
    // Logging must never take the host down.
  }
}

void Log::Clear() {
  if (!available_) return;
  (void)fileName_.Delete();
}

}  // namespace pel
