// The length readers and the inch-fraction writer shared by the unit classes.
//
// The readers are forgiving: they drop the unit words and marks that the
// formatters write and read anything else as 0. White space for trimming and
// splitting is the white-space class of the global C++ locale.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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

namespace peltools::lengthtext {

/// The forms a strict reading accepts, by the kind of unit.
enum class LengthForms {
  kMetric,         ///< a number, then optionally m, mm, cm or km
  kInches,         ///< a number or an inch fraction, then optionally in, '' or "
  kFeet,           ///< a number, then optionally ft or '
  kFeetAndInches,  ///< feet and inches: 5' 6'', 5ft 6in, 5'-6 1/2", 5 6, 5', 6''
};

/// What a strict reading found in a text.
struct StrictLength {
  bool ok = false;              ///< the whole text was one length of the forms
  std::size_t stop = 0;         ///< when not ok: where the text stops fitting
  bool negative = false;        ///< a leading "-": the whole length is negative
  double number = 0;            ///< the main-unit number (the feet of feet and inches)
  double inches = 0;            ///< inches of 0.0254 m (inch and feet-and-inches forms)
  int metricPower = kNoSuffix;  ///< a metric suffix: metres = number * 10^power
  static constexpr int kNoSuffix = 99;
};

/// Reads the whole of text (spaces and tabs around it aside) as one length
/// of the given forms, with "." as decimal point whatever the locale. A
/// fraction with a zero denominator stops after its numerator ("5 1/0" at
/// "/0"); text that fits no form stops where it stops fitting ("3,5 m" at
/// ",5 m").
///   ("12.5 m", kMetric) => 12.5;   ("1500mm", kMetric) => 1500, power -3;
///   ("-5 1/2", kInches) => negative, 4.5 in (-5 + 1/2, as the fraction
///   writer means it);   ("12ft 6in", kFeet) => stop 5.
[[nodiscard]] StrictLength readStrictLength(std::string_view text, LengthForms forms);

}  // namespace peltools::lengthtext
