// Conversions between the locale's narrow encoding (the "code page") and wide
// text through the OS (iconv on Linux, the code-page calls on Windows). Wide
// text is UTF-16 units held in wchar_t.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace peltools::platform {

/// The narrow encoding of the calling thread's LC_CTYPE locale:
/// "UTF-8" under C.UTF-8, "ANSI_X3.4-1968" under C, "ISO-8859-1" under de_DE.
[[nodiscard]] std::string localeCodeset();

/// Code-page bytes to UTF-16 units. Bytes the locale cannot decode become
/// U+FFFD, one per byte. False (out empty) only when the conversion service
/// itself fails.   C.UTF-8: "a\xc3\xa4" => L"a\u00e4";  C: "\xe4" => L"\ufffd".
[[nodiscard]] bool codePageToWide(std::string_view in, std::wstring& out);

/// UTF-16 units to code-page bytes. Characters the locale cannot represent
/// become "?"; a lone surrogate too. False (out empty) only when the
/// conversion service fails.   C: L"a\u00e4" => "a?".
[[nodiscard]] bool wideToCodePage(std::wstring_view in, std::string& out);

/// UTF-8 bytes to UTF-16 units through the OS, strict: each byte of a
/// malformed sequence (overlong, surrogate, beyond U+10FFFF, cut short)
/// becomes U+FFFD. False (out empty) only when the conversion service fails.
///   "a\xc3\xa4" => L"a\u00e4";  "\xc3" => L"\ufffd";  "\xf0\x9f\x98\x80" => L"\xd83d\xde00".
[[nodiscard]] bool utf8ToWide(std::string_view in, std::wstring& out);

/// One conversion descriptor between two code sets, open for the object's
/// life, for converting many texts between fixed code sets (the benchmarks
/// measure the library's own converters against it).
///   CodesetConverter("UTF-16LE", "UTF-8").convert("a", 1, buf, 8) => 2.
class CodesetConverter {
 public:
  CodesetConverter(const char* to, const char* from);
  ~CodesetConverter();
  CodesetConverter(const CodesetConverter&) = delete;
  CodesetConverter& operator=(const CodesetConverter&) = delete;

  /// The OS knows both code sets.
  [[nodiscard]] bool ok() const;
  /// Converts all inBytes of in into out; the number of bytes written, or -1
  /// when the input is invalid or out is too small.
  [[nodiscard]] long convert(const char* in, std::size_t inBytes, char* out, std::size_t outBytes);

 private:
  void* cd_;
};

}  // namespace peltools::platform
