// The length readers and the inch-fraction writer shared by the unit classes.
//
// The readers are forgiving: they drop the unit words and marks that the
// formatters write and read anything else as 0. White space for trimming and
// splitting is the white-space class of the global C++ locale.
#pragma once

#include <cstddef>
#include <string>

namespace peltools::lengthtext {

/// Reads inches as typed: trims, drops the first "in" and the first double
/// quote, makes every run of spaces one space, trims again; then a number
/// before the first space is a whole number, and the rest is a fraction
/// "num/den" or another number, added to it. A zero denominator makes the
/// whole value 0. The result is in inches.
/// "5 1/2 in" => 5.5, "-5 1/2" => -4.5, "5 3" => 8, "1/2" => 0.5, "5 1/0" => 0.
[[nodiscard]] double readInches(const std::string& text);

/// Feet-and-inches text taken apart; the caller converts the feet with its own
/// factor and the inches with the inch factor.
struct FeetInchesText {
  std::string feet;       ///< number text of the feet; empty: no feet
  std::string inches;     ///< text for readInches; empty: no inches
  bool negative = false;  ///< a leading "-": the inches are subtracted
};

/// Splits feet-and-inches text. The marks "'" (feet) and "''" (inches) are
/// used when present; otherwise the text splits at white space into feet,
/// inches and an inch fraction. A lone foot mark has feet before and inches
/// after it; a lone inch mark has inches before it.
/// "5' 6''" => {"5", " 6'"}, "5ft 6in" => {"5", "6"}, "-5 6 1/2" =>
/// {"-5", "6 1/2", negative}, "6''" => {"", "6"}.
[[nodiscard]] FeetInchesText splitFeetInches(const std::string& text);

/// Room for the longest text writeFraction can produce (an int whole number,
/// numerator and denominator) and its zero.
constexpr std::size_t kFractionTextSize = 48;

/// Writes x inches as its floor and a binary fraction below the denominator
/// limit (exclusive) into out (kFractionTextSize bytes); see
/// PelUnitInchFraction::calchFraction. Returns the length written.
/// (0.3, 33) => "0 5/16", (5.99, 33) => "6", (-1.5, 33) => "-2 1/2".
std::size_t writeFraction(double x, int denominatorLimit, char* out) noexcept;

}  // namespace peltools::lengthtext
