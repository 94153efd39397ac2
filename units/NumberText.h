// Locale-independent number text for the length units: printf's "%.*f" and
// "%d" digits and atof's reading, always with "." as the decimal point.
//
// The host may switch LC_NUMERIC (a German host writes "1,5"); lengths shown
// and typed through the units keep ".", so neither side goes through the C
// locale. std::to_chars gives exactly printf's digits and rounding.
#pragma once

#include <cstddef>
#include <string_view>

namespace peltools::lengthtext {

/// Reads a number like atof in the classic locale: skips leading white space
/// (space, \t, \n, \v, \f, \r), then takes the longest prefix of the form
/// [+-]digits[.digits][(e|E)[+-]digits] (digits may be absent on one side of
/// the point but not on both); anything after it is ignored. Text without
/// such a prefix gives 0. Only decimal numbers are read: hexadecimal numbers,
/// "inf" and "nan" read as far as they are decimal ("0x1A" => 0, "inf" => 0).
/// Out-of-range values give what strtod gives (1e999 => inf, 1e-999 => 0).
/// " 12.5 m" => 12.5, "-.5e1x" => -5, "1,5" => 1, "abc" => 0.
[[nodiscard]] double readNumber(std::string_view text) noexcept;

/// v truncated toward zero to a 32-bit int; values beyond the int range give
/// the nearest end of it and NaN gives 0 (a plain cast is undefined there).
/// 2.9 => 2, -2.9 => -2, 1e12 => 2147483647.
[[nodiscard]] int toInt32(double v) noexcept;

/// 2^53: below it a double holds every whole number, so whole feet or inches
/// and what is left of them mean something.
inline constexpr double kLargestWhole = 9007199254740992.0;

/// Writes text into a fixed buffer like snprintf: everything that does not
/// fit before the last byte is cut, and the text is always zero-terminated.
class TextWriter {
 public:
  /// size > 0 bytes at buffer.
  TextWriter(char* buffer, std::size_t size) noexcept
      : begin_(buffer), pos_(buffer), last_(buffer + size - 1) {
    *pos_ = '\0';
  }

  /// Appends characters as they are.
  void text(std::string_view s) noexcept;
  /// Appends printf's "%lld".
  void integer(long long v) noexcept;
  /// Appends printf's "%.*f" with "." as decimal point; a negative precision
  /// means 6 as in printf. (1.234567, 4) => "1.2346", (-0.0, 1) => "-0.0".
  void fixed(double v, int precision) noexcept;

  /// Zero-terminates and returns the start of the buffer.
  const char* finish() noexcept {
    *pos_ = '\0';
    return begin_;
  }
  /// Number of characters written so far.
  std::size_t size() const noexcept { return static_cast<std::size_t>(pos_ - begin_); }

 private:
  char* begin_;
  char* pos_;
  char* last_;  // place of the terminating zero when the buffer is full
};

}  // namespace peltools::lengthtext
