// Conversions between the code page, UTF-8 and UTF-16.
//
// Wide text in this library is UTF-16: each wchar_t element holds one 16-bit
// code unit (0 to 0xFFFF), surrogates included, even where wchar_t is wider.
// The code page is the narrow encoding of the process's LC_CTYPE locale
// (ASCII in the default "C" locale), as chosen by the host's setlocale.
#pragma once

#include <peltools/Export.h>

#include <string>

namespace pelsdll {

/// Six static conversions. Each one empties `out` first (except CP_to_UTF8
/// with a null input), writes its result there and returns `out`, so a call
/// can stand inside an expression. None reports an error or throws (apart
/// from std::bad_alloc); they share no state and may run on any thread.
class PELTOOLS_API PelConvert {
 public:
  /// Code-page text (up to its first zero) to UTF-16 through the OS.
  /// Bytes the locale cannot decode become U+FFFD, one per byte; a null or
  /// empty input, or a failure of the conversion service, gives "".
  ///   C.UTF-8: "a\xc3\xa4" => L"a\u00e4";   C: "\xe4" => L"\ufffd";   null => L"".
  static std::wstring& CP_to_UTF16(const char* in, std::wstring& out);

  /// Byte copy of narrow text (up to its first zero), no conversion at all.
  /// A null input leaves `out` as it was.
  ///   "abc" => "abc";   "\xe4" => "\xe4";   null => out unchanged.
  static std::string& CP_to_UTF8(const char* in, std::string& out);

  /// UTF-16 (up to its first zero) to code-page text through the OS.
  /// Characters the locale cannot represent become "?"; null or empty => "".
  ///   C.UTF-8: L"\u00e4" => "\xc3\xa4";   C: L"a\u00e4" => "a?".
  static std::string& UTF16_to_CP(const wchar_t* in, std::string& out);

  /// Hand encoder over the whole string, zero units included: each unit
  /// becomes one to three bytes; surrogate units are encoded one by one, so a
  /// pair gives six bytes. An element above 0xFFFF (no UTF-16 unit, but a wide
  /// literal may hold one) gives the six bytes of its surrogate pair; one that
  /// is no character at all (negative, above 0x10FFFF) gives U+FFFD.
  ///   L"A" => "\x41";   L"\u20ac" => "\xe2\x82\xac";
  ///   L"\xd83d\xde00" => "\xed\xa0\xbd\xed\xb8\x80".
  static std::string& UTF16_to_UTF8(const std::wstring& in, std::string& out);

  /// UTF-8 (up to its first zero) to code-page text: UTF-8 to UTF-16 (bytes
  /// of malformed sequences become U+FFFD), then UTF-16 to the code page.
  /// A failure of either step gives "".
  ///   C: "a\xc3\xa4" => "a?";   C.UTF-8: "a\xc3\xa4" => "a\xc3\xa4".
  static std::string& UTF8_to_CP(const char* in, std::string& out);

  /// Hand decoder over the whole string, zero bytes included. Malformed
  /// bytes become spaces: a stray continuation byte, a byte 0xF8 to 0xFF and
  /// a sequence cut short by an ASCII byte or the end each give one U+0020; a
  /// sequence cut short by a new lead byte is dropped silently. Overlong and
  /// surrogate forms decode to their value, so the encoder's output always
  /// decodes back to the same units. A complete four-byte sequence gives the
  /// surrogate pair of its code point (U+FFFD above U+10FFFF).
  ///   "\xc3\xa4" => L"\u00e4";   "A\x80" "B" => L"A B";   "\xc3" => L" ";
  ///   "\xe2\x82\xc3\xa4" => L"\u00e4".
  static std::wstring& UTF8_to_UTF16(const std::string& in, std::wstring& out);
};

}  // namespace pelsdll
