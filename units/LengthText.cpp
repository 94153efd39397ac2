// The length readers (inches, feet and inches) and the inch-fraction writer
// of LengthText.h, used by the unit classes (Units.cpp).
#include "units/LengthText.h"

#include <algorithm>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <charconv>
#include <cmath>
#include <locale>
#include <string_view>
#include <vector>

#include "units/NumberText.h"

namespace peltools::lengthtext {
namespace {

constexpr auto npos = std::string::npos;

// The white-space class of the global C++ locale, as boost::algorithm's
// is_space() classifies it, with the ctype facet looked up once per text
// rather than once per character.
class SpaceClass {
 public:
  SpaceClass() : ctype_(&std::use_facet<std::ctype<char>>(locale_)) {}
  SpaceClass(const SpaceClass&) = delete;
  SpaceClass& operator=(const SpaceClass&) = delete;

  // Predicate for boost's trim_if and split; valid while this object lives.
  auto predicate() const {
    const std::ctype<char>* ctype = ctype_;
    return [ctype](char c) { return ctype->is(std::ctype_base::space, c); };
  }

 private:
  std::locale locale_;  // keeps the facet alive
  const std::ctype<char>* ctype_;
};

void eraseFirst(std::string& s, std::string_view what) {
  const auto at = s.find(what);
  if (at != npos) s.erase(at, what.size());
}

void replaceFirst(std::string& s, std::string_view what, char with) {
  const auto at = s.find(what);
  if (at != npos) s.replace(at, what.size(), 1, with);
}

void eraseFirstHyphen(std::string& s) {
  const auto at = s.find('-');
  if (at != npos) s.erase(at, 1);
}

// Every run of spaces becomes one space. Only the space character counts
// here: tabs and other white space stay, and later split the text.
void collapseSpaces(std::string& s) {
  const auto end =
      std::unique(s.begin(), s.end(), [](char a, char b) { return a == ' ' && b == ' '; });
  s.erase(end, s.end());
}

// Feet, inches and inch fraction given as words separated by white space.
void splitWords(std::string s, const SpaceClass& space, FeetInchesText& out) {
  boost::algorithm::trim_if(s, space.predicate());
  std::vector<std::string> pieces;
  // Each separator on its own: two in a row leave an empty piece between.
  boost::algorithm::split(pieces, s, space.predicate(), boost::algorithm::token_compress_off);
  out.feet = pieces[0];
  if (pieces.size() == 2) out.inches = pieces[1];
  if (pieces.size() >= 3) out.inches = pieces[1] + ' ' + pieces[2];
}

}  // namespace

double readInches(const std::string& input) {
  const SpaceClass space;
  std::string s = input;
  boost::algorithm::trim_if(s, space.predicate());
  eraseFirst(s, "in");
  eraseFirst(s, "\"");
  collapseSpaces(s);
  boost::algorithm::trim_if(s, space.predicate());

  // A whole number before the first space, then a fraction or a number; the
  // two are added, so "-5 1/2" is -4.5 (as the fraction writer means it).
  double value = 0.0;
  std::string_view rest = s;
  if (const auto gap = rest.find(' '); gap != npos) {
    value = readNumber(rest.substr(0, gap));
    rest.remove_prefix(gap + 1);
  }
  const auto slash = rest.find('/');
  if (slash == npos) return value + readNumber(rest);
  const double numerator = readNumber(rest.substr(0, slash));
  const double denominator = readNumber(rest.substr(slash + 1));
  if (denominator == 0.0) return 0.0;
  return value + numerator / denominator;
}

FeetInchesText splitFeetInches(const std::string& input) {
  FeetInchesText out;
  const SpaceClass space;
  std::string s = input;
  boost::algorithm::trim_if(s, space.predicate());
  out.negative = !s.empty() && s.front() == '-';

  // "5'-6''" is 5' 6'': a hyphen after the start separates feet and inches.
  if (const auto hyphen = s.rfind('-'); hyphen != npos && hyphen != 0) s[hyphen] = ' ';
  replaceFirst(s, "ft", ' ');
  replaceFirst(s, "in", ' ');
  collapseSpaces(s);

  const auto inchMark = s.find("''");
  const auto footMark = s.find('\'');
  if (inchMark == npos && footMark == npos) {
    splitWords(std::move(s), space, out);
    return out;
  }
  if (inchMark == npos) {
    // Foot mark alone: "5'" is 5 ft, "5' 6" is 5 ft 6 in.
    out.feet = s.substr(0, footMark);
    out.inches = s.substr(footMark + 1);
    eraseFirstHyphen(out.inches);
    return out;
  }
  if (footMark == inchMark) {
    // Inch mark alone (its first apostrophe is the first one): "6''" is 6 in.
    out.inches = s.substr(0, inchMark);
    eraseFirstHyphen(out.inches);
    return out;
  }
  // Both marks: the inches run from the foot mark up to the first apostrophe
  // of the inch mark, which the number reader ignores.
  out.inches = s.substr(footMark + 1, inchMark - footMark);
  eraseFirstHyphen(out.inches);
  out.feet = s.substr(0, footMark);
  return out;
}

std::size_t writeFraction(double x, int denominatorLimit, char* out) noexcept {
  char* const end = out + kFractionTextSize - 1;
  if (!(std::fabs(x) < kLargestWhole)) {
    // No fraction is left to show: the shortest text of the value ("1e+300",
    // "inf", "-inf", "nan").
    const char* special = std::isnan(x)   ? "nan"
                          : std::isinf(x) ? (x < 0 ? "-inf" : "inf")
                                          : nullptr;
    char* p = special != nullptr ? std::copy_n(special, std::strlen(special), out)
                                 : std::to_chars(out, end, x).ptr;
    *p = '\0';
    return static_cast<std::size_t>(p - out);
  }
  const int limit = denominatorLimit;
  double whole = std::floor(x);
  const double f = x - whole;  // 0 <= f < 1, also for negative x
  const double tolerance = 1.0 / static_cast<double>(2 * limit - 2);

  int numerator = 0;
  int denominator = 0;
  if (tolerance > f) {
    // Close enough to the floor: no fraction.
  } else if (tolerance > std::ceil(x) - x) {
    whole = std::ceil(x);
  } else {
    // Numerators from the top, denominators from the top within each; at
    // equal distance the later candidate wins, which leaves the fraction in
    // lowest terms and sends midway values to the coarser fraction. Only
    // powers of two are taken, so the others are not visited at all.
    int topPower = 1;
    while (topPower * 2 <= limit - 1) topPower *= 2;
    double best = 1.0;
    for (int num = limit - 1; num >= 1; --num) {
      for (int den = topPower; den > num; den /= 2) {
        if (num != 1 && den % num == 0) continue;
        const double d = std::fabs(f - static_cast<double>(num) / static_cast<double>(den));
        if (d <= best) {
          best = d;
          numerator = num;
          denominator = den;
        }
      }
    }
  }

  char* p = std::to_chars(out, end, static_cast<long long>(whole)).ptr;
  if (denominator != 0) {
    *p++ = ' ';
    p = std::to_chars(p, end, numerator).ptr;
    *p++ = '/';
    p = std::to_chars(p, end, denominator).ptr;
  }
  *p = '\0';
  return static_cast<std::size_t>(p - out);
}

namespace {

// A cursor over the text of a strict reading; each step either consumes what
// it reads and answers true, or leaves the position as it was.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::size_t pos() const { return pos_; }
  void reset(std::size_t pos) { pos_ = pos; }
  bool atEnd() const { return pos_ == text_.size(); }
  char peek() const { return atEnd() ? '\0' : text_[pos_]; }

