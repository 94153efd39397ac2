// The length readers written out step by step from their rules, plainly and
// without any care for speed, as a reference that the fuzz harness compares
// the unit classes with. Texts are read in the classic locale.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace peltools::fuzz::reference {

inline bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

/// atof restricted to decimal numbers: white space, then the longest prefix
/// [+-]digits[.digits][(e|E)[+-]digits] with a digit on one side of the point.
inline double Number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  const std::size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    std::size_t j = i + 1;
    std::size_t fraction = 0;
    while (j < text.size() && IsDigit(text[j])) ++j, ++fraction;
    if (digits + fraction > 0) i = j;
    digits += fraction;
  }
  if (digits == 0) return 0.0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    const std::size_t exponentStart = j;
    while (j < text.size() && IsDigit(text[j])) ++j;
    if (j > exponentStart) i = j;
  }
  const std::string number(text.substr(start, i - start));
  return std::strtod(number.c_str(), nullptr);
}

inline std::string Trim(std::string s) {
  std::size_t b = 0;
  while (b < s.size() && IsSpace(s[b])) ++b;
  std::size_t e = s.size();
  while (e > b && IsSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

inline void EraseFirst(std::string& s, std::string_view what) {
  const std::size_t at = s.find(what);
  if (at != std::string::npos) s.erase(at, what.size());
}

inline void CollapseSpaces(std::string& s) {
  for (std::size_t at = s.find("  "); at != std::string::npos; at = s.find("  ")) s.erase(at, 1);
}

/// The inch reader, in inches.
inline double Inches(const std::string& typed) {
  std::string s = Trim(typed);
  EraseFirst(s, "in");
  EraseFirst(s, "\"");
  CollapseSpaces(s);
  s = Trim(s);
  double value = 0;
  const std::size_t space = s.find(' ');
  if (space != std::string::npos) {
    value = Number(std::string_view(s).substr(0, space));
    s = s.substr(space + 1);
  }
  const std::size_t slash = s.find('/');
  if (slash == std::string::npos) return value + Number(s);
  const double numerator = Number(std::string_view(s).substr(0, slash));
  const double denominator = Number(std::string_view(s).substr(slash + 1));
  if (denominator == 0) return 0;
  return value + numerator / denominator;
}

/// The foot reader, in feet.
inline double Feet(const std::string& typed) {
  std::string s = typed;
  EraseFirst(s, "ft");
  EraseFirst(s, "'");
  return Number(s);
}

/// The feet-and-inches reader: feet and inches, and whether the inches are
/// taken off. False for text with only one of the two marks, whose reading
/// is the implementation's own choice.
struct FeetAndInches {
  bool defined = true;
  bool negative = false;
  bool hasFeet = false;
  double feet = 0;
  double inches = 0;
};

inline FeetAndInches ReadFeetAndInches(const std::string& typed) {
  FeetAndInches r;
  std::string s = Trim(typed);
  r.negative = !s.empty() && s.find('-') == 0;
  const std::size_t lastHyphen = s.rfind('-');
  if (lastHyphen != std::string::npos && lastHyphen != 0) s[lastHyphen] = ' ';
  if (const std::size_t ft = s.find("ft"); ft != std::string::npos) s.replace(ft, 2, 1, ' ');
  if (const std::size_t in = s.find("in"); in != std::string::npos) s.replace(in, 2, 1, ' ');
  CollapseSpaces(s);

  std::string feetText;
  std::string inchText;
  const std::size_t inchMark = s.find("''");
  const std::size_t footMark = s.find('\'');
  if (inchMark != std::string::npos && footMark != std::string::npos && footMark < inchMark) {
    inchText = s.substr(footMark + 1, inchMark - footMark);
    EraseFirst(inchText, "-");
    feetText = s.substr(0, footMark);
  } else if (inchMark == std::string::npos && footMark == std::string::npos) {
    s = Trim(s);
    std::vector<std::string> pieces(1);
    for (const char c : s) {
      if (IsSpace(c))
        pieces.emplace_back();
      else
        pieces.back() += c;
    }
    feetText = pieces[0];
    if (pieces.size() == 2) inchText = pieces[1];
    if (pieces.size() >= 3) inchText = pieces[1] + " " + pieces[2];
  } else {
    r.defined = false;
    return r;
  }
  r.inches = inchText.empty() ? 0 : Inches(inchText);
  r.hasFeet = !feetText.empty();
  r.feet = r.hasFeet ? Number(feetText) : 0;
  return r;
}

}  // namespace peltools::fuzz::reference
