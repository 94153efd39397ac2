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
  /// becomes one to three bytes, except that a surrogate pair becomes the
  /// four bytes of its character, as every UTF-8 reader expects. A lone
  /// surrogate keeps its three-byte form, so that UTF8_to_UTF16 gives the
  /// same unit back. An element above 0xFFFF (no UTF-16 unit, but a wide
  /// literal may hold one) gives the four bytes of its character; one that is
  /// no character at all (negative, above 0x10FFFF) gives U+FFFD.
  ///   L"A" => "\x41";   L"\u20ac" => "\xe2\x82\xac";
  ///   L"\xd83d\xde00" => "\xf0\x9f\x98\x80";   L"\xdc00" => "\xed\xb0\x80".
  static std::string& UTF16_to_UTF8(const std::wstring& in, std::string& out);

  /// UTF-8 (up to its first zero) to code-page text: UTF-8 to UTF-16 (bytes
  /// of malformed sequences become U+FFFD), then UTF-16 to the code page.
  /// A failure of either step gives "".
  ///   C: "a\xc3\xa4" => "a?";   C.UTF-8: "a\xc3\xa4" => "a\xc3\xa4".
  static std::string& UTF8_to_CP(const char* in, std::string& out);

  /// Hand decoder over the whole string, zero bytes included. Malformed
  /// bytes become spaces, one for each of Unicode's "maximal subparts": a
  /// stray continuation byte, a byte that leads nothing (C0, C1, F5 to FF),
  /// and the longest beginning of a sequence cut short by an ASCII byte, by
  /// a continuation byte that does not fit, or by the end each give one
  /// U+0020; a beginning cut short by a byte from C0 on is dropped silently.
  /// Overlong forms (C0 80, E0 80 AF, F0 80 80 AF) and values beyond
  /// U+10FFFF are malformed like any other, never the character they spell.
  /// Three-byte surrogate forms give their unit, so the encoder's lone
  /// surrogates, and the pairs of three-byte halves that texts written by
  /// earlier versions hold, read back as they were. A four-byte sequence
  /// gives the surrogate pair of its code point.
  ///   "\xc3\xa4" => L"\u00e4";   "A\x80" "B" => L"A B";   "\xc3" => L" ";
  ///   "\xe2\x82\xc3\xa4" => L"\u00e4";   "\xc0\xaf" => L"  ";
  ///   "\xed\xa0\xbd\xed\xb8\x80" => L"\xd83d\xde00".
  static std::wstring& UTF8_to_UTF16(const std::string& in, std::wstring& out);
};

}  // namespace pelsdll