  // Spaces and tabs; true when there were any.
  bool spaces() {
    const std::size_t start = pos_;
    while (!atEnd() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
    return pos_ != start;
  }
  bool digits(double& value) {
    const std::size_t start = pos_;
    while (!atEnd() && isDigit(text_[pos_])) ++pos_;
    if (pos_ == start) return false;
    value = readNumber(text_.substr(start, pos_ - start));
    return true;
  }
  // [digits][.digits][(e|E)[+-]digits], with a digit on one side of the point.
  bool number(double& value) {
    const std::size_t start = pos_;
    std::size_t i = pos_;
    const std::size_t whole = run(i);
    i += whole;
    std::size_t fraction = 0;
    if (i < text_.size() && text_[i] == '.') {
      fraction = run(i + 1);
      if (whole > 0 || fraction > 0) i += 1 + fraction;
    }
    if (whole == 0 && fraction == 0) return false;
    if (i < text_.size() && (text_[i] == 'e' || text_[i] == 'E')) {
      std::size_t j = i + 1;
      if (j < text_.size() && (text_[j] == '+' || text_[j] == '-')) ++j;
      if (const std::size_t exponent = run(j); exponent > 0) i = j + exponent;
    }
    pos_ = i;
    value = readNumber(text_.substr(start, i - start));
    return true;
  }
  // A word or mark, letters in any case: "mm", "ft", "''".
  bool word(std::string_view w) {
    if (text_.size() - pos_ < w.size()) return false;
    for (std::size_t k = 0; k < w.size(); ++k) {
      if (lower(text_[pos_ + k]) != w[k]) return false;
    }
    pos_ += w.size();
    return true;
  }

 private:
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  static char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
  std::size_t run(std::size_t i) const {
    std::size_t n = 0;
    while (i + n < text_.size() && isDigit(text_[i + n])) ++n;
    return n;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// "num/den" or "whole num/den" (spaces around the slash allowed), or a plain
// number; the inches go to value, the fraction of "whole num/den" also to
// fraction (0 for the other forms). False, after the numerator, for a zero
// denominator; false where it started when there is no number.
bool inchAmount(Scanner& in, double& value, bool& zeroDenominator, double* fraction = nullptr) {
  const std::size_t start = in.pos();
  double whole = 0;
  double numerator = 0;
  double denominator = 0;
  // Consume "whole num/den".
  if (in.digits(whole) && in.spaces() && in.digits(numerator)) {
    const std::size_t numeratorEnd = in.pos();
    in.spaces();
    if (in.word("/")) {
      in.spaces();
      if (in.digits(denominator)) {
        if (denominator == 0) {
          zeroDenominator = true;
          in.reset(numeratorEnd);
          return false;
        }
        value = whole + numerator / denominator;
        if (fraction != nullptr) *fraction = numerator / denominator;
        return true;
      }
    }
  }
  // Consume "num/den".
  in.reset(start);
  if (in.digits(numerator)) {
    const std::size_t numeratorEnd = in.pos();
    in.spaces();
    if (in.word("/")) {
      in.spaces();
      if (in.digits(denominator)) {
        if (denominator == 0) {
          zeroDenominator = true;
          in.reset(numeratorEnd);
          return false;
        }
        value = numerator / denominator;
        return true;
      }
    }
  }
  // Consume a number.
  in.reset(start);
  return in.number(value);
}

bool inchMark(Scanner& in) {
  return in.word("''") || in.word("\"") || in.word("in");
}

bool readMetric(Scanner& in, StrictLength& out) {
  if (!in.number(out.number)) return false;
  const std::size_t afterNumber = in.pos();
  in.spaces();
  struct Suffix {
    std::string_view word;
    int power;
  };
  constexpr Suffix kSuffixes[] = {{"mm", -3}, {"cm", -2}, {"km", 3}, {"m", 0}};
  for (const Suffix& s : kSuffixes) {
    if (in.word(s.word)) {
      out.metricPower = s.power;
      return true;
    }
  }
  in.reset(afterNumber);
  return true;
}

bool readInchForms(Scanner& in, StrictLength& out, bool& zero) {
  double fraction = 0;
  if (!inchAmount(in, out.inches, zero, &fraction)) return false;
  // The inch fraction writes a negative length as its floor and the fraction
  // that adds to it (-4.5 in is "-5 1/2"): the sign is the whole number's.
  if (out.negative) out.inches -= 2 * fraction;
  const std::size_t afterNumber = in.pos();
  in.spaces();
  if (!inchMark(in)) in.reset(afterNumber);
  return true;
}

bool readFeet(Scanner& in, StrictLength& out) {
  if (!in.number(out.number)) return false;
  const std::size_t afterNumber = in.pos();
  in.spaces();
  if (in.word("''")) {
    in.reset(afterNumber);  // an inch mark is no foot mark
    return true;
  }
  if (!in.word("ft") && !in.word("'")) in.reset(afterNumber);
  return true;
}

bool readFeetAndInches(Scanner& in, StrictLength& out, bool& zero) {
  const std::size_t start = in.pos();
  // Inches alone: 6'', 6 1/2", 6in.
  if (inchAmount(in, out.inches, zero)) {
    in.spaces();
    if (inchMark(in)) return true;
  }
  if (zero) return false;
  in.reset(start);
  out.inches = 0;
  // Feet, then a foot mark or white space before the inches.
  if (!in.number(out.number)) return false;
  const std::size_t afterFeet = in.pos();
  const bool gap = in.spaces();
  const bool marked = !in.word("''") && (in.word("ft") || in.word("'"));
  if (!marked && !gap) {
    in.reset(afterFeet);
    return true;
  }
  if (!marked) in.reset(afterFeet);
  const std::size_t afterMark = in.pos();
  in.spaces();
  if (in.atEnd()) return true;
  // A hyphen may join the marked feet to the inches: 5'-6''.
  if (marked && in.word("-")) in.spaces();
  if (!inchAmount(in, out.inches, zero)) {
    if (!zero) in.reset(afterMark);
    return true;
  }
  const std::size_t afterInches = in.pos();
  in.spaces();
  if (!inchMark(in)) in.reset(afterInches);
  return true;
}

}  // namespace

StrictLength readStrictLength(std::string_view text, LengthForms forms) {
  StrictLength out;
  Scanner in(text);
  // Consume white space and the sign.
  in.spaces();
  if (in.peek() == '-' || in.peek() == '+') {
    out.negative = in.peek() == '-';
    in.word(in.peek() == '-' ? "-" : "+");
    in.spaces();
  }
  // Consume the length in the unit's forms.
  bool zeroDenominator = false;
  bool read = false;
  switch (forms) {
    case LengthForms::kMetric:
      read = readMetric(in, out);
      break;
    case LengthForms::kInches:
      read = readInchForms(in, out, zeroDenominator);
      break;
    case LengthForms::kFeet:
      read = readFeet(in, out);
      break;
    case LengthForms::kFeetAndInches:
      read = readFeetAndInches(in, out, zeroDenominator);
      break;
  }
  // Consume trailing white space; anything left is not a length.
  if (read) in.spaces();
  out.ok = read && !zeroDenominator && in.atEnd();
  out.stop = in.pos();
  return out;
}

}  // namespace peltools::lengthtext
