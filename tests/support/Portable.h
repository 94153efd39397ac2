// Small services the tests need on Linux and on Windows alike: environment
// variables, fresh temporary folders and UTC calendar conversions.
#pragma once

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#if defined(_WIN32)
// The process environment of the Win32 calls, which the library reads
// (declared here: windows.h's macros would rename members in the tests).
extern "C" __declspec(dllimport) int __stdcall SetEnvironmentVariableA(const char* name,
                                                                       const char* value);
extern "C" __declspec(dllimport) int __stdcall SetEnvironmentVariableW(const wchar_t* name,
                                                                       const wchar_t* value);
extern "C" __declspec(dllimport) unsigned __stdcall GetACP(void);
extern "C" __declspec(dllimport) unsigned long __stdcall FormatMessageW(
    unsigned long flags, const void* source, unsigned long id, unsigned long language,
    wchar_t* buffer, unsigned long size, va_list* arguments);
extern "C" __declspec(dllimport) void* __stdcall LocalFree(void* memory);
#endif

namespace peltools::test {

/// The error codes the platform layer leaves for an existing target and a
/// missing file (errno values here, Win32 codes on Windows).
#if defined(_WIN32)
inline constexpr int kErrorExists = 183;      // ERROR_ALREADY_EXISTS
inline constexpr int kErrorNotFound = 2;      // ERROR_FILE_NOT_FOUND
inline constexpr int kErrorPathNotFound = 3;  // ERROR_PATH_NOT_FOUND: a folder is missing
#else
inline constexpr int kErrorExists = EEXIST;
inline constexpr int kErrorNotFound = ENOENT;
inline constexpr int kErrorPathNotFound = ENOENT;
#endif

/// The system's text of one of those codes, as the library reports it
/// (strerror here; FormatMessage without its line break on Windows).
inline std::string systemErrorText(int code) {
#if defined(_WIN32)
  wchar_t* buffer = nullptr;
  // FORMAT_MESSAGE_ALLOCATE_BUFFER | FROM_SYSTEM | IGNORE_INSERTS, the
  // system's default language.
  const unsigned long n =
      ::FormatMessageW(0x100 | 0x1000 | 0x200, nullptr, static_cast<unsigned long>(code), 0x0400,
                       reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text;
  if (n != 0 && buffer != nullptr) text.assign(buffer, n);
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
    text.pop_back();
  const std::u8string utf8 = std::filesystem::path(text).u8string();
  return std::string(utf8.begin(), utf8.end());
#else
  return std::strerror(code);
#endif
}

/// Text the library wrote in text mode, with LF line ends: Windows' text mode
/// ends lines with CR LF, Linux's with LF; tests state their expectations in
/// LF and read through this. Unchanged on Linux.
inline std::string asLfText(std::string text) {
#if defined(_WIN32)
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
#else
  return text;
#endif
}

/// The line end of the system's text files: "\r\n" on Windows, "\n" here.
#if defined(_WIN32)
inline constexpr const char* kTextLineEnd = "\r\n";
#else
inline constexpr const char* kTextLineEnd = "\n";
#endif

/// A path as the library's file-name classes give it back: they store "/"
/// as the separator, where Windows' own paths (temporary folders, the
/// executable's folder) hold "\". Unchanged on Linux.
inline std::string slashed(std::string path) {
#if defined(_WIN32)
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
#endif
  return path;
}

inline std::wstring slashed(std::wstring path) {
#if defined(_WIN32)
  for (wchar_t& c : path) {
    if (c == L'\\') c = L'/';
  }
#endif
  return path;
}

/// Windows' ANSI code page, from which the library's narrow text comes there
/// whatever the C locale says (1252 in a Western European system); 0 here,
/// where the C locale's codeset decides.
inline unsigned ansiCodePage() {
#if defined(_WIN32)
  return GetACP();
#else
  return 0;
#endif
}

/// What glibc's printf writes for a value that is not finite ("nan", "-nan",
/// "inf", "-inf": the sign of a NaN is kept), or nullptr for a finite one.
/// The library writes these texts itself on every system; MinGW's printf
/// drops the sign of a NaN, so tests take the expected text from here.
inline const char* nonFiniteText(double v) {
  if (std::isnan(v)) return std::signbit(v) ? "-nan" : "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  return nullptr;
}

/// Switches LC_NUMERIC to German (decimal comma): "de_DE.UTF-8" here,
/// "German_Germany.1252" where the C runtime knows only Windows' names.
/// setlocale's answer: null when the system has no German locale.
inline const char* setGermanNumericLocale() {
  const char* set = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
#if defined(_WIN32)
  if (set == nullptr) set = std::setlocale(LC_NUMERIC, "German_Germany.1252");
  if (set == nullptr) set = std::setlocale(LC_NUMERIC, "de-DE");
#endif
  return set;
}

/// Sets an environment variable of this process to UTF-8 text (setenv; the
/// wide environment on Windows).
inline void setEnv(const char* name, const char* value) {
#if defined(_WIN32)
  // The value is UTF-8, as the library's own reader gives it back; the
  // process environment holds wide text. The C runtime's copy cannot hold an
  // empty value; the Win32 one can.
  const std::u8string utf8(value, value + std::char_traits<char>::length(value));
  const std::wstring wide = std::filesystem::path(utf8).wstring();
  const std::wstring wideName = std::filesystem::path(name).wstring();
  if (!wide.empty()) ::_wputenv_s(wideName.c_str(), wide.c_str());
  ::SetEnvironmentVariableW(wideName.c_str(), wide.c_str());
#else
  ::setenv(name, value, 1);
#endif
}

/// Removes an environment variable of this process.
inline void unsetEnv(const char* name) {
#if defined(_WIN32)
  ::_putenv_s(name, "");  // an empty value removes the variable there
  ::SetEnvironmentVariableA(name, nullptr);
#else
  ::unsetenv(name);
#endif
}

/// A fresh, empty folder under the system's temporary folder whose name
/// starts with prefix; empty when none could be made (mkdtemp's promise: the
/// folder did not exist before).
inline std::filesystem::path makeTempFolder(const std::string& prefix) {
  static thread_local std::mt19937_64 random{
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) return {};
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 6; ++i) name.push_back(kLetters[random() % (sizeof kLetters - 1)]);
    const std::filesystem::path folder = base / name;
    if (std::filesystem::create_directory(folder, error)) return folder;
  }
  return {};
}

/// Seconds since 1970 of a UTC calendar time (timegm), for any year.
inline std::int64_t utcSeconds(int year, int month, int day, int hour = 0, int minute = 0,
                               int second = 0) {
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yearOfEra = y - era * 400;
  const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  const std::int64_t days = era * 146097 + dayOfEra - 719468;
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

/// timegm of a broken-down UTC time.
/// A path from UTF-8 text (the narrow path constructor reads the code page
/// on Windows).
inline std::filesystem::path utf8Path(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::time_t utcTimeOf(const std::tm& t) {
  return static_cast<std::time_t>(
      utcSeconds(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec));
}

/// gmtime_r: false when the time has no broken-down form.
inline bool utcCalendar(std::time_t t, std::tm& out) {
#if defined(_WIN32)
  return ::gmtime_s(&out, &t) == 0;
#else
  return ::gmtime_r(&t, &out) != nullptr;
#endif
}

}  // namespace peltools::test
