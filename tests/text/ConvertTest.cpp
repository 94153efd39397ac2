/*
 * Checks PelConvert's conversions between UTF-8, UTF-16 and the code page of the current locale,
 * mostly with tables of input and expected output. The UTF-8 tests first pin single sequences,
 * malformed input included, then compare long random texts with two slow reference converters that
 * work one unit or byte at a time. The code-page tests set a locale before they convert, since the
 * same bytes mean different characters in different locales. Most results are compared as hex
 * text, so that a failure shows the exact units, zeros and control characters included.
 */
#include <gtest/gtest.h>
#include <peltools/Convert.h>

#include <cstdint>
#include <random>
#include <string>

#include "support/ScopedLocale.h"

using pelsdll::PelConvert;

namespace {

// The loop variable is unsigned because a plain char may be signed: the byte 0xE4 would then be
// negative and index before the start of digits. "a\xE4" gives "61 E4".
std::string hex(const std::string& s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string hex(const std::wstring& s) {
  // "%04X" sets a minimum width, not a maximum. Where wchar_t has 32 bits, 0x1F600 prints as five
  // digits and -1 as eight, which still fit with the terminator.
  char buf[16];
  std::string out;
  for (wchar_t c : s) {
    if (!out.empty()) out += ' ';
    std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(c));
    out += buf;
  }
  return out;
}

// The converter returns a reference to the local out, so the result has to be returned by value;
// returning the reference would leave it dangling.
std::string toUtf8(const std::wstring& in) {
  std::string out;
  return PelConvert::UTF16_to_UTF8(in, out);
}

std::wstring toUtf16(const std::string& in) {
  std::wstring out;
  return PelConvert::UTF8_to_UTF16(in, out);
}

// ---- The hand encoder ------------------------------------------------------------

TEST(Utf16ToUtf8, EncodesEachUnitByItsRange) {
  // The cases sit on both sides of the length limits: 0x7F and 0x80, 0x7FF and 0x800. For 0x20AC
  // the bits split 4+6+6 into 2, 2 and 0x2C, which gives E2 82 AC. Texts with a zero unit are
  // built with an explicit length, because a plain literal would end at the zero.
  struct {
    std::wstring in;
    std::string expected;
  } cases[] = {
      {L"", ""},
      {L"A", "\x41"},
      {std::wstring(1, L'\0'), std::string(1, '\0')},
      {L"\x7F", "\x7F"},
      {L"\x80", "\xC2\x80"},
      {L"\xE4", "\xC3\xA4"},
      {L"\x7FF", "\xDF\xBF"},
      {L"\x800", "\xE0\xA0\x80"},
      {L"\x20AC", "\xE2\x82\xAC"},
      {L"\xFFFF", "\xEF\xBF\xBF"},
      // Surrogates go unit by unit: a pair gives two three-byte sequences.
      {L"\xD83D\xDE00", "\xED\xA0\xBD\xED\xB8\x80"},
      {L"\xDC00", "\xED\xB0\x80"},
      {std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
      {L"abcdefgh\xE4ijklmnopqrstuvwxyz", "abcdefgh\xC3\xA4ijklmnopqrstuvwxyz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hex(c.in));
    EXPECT_EQ(hex(toUtf8(c.in)), hex(c.expected));
  }
}

// One 32-bit element must give the same bytes as the two surrogates it stands for, so the output
// does not depend on how the caller stored the character.
TEST(Utf16ToUtf8, ElementsBeyondSixteenBitsTakeTheirPairsBytes) {
  // With 16 bits the casts below would cut 0x1F600 to 0xF600, and the table would test other
  // characters than it names.
  if (sizeof(wchar_t) < 4) GTEST_SKIP() << "wchar_t has 16 bits here: no element is above 0xFFFF";
  // A wide literal written by host code can hold U+1F600 in one element.
  struct {
    std::wstring in;
    std::string expected;
  } cases[] = {
      {std::wstring(1, static_cast<wchar_t>(0x1F600)), "\xED\xA0\xBD\xED\xB8\x80"},
      {std::wstring(1, static_cast<wchar_t>(0x10000)), "\xED\xA0\x80\xED\xB0\x80"},
      {std::wstring(1, static_cast<wchar_t>(0x10FFFF)), "\xED\xAF\xBF\xED\xBF\xBF"},
      // Not a character at all: the replacement character.
      {std::wstring(1, static_cast<wchar_t>(0x110000)), "\xEF\xBF\xBD"},
      {std::wstring(1, static_cast<wchar_t>(-1)), "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hex(c.in));
    EXPECT_EQ(hex(toUtf8(c.in)), hex(c.expected));
  }
}

// The old content must vanish even when the input is empty, where a converter that merely skips
// its loop would leave the "x" of the previous call.
TEST(Utf16ToUtf8, EmptiesTheOutputAndReturnsIt) {
  std::string out = "old";
  std::string& result = PelConvert::UTF16_to_UTF8(L"x", out);
  EXPECT_EQ(&result, &out);
  EXPECT_EQ(out, "x");
  PelConvert::UTF16_to_UTF8(L"", out);
  EXPECT_EQ(out, "");
}

// ---- The hand decoder ------------------------------------------------------------

TEST(Utf8ToUtf16, DecodesWellFormedSequences) {
  // The longest case puts a two-byte sequence right after eight ASCII bytes and before eight more.
  // Its literals are split because a hex escape takes every hex digit that follows: "\xA4" and
  // "12345678" in one literal would be one oversized escape.
  struct {
    std::string in;
    std::wstring expected;
  } cases[] = {
      {"", L""},
      {"A", L"A"},
      {"\xC3\xA4", L"\xE4"},
      {"\xDF\xBF", L"\x7FF"},
      {"\xE0\xA0\x80", L"\x800"},
      {"\xE2\x82\xAC", L"\x20AC"},
      {"\xEF\xBF\xBF", L"\xFFFF"},
      {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
      {"12345678\xC3\xA4"
       "12345678",
       L"12345678\xE4"
       L"12345678"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hex(c.in));
    EXPECT_EQ(hex(toUtf16(c.in)), hex(c.expected));
  }
}

// A cut sequence costs one space however many of its bytes were read, so "\xE2\x82" gives one. In
// "\xF8\x80" the first byte writes a space and leaves nothing pending, so the second is a stray
// and writes another. In "\xC3\xC3\xC3" two leads are dropped by their successors, and the last is
// cut by the end.
TEST(Utf8ToUtf16, MalformedBytesBecomeSpaces) {
  struct {
    std::string in;
    std::wstring expected;
  } cases[] = {
      {"\x41\x80\x42", L"A B"},  // stray continuation byte
      {"\xC3\x41", L" A"},       // cut short by ASCII
      {"\xC3", L" "},            // cut short by the end
      {"\xE2\x82", L" "},
      {"\xF8", L" "},  // never a lead byte
      {"\xFF\xFE", L"  "},
      {"\xF8\x80", L"  "},            // 0xF8 ends any sequence
      {"\xE2\x82\xC3\xA4", L"\xE4"},  // a new lead drops the old one silently
      {"\xC3\xC3\xC3", L" "},
      {"abcdefg\x80"
       "abcdefgh",
       L"abcdefg abcdefgh"},
      {"abcdefgh\xC3", L"abcdefgh "},
      {std::string("\xC3\0", 2), std::wstring(L" \0", 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hex(c.in));
    EXPECT_EQ(hex(toUtf16(c.in)), hex(c.expected));
  }
}

// The decoder does not require the shortest form: E0 80 AF collects 0, 0 and 0x2F and gives "/".
// Surrogate values must pass as well, since the encoder writes a pair as two three-byte sequences
// and the round trip has to restore them.
TEST(Utf8ToUtf16, OverlongAndSurrogateFormsGiveTheirValue) {
  struct {
    std::string in;
    std::wstring expected;
  } cases[] = {
      {"\xC0\x80", std::wstring(1, L'\0')},
      {"\xC1\xBF", L"\x7F"},
      {"\xE0\x80\xAF", L"/"},
      {"\xED\xA0\xBD\xED\xB8\x80", L"\xD83D\xDE00"},
      {"\xED\xBF\xBF", L"\xDFFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hex(c.in));
    EXPECT_EQ(hex(toUtf16(c.in)), hex(c.expected));
  }
}

// F0 9F 98 80 collects 0, 0x1F, 0x7D8 and then 0x1F600, which becomes the pair D83D DE00. F4 90 80
// 80 collects 0x110000, one past the last code point, and gives a single U+FFFD instead of a pair.
TEST(Utf8ToUtf16, FourByteSequencesGiveSurrogatePairs) {
  struct {
    std::string in;
    std::wstring expected;
  } cases[] = {
      {"\xF0\x9F\x98\x80", L"\xD83D\xDE00"},
      {"\xF0\x90\x80\x80", L"\xD800\xDC00"},
      {"\xF4\x8F\xBF\xBF", L"\xDBFF\xDFFF"},
      {"\xF0\x80\x80\xC1", L" "},       // cut by a lead byte, then cut by the end
      {"\xF0\x80\x81\x81", L"A"},       // overlong: its value, like shorter forms
      {"\xF4\x90\x80\x80", L"\xFFFD"},  // beyond U+10FFFF
      {"\xF7\xBF\xBF\xBF", L"\xFFFD"},
      {"\xF0\x9F\x98", L" "},
      {"\xF0\x9F\x98"
       "A",
       L" A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hex(c.in));
    EXPECT_EQ(hex(toUtf16(c.in)), hex(c.expected));
  }
}

TEST(Utf8ToUtf16, EmptiesTheOutputAndReturnsIt) {
  std::wstring out = L"old";
  std::wstring& result = PelConvert::UTF8_to_UTF16("x", out);
  EXPECT_EQ(&result, &out);
  EXPECT_EQ(out, L"x");
  PelConvert::UTF8_to_UTF16("", out);
  EXPECT_EQ(out, L"");
}

// The encoder treats units separately and the decoder accepts surrogate values, so any sequence of
// 16-bit units must come back unchanged, valid UTF-16 or not.
TEST(Utf8RoundTrip, EveryUnitSurvivesEncodeThenDecode) {
  std::wstring all;
  for (unsigned u = 0; u <= 0xFFFF; ++u) all.push_back(static_cast<wchar_t>(u));
  EXPECT_EQ(toUtf16(toUtf8(all)), all);

  // Random texts of every unit class, including zero units and lone or
  // reversed surrogates, at every alignment of the eight-unit blocks.
  std::mt19937 rng(12345);
  // Picking the limit first gives the three sequence lengths a fair share. A plain draw from 0 to
  // 0xFFFF would yield ASCII about once in 512 units.
  const unsigned tops[] = {0x7F, 0x7FF, 0xFFFF};
  for (int round = 0; round < 200; ++round) {
    std::wstring text;
    // Lengths run from 0 to 39, so the empty text and partly filled blocks occur too.
    const int n = static_cast<int>(rng() % 40);
    for (int k = 0; k < n; ++k) {
      const unsigned top = tops[rng() % 3];
      text.push_back(static_cast<wchar_t>(rng() % (top + 1)));
    }
    SCOPED_TRACE(hex(text));
    // An assertion ends the test at the first bad text, so that one defect does not report up to
    // 200 rounds.
    ASSERT_EQ(toUtf16(toUtf8(text)), text);
  }
}

// ---- Long texts against a plain reading of the byte tables ------------------------

// The encoder's table, one unit at a time.
std::string referenceEncode(const std::wstring& in) {
  std::string out;
  // Splits a value below 0x10000 into 4, 6 and 6 bits. It is shared by the plain three-byte range,
  // both halves of a pair and the replacement character.
  const auto three = [&out](std::uint32_t u) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  };
  for (wchar_t w : in) {
    // The cast makes a negative wchar_t a large value: where it has 32 bits, -1 becomes 0xFFFFFFFF
    // and reaches the last branch instead of passing as ASCII.
    const auto u = static_cast<std::uint32_t>(w);
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
      three(u);
    } else if (u <= 0x10FFFF) {
      // 0x10FFFF less 0x10000 is 0xFFFFF; its upper ten bits give 0xDBFF and its lower ten 0xDFFF,
      // the last possible pair.
      three(0xD800 + ((u - 0x10000) >> 10));
      three(0xDC00 + ((u - 0x10000) & 0x3FF));
    } else {
      three(0xFFFD);
    }
  }
  return out;
}

// The decoder's table: a pending count and an accumulator, byte by byte.
std::wstring referenceDecode(const std::string& in) {
  std::wstring out;
  // pending counts the continuation bytes still expected, acc gathers their payload, and four
  // marks a four-byte lead. Two- and three-byte sequences hold at most 16 bits, so the pair and
  // U+FFFD branches are reached from four-byte ones alone.
  unsigned pending = 0;
  std::uint32_t acc = 0;
  bool four = false;
  for (unsigned char b : in) {
    if (b < 0x80) {
      // The space for the unfinished sequence goes out before the ASCII byte, which is kept: C3 41
      // gives " A".
      if (pending != 0) out += L' ';
      pending = 0;
      out += static_cast<wchar_t>(b);
    } else if (b < 0xC0) {
      // With no sequence open, a continuation byte is a stray; it costs one space and leaves the
      // state as it was.
      if (pending == 0) {
        out += L' ';
        continue;
      }
      // Each continuation byte adds six low bits: E2 82 AC goes from 2 through 0x82 to 0x20AC.
      acc = (acc << 6) | (b & 0x3F);
      if (--pending != 0) continue;
      if (!four || acc < 0x10000) {
        out += static_cast<wchar_t>(acc & 0xFFFF);
      } else if (acc <= 0x10FFFF) {
        out += static_cast<wchar_t>(0xD800 + ((acc - 0x10000) >> 10));
        out += static_cast<wchar_t>(0xDC00 + ((acc - 0x10000) & 0x3FF));
      } else {
        out += L'\xFFFD';
      }
    } else if (b < 0xE0) {
      // A lead byte overwrites the state without looking at pending. That is why an unfinished
      // sequence before another lead leaves no space behind.
      pending = 1, acc = b & 0x1F, four = false;
    } else if (b < 0xF0) {
      pending = 2, acc = b & 0x0F, four = false;
    } else if (b < 0xF8) {
      pending = 3, acc = b & 0x07, four = true;
    } else {
      // This one space also covers a sequence that was still open: C3 F8 gives one space, not two.
      out += L' ';
      pending = 0;
    }
  }
  // A text that ends inside a sequence gets the same single space as one cut by ASCII.
  if (pending != 0) out += L' ';
  return out;
}

TEST(Utf8LongTexts, MatchTheByteTablesAcrossBlocksAndChunks) {
  // Long runs of ASCII broken by every kind of unit and byte, so that
  // sequences straddle the block and chunk boundaries of the fast paths.
  std::mt19937 rng(777);
  // The lengths lie just below, at and just above 16, 32, 2048 and 4096, where an off-by-one in
  // block handling would show.
  const unsigned lengths[] = {1, 15, 16, 17, 31, 32, 33, 2047, 2048, 2049, 4095, 4096, 4097, 20000};
  for (unsigned length : lengths) {
    for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE("length " + std::to_string(length) + " round " + std::to_string(round));
      std::wstring wide;
      std::string bytes;
      // Ranges from 1 to 40. With 1 the remainder is 0 for every k, so the whole text comes from
      // the random branch; larger values leave longer ASCII runs.
      const unsigned nonAscii = 1 + rng() % 40;  // one in nonAscii is not ASCII
      for (unsigned k = 0; k < length; ++k) {
        const bool plain = rng() % nonAscii != 0;
        // Plain units are 0x20 to 0x7E. The last round draws from the generator's full 32 bits, so
        // that with a 32-bit wchar_t values above 0x10FFFF occur as well.
        wide += plain ? static_cast<wchar_t>(0x20 + rng() % 0x5F)
                      : static_cast<wchar_t>(round == 5 ? rng() : rng() % 0x110000);
        // The other bytes are drawn from all 256 values without regard to order, so malformed
        // sequences are common here.
        bytes += plain ? static_cast<char>(0x20 + rng() % 0x5F) : static_cast<char>(rng() % 256);
      }
      EXPECT_EQ(hex(toUtf8(wide)), hex(referenceEncode(wide)));
      EXPECT_EQ(hex(toUtf16(bytes)), hex(referenceDecode(bytes)));
    }
  }
}

// The outputs are first filled with 15000 bytes and 9000 units, more than any case needs. A
// conversion that sized the output before writing and did not shrink it afterwards would leave a
// tail.
TEST(Utf8LongTexts, ReusedOutputsHoldOnlyTheNewText) {
  const std::wstring longWide(5000, L'\x20AC');
  const std::string longBytes(9000, 'x');
  struct {
    std::wstring wide;
    std::string bytes;
  } cases[] = {
      {L"", ""},
      {L"a\xE4", "a\xC3\xA4"},
      {std::wstring(3000, L'a') + L"\xE4", std::string(3000, 'a') + "\xC3\xA4"},
      {std::wstring(6000, L'b'), std::string(6000, 'b')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wide.size());
    std::string narrow;
    PelConvert::UTF16_to_UTF8(longWide, narrow);  // a longer text in the output first
    EXPECT_EQ(PelConvert::UTF16_to_UTF8(c.wide, narrow), c.bytes);
    std::wstring wide;
    PelConvert::UTF8_to_UTF16(longBytes, wide);
    EXPECT_EQ(PelConvert::UTF8_to_UTF16(c.bytes, wide), c.wide);
  }
}

// ---- The code-page conversions ---------------------------------------------------------

TEST(CodePageToUtf16, DecodesTheLocaleEncoding) {
  // The bytes C3 A4 are one character under C.UTF-8 and two under ISO-8859-1. Bad input differs
  // from UTF8_to_UTF16: "\xE2\x82" gives two U+FFFD here but a single space there.
  struct {
    const char* locale;
    const char* in;
    std::wstring expected;
  } cases[] = {
      {"C.UTF-8", "abc", L"abc"},
      {"C.UTF-8", "a\xC3\xA4", L"a\xE4"},
      {"C.UTF-8", "\xF0\x9F\x98\x80", L"\xD83D\xDE00"},
      {"C.UTF-8",
       "a\xC3"
       "b",
       L"a\xFFFD"
       L"b"},  // one U+FFFD per bad byte
      {"C.UTF-8", "\xE2\x82", L"\xFFFD\xFFFD"},
      {"C", "abc", L"abc"},
      {"C", "\xE4", L"\xFFFD"},  // ASCII has no 0xE4
      {"de_DE.ISO-8859-1", "\xE4\xDF", L"\xE4\xDF"},
      {"de_DE.ISO-8859-1", "\xC3\xA4", L"\xC3\xA4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + hex(std::string(c.in)));
    PELTOOLS_USE_LOCALE(c.locale);
    std::wstring out = L"old";
    EXPECT_EQ(hex(PelConvert::CP_to_UTF16(c.in, out)), hex(c.expected));
  }
}

// A character missing from the code set becomes one "?". A surrogate pair is joined first and
// gives the four-byte UTF-8 form, unlike UTF16_to_UTF8, which writes six bytes for it. The input
// is passed as a pointer, so a zero unit ends it.
TEST(Utf16ToCodePage, EncodesIntoTheLocaleEncoding) {
  struct {
    const char* locale;
    std::wstring in;
    std::string expected;
  } cases[] = {
      {"C.UTF-8", L"abc", "abc"},
      {"C.UTF-8", L"a\xE4", "a\xC3\xA4"},
      {"C.UTF-8", L"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
      {"C.UTF-8", std::wstring(1, static_cast<wchar_t>(0x1F600)), "\xF0\x9F\x98\x80"},
      {"C.UTF-8",
       L"a\xD800"
       L"b",
       "a?b"},  // a lone surrogate is no character
      {"C", L"a\xE4", "a?"},
      {"C", L"\x20AC\x20AC", "??"},
      {"de_DE.ISO-8859-1", L"\xE4\xDF", "\xE4\xDF"},
      {"de_DE.ISO-8859-1", L"\x20AC", "?"},
      {"C.UTF-8", std::wstring(L"ab\0cd", 5), "ab"},  // stops at the first zero
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + hex(c.in));
    PELTOOLS_USE_LOCALE(c.locale);
    std::string out = "old";
    EXPECT_EQ(hex(PelConvert::UTF16_to_CP(c.in.c_str(), out)), hex(c.expected));
  }
}

TEST(Utf8ToCodePage, GoesThroughUtf16) {
  struct {
    const char* locale;
    const char* in;
    std::string expected;
  } cases[] = {
      {"C.UTF-8", "a\xC3\xA4", "a\xC3\xA4"},
      {"C.UTF-8", "a\xC3", "a\xEF\xBF\xBD"},  // the bad byte becomes U+FFFD
      {"C", "a\xC3\xA4", "a?"},
      {"C", "\xC3\xA4\xC3", "??"},
      {"de_DE.ISO-8859-1", "\xC3\xA4", "\xE4"},
      {"de_DE.ISO-8859-1", "\xE2\x82\xAC", "?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + hex(std::string(c.in)));
    PELTOOLS_USE_LOCALE(c.locale);
    std::string out = "old";
    EXPECT_EQ(hex(PelConvert::UTF8_to_CP(c.in, out)), hex(c.expected));
  }
}

// The output is set to "old" before each call, so every function has to clear it by itself instead
// of profiting from the call before.
TEST(CodePageConversions, NullAndEmptyGiveEmptyOutput) {
  PELTOOLS_USE_LOCALE("C.UTF-8");
  std::wstring wide = L"old";
  EXPECT_EQ(PelConvert::CP_to_UTF16(nullptr, wide), L"");
  wide = L"old";
  EXPECT_EQ(PelConvert::CP_to_UTF16("", wide), L"");
  std::string narrow = "old";
  EXPECT_EQ(PelConvert::UTF16_to_CP(nullptr, narrow), "");
  narrow = "old";
  EXPECT_EQ(PelConvert::UTF16_to_CP(L"", narrow), "");
  narrow = "old";
  EXPECT_EQ(PelConvert::UTF8_to_CP(nullptr, narrow), "");
  narrow = "old";
  EXPECT_EQ(PelConvert::UTF8_to_CP("", narrow), "");
}

TEST(CodePageConversions, ReturnTheOutputReference) {
  PELTOOLS_USE_LOCALE("C.UTF-8");
  std::wstring wide;
  std::string narrow;
  EXPECT_EQ(&PelConvert::CP_to_UTF16("a", wide), &wide);
  EXPECT_EQ(&PelConvert::UTF16_to_CP(L"a", narrow), &narrow);
  EXPECT_EQ(&PelConvert::UTF8_to_CP("a", narrow), &narrow);
  EXPECT_EQ(&PelConvert::CP_to_UTF8("a", narrow), &narrow);
}

// Null and empty differ here: null leaves the output as it was, whereas the other code-page
// functions empty it, and an empty text does clear it.
TEST(CodePageToUtf8, CopiesBytesAndKeepsOutputOnNull) {
  PELTOOLS_USE_LOCALE("C");
  std::string out = "previous";
  EXPECT_EQ(PelConvert::CP_to_UTF8(nullptr, out), "previous");
  EXPECT_EQ(PelConvert::CP_to_UTF8("abc", out), "abc");
  // No conversion: bytes that are not even valid in the locale pass as they are.
  EXPECT_EQ(hex(PelConvert::CP_to_UTF8("\xE4\xC3", out)), "E4 C3");
  EXPECT_EQ(PelConvert::CP_to_UTF8("", out), "");
}

// E4 is a letter in ISO-8859-1 and a cut sequence in UTF-8, so a stale descriptor shows at once.
// The third block returns to the first code set, which must work again after another was used in
// between.
TEST(CodePageConversions, FollowTheLocaleOfTheMoment) {
  // The descriptors are cached per code set, so a locale change in between
  // must not reuse the previous one.
  std::wstring wide;
  {
    PELTOOLS_USE_LOCALE("de_DE.ISO-8859-1");
    EXPECT_EQ(PelConvert::CP_to_UTF16("\xE4", wide), L"\xE4");
  }
  {
    PELTOOLS_USE_LOCALE("C.UTF-8");
    EXPECT_EQ(PelConvert::CP_to_UTF16("\xE4", wide), L"\xFFFD");
  }
  {
    PELTOOLS_USE_LOCALE("de_DE.ISO-8859-1");
    EXPECT_EQ(PelConvert::CP_to_UTF16("\xE4", wide), L"\xE4");
  }
}

}  // namespace
