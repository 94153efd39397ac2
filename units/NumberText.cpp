// The locale-free number text of NumberText.h: reading with from_chars (and
// strtod in the "C" locale where it refuses), and TextWriter's "%d" and
// "%.*f" digits.
#include "units/NumberText.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <string>
#include <system_error>

#include "platform/number.h"

namespace peltools::lengthtext {
namespace {

constexpr bool isAsciiSpace(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr bool isDigit(char c) noexcept {
  return c >= '0' && c <= '9';
}

// Length of the run of decimal digits at s[i...].
std::size_t digitRun(std::string_view s, std::size_t i) noexcept {
  std::size_t n = 0;
  while (i + n < s.size() && isDigit(s[i + n])) ++n;
  return n;
}

// strtod in the classic locale, for the values from_chars refuses (overflow
// to infinity, underflow to zero): there strtod's result is the contract.
double strtodClassic(std::string_view number) noexcept {
  try {
    return peltools::platform::parseDoubleClassic(std::string(number));
  } catch (...) {
    return 0.0;
  }
}

// Every double is a multiple of 2^-1074, so its exact decimal expansion ends
// within 1074 fraction digits; beyond that "%.*f" only appends zeros.
constexpr int kExactFractionDigits = 1100;
// Sign, 309 integer digits, the point and the fraction digits.
constexpr std::size_t kLongestFixed = 1 + 309 + 1 + kExactFractionDigits + 16;

}  // namespace

double readNumber(std::string_view text) noexcept {
  // Consume white space.
  std::size_t i = 0;
  while (i < text.size() && isAsciiSpace(text[i])) ++i;
  const std::size_t start = i;

  // Consume sign.
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::size_t mantissaStart = i;

  // Consume integer digits, point and fraction digits; at least one digit.
  const std::size_t intDigits = digitRun(text, i);
  i += intDigits;
  std::size_t fracDigits = 0;
  if (i < text.size() && text[i] == '.') {
    fracDigits = digitRun(text, i + 1);
    if (intDigits > 0 || fracDigits > 0) i += 1 + fracDigits;
  }
  if (intDigits == 0 && fracDigits == 0) return 0.0;

  // Consume exponent, only when digits follow "e" and its sign.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    const std::size_t expDigits = digitRun(text, j);
    if (expDigits > 0) i = j + expDigits;
  }

  const char* first = text.data() + mantissaStart;
  const char* last = text.data() + i;
  double value = 0.0;
  const auto result = std::from_chars(first, last, value, std::chars_format::general);
  if (result.ec == std::errc() && result.ptr == last) return negative ? -value : value;
  return strtodClassic(text.substr(start, i - start));
}

int toInt32(double v) noexcept {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

void TextWriter::text(std::string_view s) noexcept {
  const std::size_t room = static_cast<std::size_t>(last_ - pos_);
  const std::size_t n = std::min(room, s.size());
  std::copy_n(s.data(), n, pos_);
  pos_ += n;
}

void TextWriter::integer(long long v) noexcept {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, v);
  text(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

void TextWriter::fixed(double v, int precision) noexcept {
  if (precision < 0) precision = 6;
  // Usual case: the text fits and goes straight into the buffer.
  const auto direct = std::to_chars(pos_, last_, v, std::chars_format::fixed, precision);
  if (direct.ec == std::errc()) {
    pos_ = direct.ptr;
    return;
  }
  // The text is cut: write the exact digits aside, then the zeros that
  // printf would append past them, as far as there is room.
  char aside[kLongestFixed];
  const int exact = std::min(precision, kExactFractionDigits);
  const auto result =
      std::to_chars(aside, aside + sizeof aside, v, std::chars_format::fixed, exact);
  text(std::string_view(aside, static_cast<std::size_t>(result.ptr - aside)));
  for (int zeros = precision - exact; zeros > 0 && pos_ < last_; --zeros) *pos_++ = '0';
}

}  // namespace peltools::lengthtext
