// Small text helpers shared by the FileName sources.
#pragma once

#include <peltools/Convert.h>

#include <string>

namespace pelsdll::detail {

// Case folding of the library's comparisons: the runtime library's tolower in
// the "C" locale, which lowers A to Z only. Kept independent of the host's
// locale so that two paths compare the same way in every process.
inline wchar_t lowerUnit(wchar_t c) {
  return (c >= L'A' && c <= L'Z') ? c + (L'a' - L'A') : c;
}
inline unsigned char lowerByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

inline void lowerInPlace(std::wstring& s) {
  for (wchar_t& c : s) c = lowerUnit(c);
}

inline bool isSeparator(wchar_t c) {
  return c == L'/' || c == L'\\';
}

// Units that trim() and endsWith() strip: space and 0x09 to 0x0D.
inline bool isTrimmed(wchar_t c) {
  return c == L' ' || (c >= 0x09 && c <= 0x0D);
}

// The argument conversions of the four text forms.
inline std::wstring fromUtf8(const std::string& s) {
  std::wstring w;
  PelConvert::UTF8_to_UTF16(s, w);
  return w;
}
inline std::wstring fromCodePage(const char* s) {
  std::wstring w;
  PelConvert::CP_to_UTF16(s, w);
  return w;
}
inline std::wstring fromWide(const wchar_t* s) {
  return s != nullptr ? std::wstring(s) : std::wstring();
}

}  // namespace pelsdll::detail
