#include <gtest/gtest.h>
#include <peltools/Convert.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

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
      // A pair is one character of four bytes; a lone surrogate keeps the
      // three bytes of its unit.
      {L"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
      {L"\xD842\xDFB7 field", "\xF0\xA0\xAE\xB7 field"},
      {L"\xD800\xDC00", "\xF0\x90\x80\x80"},
      {L"\xDBFF\xDFFF", "\xF4\x8F\xBF\xBF"},
      {L"\xDC00", "\xED\xB0\x80"},
      {L"\xD83D", "\xED\xA0\xBD"},
      {L"\xD83D"
       L"a",
       "\xED\xA0\xBD"
       "a"},
      {L"\xDE00\xD83D", "\xED\xB8\x80\xED\xA0\xBD"},            // reversed: two lone units
      {L"\xD83D\xD83D\xDE00", "\xED\xA0\xBD\xF0\x9F\x98\x80"},  // the second high pairs
      {std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
      {L"abcdefgh\xE4ijklmnopqrstuvwxyz", "abcdefgh\xC3\xA4ijklmnopqrstuvwxyz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hex(c.in));
    EXPECT_EQ(hex(toUtf8(c.in)), hex(c.expected));
  }
}

TEST(Utf16ToUtf8, ElementsBeyondSixteenBitsTakeTheirFourBytes) {
  if (sizeof(wchar_t) < 4) GTEST_SKIP() << "wchar_t has 16 bits here: no element is above 0xFFFF";
  // A wide literal written by host code can hold U+1F600 in one element.
  struct {
    std::wstring in;
    std::string expected;
  } cases[] = {
      {std::wstring(1, static_cast<wchar_t>(0x1F600)), "\xF0\x9F\x98\x80"},
      {std::wstring(1, static_cast<wchar_t>(0x10000)), "\xF0\x90\x80\x80"},
      {std::wstring(1, static_cast<wchar_t>(0x10FFFF)), "\xF4\x8F\xBF\xBF"},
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

TEST(Utf8ToUtf16, OverlongFormsAreMalformed) {
  // The classic ways to spell "/", "." and NUL in more bytes than needed
  // (from Markus Kuhn's UTF-8 decoder stress test, section 4): each byte is
  // a maximal subpart of its own and gives one space, never the character.
  struct {
    std::string in;
    std::wstring expected;
  } cases[] = {
      {"\xC0\xAF", L"  "},
      {"\xE0\x80\xAF", L"   "},
      {"\xF0\x80\x80\xAF", L"    "},
      {"\xF8\x80\x80\x80\xAF", L"     "},
      {"\xFC\x80\x80\x80\x80\xAF", L"      "},
      {"\xC1\xBF", L"  "},
      {"\xE0\x9F\xBF", L"   "},
      {"\xF0\x8F\xBF\xBF", L"    "},
      {"\xC0\x80", L"  "},
      {"\xE0\x80\x80", L"   "},
      {"\xF0\x80\x80\x80", L"    "},
      {"..\xC0\xAF..\xC0\xAF", L"..  ..  "},
      {"\xC0\xAE\xC0\xAE/", L"    /"},
      // The shortest forms next to them are characters.
      {"\xC2\x80", L"\x80"},
      {"\xE0\xA0\x80", L"\x800"},
      {"\xF0\x90\x80\x80", L"\xD800\xDC00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hex(c.in));
    EXPECT_EQ(hex(toUtf16(c.in)), hex(c.expected));
  }
}

TEST(Utf8ToUtf16, SurrogateFormsGiveTheirUnits) {
  // Texts written before the encoder joined pairs hold each half in three
  // bytes; they read as the same character, a lone half as its unit.
  struct {
    std::string in;
    std::wstring expected;
  } cases[] = {
      {"\xED\xA0\xBD\xED\xB8\x80", L"\xD83D\xDE00"},
      {"\xED\xA1\x82\xED\xBE\xB7 field", L"\xD842\xDFB7 field"},
      {"\xED\xBF\xBF", L"\xDFFF"},
      {"\xED\xA0\x80", L"\xD800"},
      {"\xED\x9F\xBF", L"\xD7FF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hex(c.in));
    EXPECT_EQ(hex(toUtf16(c.in)), hex(c.expected));
  }
}

// Unicode's examples of "U+FFFD substitution of maximal subparts" (The Unicode
// Standard, chapter 3, tables 3-8 to 3-11), each input split as the standard
// splits it. The decoder gives one space where the standard gives U+FFFD,
// except for the beginning of a sequence cut short by a byte from C0 on,
// which it drops, and the three-byte surrogate forms, which it reads as their
// units (both kept for texts written before).
TEST(Utf8ToUtf16, FollowsUnicodesMaximalSubparts) {
  struct Part {
    std::string bytes;
    std::wstring unicode;  // what the standard makes of the part
    bool cutShort;         // the beginning of a well-formed sequence
  };
  constexpr wchar_t kBad = L'\xFFFD';
  struct {
    const char* table;
    std::vector<Part> parts;
  } cases[] = {
      {"3-8 non-shortest forms",
       {{"\xC0", {kBad}, false},
        {"\xAF", {kBad}, false},
        {"\xE0", {kBad}, false},
        {"\x80", {kBad}, false},
        {"\xBF", {kBad}, false},
        {"\xF0", {kBad}, false},
        {"\x81", {kBad}, false},
        {"\x82", {kBad}, false},
        {"\x41", L"A", false}}},
      {"3-10 other ill-formed sequences",
       {{"\xF4", {kBad}, false},
        {"\x91", {kBad}, false},
        {"\x92", {kBad}, false},
        {"\x93", {kBad}, false},
        {"\xFF", {kBad}, false},
        {"\x41", L"A", false},
        {"\x80", {kBad}, false},
        {"\xBF", {kBad}, false},
        {"\x42", L"B", false}}},
      {"3-11 truncated sequences",
       {{"\xE1\x80", {kBad}, true},
        {"\xE2", {kBad}, true},
        {"\xF0\x91\x92", {kBad}, true},
        {"\xF1\xBF", {kBad}, true},
        {"\x41", L"A", false}}},
      {"the mixed example of the text",
       {{"\x61", L"a", false},
        {"\xF1\x80\x80", {kBad}, true},
        {"\xE1\x80", {kBad}, true},
        {"\xC2", {kBad}, true},
        {"\x62", L"b", false},
        {"\x80", {kBad}, false},
        {"\x63", L"c", false},
        {"\x80", {kBad}, false},
        {"\xBF", {kBad}, false},
        {"\x64", L"d", false}}},
      {"cut short at the end", {{"\xF0\x9F\x98", {kBad}, true}}},
      {"cut short by a byte that does not fit",
       {{"\xE0", {kBad}, false},
        {"\x9F", {kBad}, false},
        {"\xF4\x8F", {kBad}, true},
        {"\xC0", {kBad}, false},
        {"\xE2\x82\xAC", L"\x20AC", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    std::string in;
    std::wstring expected;
    for (std::size_t k = 0; k < c.parts.size(); ++k) {
      const Part& part = c.parts[k];
      in += part.bytes;
      if (part.unicode != std::wstring{kBad}) {
        expected += part.unicode;
        continue;
      }
      const bool droppedByNext = part.cutShort && k + 1 < c.parts.size() &&
                                 static_cast<unsigned char>(c.parts[k + 1].bytes[0]) >= 0xC0;
      if (!droppedByNext) expected += L' ';
    }
    EXPECT_EQ(hex(toUtf16(in)), hex(expected));
  }

  // Table 3-9: the standard refuses encoded surrogates; they read as units.
  EXPECT_EQ(hex(toUtf16("\xED\xA0\x80\xED\xBF\xBF\xED\xAF\x41")),
            hex(std::wstring(L"\xD800\xDFFF A")));
}

TEST(Utf8ToUtf16, FourByteSequencesGiveSurrogatePairs) {
  struct {
    std::string in;
    std::wstring expected;
  } cases[] = {
      {"\xF0\x9F\x98\x80", L"\xD83D\xDE00"},
      {"\xF0\x90\x80\x80", L"\xD800\xDC00"},
      {"\xF4\x8F\xBF\xBF", L"\xDBFF\xDFFF"},
      {"\xF0\x80\x80\xC1", L"    "},  // overlong: F0 then 80 does not fit; C1 leads nothing
      {"\xF0\x80\x81\x81", L"    "},
      {"\xF4\x90\x80\x80", L"    "},  // beyond U+10FFFF
      {"\xF7\xBF\xBF\xBF", L"    "},
      {"\xF0\x9F\x98\xC3\xA4", L"\xE4"},  // cut short by a lead byte: dropped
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

// The encoder's table, one unit at a time, pairs joined.
std::string referenceEncode(const std::wstring& in) {
  std::string out;
  const auto three = [&out](std::uint32_t u) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  };
  const auto four = [&out](std::uint32_t c) {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  };
  for (std::size_t k = 0; k < in.size(); ++k) {
    auto u = static_cast<std::uint32_t>(in[k]);
    const auto next = k + 1 < in.size() ? static_cast<std::uint32_t>(in[k + 1]) : 0;
    if (u >= 0xD800 && u <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
      u = 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00);
      ++k;
    }
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
      three(u);
    } else if (u <= 0x10FFFF) {
      four(u);
    } else {
      three(0xFFFD);
    }
  }
  return out;
}

// Unicode's table of well-formed sequences (with the surrogate forms after
// ED kept), read plainly: the longest well-formed beginning at each byte.
std::wstring referenceDecode(const std::string& in) {
  std::wstring out;
  std::size_t i = 0;
  const std::size_t n = in.size();
  const auto at = [&in](std::size_t k) {
    return static_cast<unsigned>(static_cast<unsigned char>(in[k]));
  };
  while (i < n) {
    const unsigned b = at(i);
    if (b < 0x80) {
      out += static_cast<wchar_t>(b);
      ++i;
      continue;
    }
    unsigned need = 0, lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) need = 1;
    if (b >= 0xE0 && b <= 0xEF) need = 2;
    if (b >= 0xF0 && b <= 0xF4) need = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
    if (need == 0) {
      out += L' ';
      ++i;
      continue;
    }
    std::size_t got = 0;
    while (got < need && i + 1 + got < n) {
      const unsigned c = at(i + 1 + got);
      const bool fits = got == 0 ? c >= lo && c <= hi : c >= 0x80 && c <= 0xBF;
      if (!fits) break;
      ++got;
    }
    if (got < need) {
      i += 1 + got;
      if (i >= n || at(i) < 0xC0) out += L' ';
      continue;
    }
    std::uint32_t cp = b & (0x3Fu >> need);
    for (unsigned k = 1; k <= need; ++k) cp = (cp << 6) | (at(i + k) & 0x3F);
    i += 1 + need;
    if (cp < 0x10000) {
      out += static_cast<wchar_t>(cp);
    } else {
      out += static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }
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

TEST(Utf8LongTexts, PairsStraddlingChunksStayOneCharacter) {
  // Pairs at every place around the encoder's and decoder's chunk ends.
  for (std::size_t before : {2045u, 2046u, 2047u, 2048u, 4094u, 4095u, 4096u, 6143u}) {
    SCOPED_TRACE(before);
    const std::wstring wide = std::wstring(before, L'a') + L"\xD83D\xDE00" + L"\xD83D\xDE00" +
                              std::wstring(3000, L'\xE4') + L"\xD842\xDFB7";
    const std::string bytes = toUtf8(wide);
    EXPECT_EQ(hex(bytes), hex(referenceEncode(wide)));
    EXPECT_EQ(bytes.find("\xED"), std::string::npos);
    EXPECT_EQ(toUtf16(bytes), wide);
  }
}

TEST(Utf8LongTexts, LoneHighSurrogatesAtAChunkEndLeaveTheNextPairWhole) {
  // One or more lone high halves end a chunk and a pair follows them: only
  // the last high half before the low one pairs, across the chunk edge too.
  for (std::size_t lone : {1u, 2u, 3u}) {
    for (std::size_t before : {2044u, 2045u, 2046u, 2047u, 2048u, 4095u}) {
      SCOPED_TRACE("lone " + std::to_string(lone) + " before " + std::to_string(before));
      const std::wstring wide = std::wstring(before, L'a') + std::wstring(lone, L'\xD800') +
                                L"\xD83D\xDE00" + std::wstring(3000, L'b');
      const std::string bytes = toUtf8(wide);
      EXPECT_EQ(hex(bytes), hex(referenceEncode(wide)));
      EXPECT_NE(bytes.find("\xF0\x9F\x98\x80"), std::string::npos);
      EXPECT_EQ(toUtf16(bytes), wide);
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
