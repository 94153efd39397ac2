// PelConvert: UTF-8 and UTF-16 converted by the library's own encoder and
// decoder (ASCII runs copied in blocks, with SSE2 where there is one); the
// code-page forms go through the system's conversion in platform/codeset.h.
#include <peltools/Convert.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "platform/codeset.h"
#include "platform/utf16.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Wide text is UTF-16 everywhere in this library: one wchar_t element holds one
// 16-bit code unit, surrogates included, even though wchar_t has 32 bits here.
// Counts, indices and the byte rules below are stated on those units.
static_assert(sizeof(wchar_t) * CHAR_BIT >= 16, "a wchar_t must hold one UTF-16 code unit");

namespace pelsdll {
namespace {

inline std::uint32_t unitOf(wchar_t w) {
  return static_cast<std::uint32_t>(w);
}

// Bytes the encoder writes for one element on its own. Elements above 0xFFFF
// (not UTF-16 units; host code may put them in wide literals) take the four
// of their code point; negative or beyond-Unicode elements take the three of
// U+FFFD. A surrogate counts three: a pair, which takes four bytes together,
// is counted six, so the sums below are the exact length for texts without
// pairs and an upper bound for the others.
inline std::size_t encodedLength(wchar_t w) {
  const std::uint32_t v = unitOf(w);
  return static_cast<std::size_t>(1 + (v >= 0x80) + (v >= 0x800) +
                                  ((v >= 0x10000) & (v <= 0x10FFFF)));
}

// The block copies below handle ASCII runs without a branch per character.
// Each writes whole blocks, so it may write past the ASCII units it reports,
// but never past `avail` elements: callers give it at least that much room.
#if defined(__SSE2__) && __SIZEOF_WCHAR_T__ == 4

// Sixteen bytes widened to sixteen 32-bit units.
inline void widen16(__m128i v, wchar_t* o) {
  const __m128i z = _mm_setzero_si128();
  const __m128i lo = _mm_unpacklo_epi8(v, z);
  const __m128i hi = _mm_unpackhi_epi8(v, z);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi16(lo, z));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4), _mm_unpackhi_epi16(lo, z));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpacklo_epi16(hi, z));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 12), _mm_unpackhi_epi16(hi, z));
}

inline __m128i load4(const wchar_t* s) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
}

// Copies the leading ASCII bytes of s as units to o; returns their number.
inline std::size_t copyAsciiBytes(const unsigned char* s, std::size_t avail, wchar_t* o) {
  if (avail == 0 || s[0] >= 0x80) return 0;
  std::size_t k = 0;
  // Two blocks a round halve the branches of long runs.
  for (; k + 32 <= avail; k += 32) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k));
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k + 16));
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(v)) |
                      (static_cast<unsigned>(_mm_movemask_epi8(w)) << 16);
    widen16(v, o + k);
    widen16(w, o + k + 16);
    if (high != 0) return k + static_cast<std::size_t>(__builtin_ctz(high));
  }
  for (; k + 16 <= avail; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k));
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
    widen16(v, o + k);
    if (high != 0) return k + static_cast<std::size_t>(__builtin_ctz(high));
  }
  for (; k < avail && s[k] < 0x80; ++k) o[k] = static_cast<wchar_t>(s[k]);
  return k;
}

// Copies the leading ASCII units of s as bytes to p; returns their number.
inline std::size_t copyAsciiUnits(const wchar_t* s, std::size_t avail, char* p) {
  if (avail == 0 || unitOf(s[0]) >= 0x80) return 0;
  const __m128i z = _mm_setzero_si128();
  const __m128i high = _mm_set1_epi32(static_cast<int>(0xFFFFFF80u));
  std::size_t k = 0;
  for (; k + 16 <= avail; k += 16) {
    const __m128i a = load4(s + k), b = load4(s + k + 4);
    const __m128i c = load4(s + k + 8), d = load4(s + k + 12);
    // -1 in each lane that holds an ASCII unit, narrowed to one byte a lane.
    const __m128i flags =
        _mm_packs_epi16(_mm_packs_epi32(_mm_cmpeq_epi32(_mm_and_si128(a, high), z),
                                        _mm_cmpeq_epi32(_mm_and_si128(b, high), z)),
                        _mm_packs_epi32(_mm_cmpeq_epi32(_mm_and_si128(c, high), z),
                                        _mm_cmpeq_epi32(_mm_and_si128(d, high), z)));
    const auto ascii = static_cast<unsigned>(_mm_movemask_epi8(flags));
    // Exact for the ASCII lanes, which is all the caller keeps.
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + k), bytes);
    if (ascii != 0xFFFF) return k + static_cast<std::size_t>(__builtin_ctz(~ascii));
  }
  for (; k < avail && unitOf(s[k]) < 0x80; ++k) p[k] = static_cast<char>(s[k]);
  return k;
}

// The sum of encodedLength over s, four elements at a time.
inline std::size_t encodedLength(const wchar_t* s, std::size_t n) {
  const __m128i z = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi32(1);
  const __m128i above7F = _mm_set1_epi32(static_cast<int>(0xFFFFFF80u));
  const __m128i above7FF = _mm_set1_epi32(static_cast<int>(0xFFFFF800u));
  const __m128i plane = _mm_set1_epi32(0x10000);
  const __m128i beyond = _mm_set1_epi32(static_cast<int>(0xFFF00000u));
  std::size_t total = n;
  std::size_t i = 0;
  while (i + 4 <= n) {
    // Lanes gain at most 3 a round; flushing every 2^24 rounds keeps them
    // far from overflowing.
    __m128i extra = z;
    const std::size_t stop = std::min(n - (n - i) % 4, i + (std::size_t{1} << 26));
    for (; i < stop; i += 4) {
      const __m128i v = load4(s + i);
      // cmpeq gives -1 where the test holds: 1 + (-1 or 0) counts the others.
      const __m128i ge80 = _mm_add_epi32(one, _mm_cmpeq_epi32(_mm_and_si128(v, above7F), z));
      const __m128i ge800 = _mm_add_epi32(one, _mm_cmpeq_epi32(_mm_and_si128(v, above7FF), z));
      const __m128i supp =
          _mm_cmpeq_epi32(_mm_and_si128(_mm_sub_epi32(v, plane), beyond), z);  // -1 in U+1xxxxx
      extra = _mm_sub_epi32(_mm_add_epi32(extra, _mm_add_epi32(ge80, ge800)), supp);
    }
    alignas(16) std::uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), extra);
    total += std::size_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
  }
  for (; i < n; ++i) total += encodedLength(s[i]) - 1;
  return total;
}

#else  // portable blocks of eight

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

inline std::size_t copyAsciiBytes(const unsigned char* s, std::size_t avail, wchar_t* o) {
  std::size_t k = 0;
  for (; k + 8 <= avail; k += 8) {
    std::uint64_t word;
    std::memcpy(&word, s + k, sizeof word);
    if ((word & kHighBits) != 0) break;
    for (std::size_t j = 0; j < 8; ++j) o[k + j] = static_cast<wchar_t>(s[k + j]);
  }
  for (; k < avail && s[k] < 0x80; ++k) o[k] = static_cast<wchar_t>(s[k]);
  return k;
}

inline std::size_t copyAsciiUnits(const wchar_t* s, std::size_t avail, char* p) {
  std::size_t k = 0;
  for (; k + 8 <= avail; k += 8) {
    std::uint32_t any = 0;
    for (std::size_t j = 0; j < 8; ++j) any |= unitOf(s[k + j]);
    if (any >= 0x80) break;
    for (std::size_t j = 0; j < 8; ++j) p[k + j] = static_cast<char>(s[k + j]);
  }
  for (; k < avail && unitOf(s[k]) < 0x80; ++k) p[k] = static_cast<char>(s[k]);
  return k;
}

inline std::size_t encodedLength(const wchar_t* s, std::size_t n) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < n; ++i) total += encodedLength(s[i]);
  return total;
}

#endif

inline bool isContinuation(unsigned b) {
  return (b & 0xC0) == 0x80;
}

// Continuation bytes a lead byte asks for; 0 for bytes that lead nothing.
// C0 and C1 could only lead overlong forms of ASCII, F5 to FF only values
// beyond U+10FFFF: they are malformed wherever they stand.
inline unsigned continuationCount(unsigned b) {
  if (b < 0xC2) return 0;
  if (b < 0xE0) return 1;
  if (b < 0xF0) return 2;
  if (b < 0xF5) return 3;
  return 0;
}

// Whether b may follow the lead byte. The narrower ranges after E0 and F0
// refuse the overlong forms (E0 80 AF spells "/" in three bytes, so a check
// for "/" would not see it), the one after F4 values beyond U+10FFFF. ED
// keeps the whole range: an encoded surrogate reads as its unit, so the pair
// of three-byte halves that older texts hold reads as its character.
inline bool secondFits(unsigned lead, unsigned b) {
  if (lead == 0xE0) return b >= 0xA0 && b <= 0xBF;
  if (lead == 0xF0) return b >= 0x90 && b <= 0xBF;
  if (lead == 0xF4) return b >= 0x80 && b <= 0x8F;
  return isContinuation(b);
}

// A complete sequence: the lead byte's payload, then six bits per
// continuation byte. Two- and three-byte values (surrogate forms included)
// fit one unit; a four-byte value, always above the basic plane, gives its
// surrogate pair.
inline wchar_t* emitSequence(wchar_t* o, const unsigned char* s, unsigned need) {
  std::uint32_t acc = s[0] & (0x3Fu >> need);
  for (unsigned k = 1; k <= need; ++k) acc = (acc << 6) | (s[k] & 0x3Fu);
  if (acc < 0x10000) {
    *o++ = static_cast<wchar_t>(acc);
    return o;
  }
  *o++ = static_cast<wchar_t>(peltools::utf16::highSurrogateOf(acc));
  *o++ = static_cast<wchar_t>(peltools::utf16::lowSurrogateOf(acc));
  return o;
}

// Decodes what starts at src[i], a byte that is not ASCII; advances i past
// what it consumed. Each malformed part gives one space, as Unicode's
// "maximal subparts" count them: a byte that leads nothing, a stray
// continuation byte, or the longest beginning of a sequence that is cut
// short by ASCII, by a continuation byte that does not fit or by the end.
// A beginning cut short by a byte from C0 on is dropped without a space.
inline wchar_t* decodeNonAscii(const unsigned char* src, std::size_t n, std::size_t& i,
                               wchar_t* o) {
  const unsigned b = src[i];
  // The common well-formed two- and three-byte sequences first.
  if (b >= 0xC2 && b < 0xE0 && i + 1 < n && isContinuation(src[i + 1])) {
    *o++ = static_cast<wchar_t>(((b & 0x1F) << 6) | (src[i + 1] & 0x3F));
    i += 2;
    return o;
  }
  if ((b & 0xF0) == 0xE0 && i + 2 < n && secondFits(b, src[i + 1]) && isContinuation(src[i + 2])) {
    *o++ = static_cast<wchar_t>(((b & 0x0F) << 12) | ((src[i + 1] & 0x3Fu) << 6) |
                                (src[i + 2] & 0x3Fu));
    i += 3;
    return o;
  }
  const unsigned need = continuationCount(b);
  if (need == 0) {
    // A continuation byte outside a sequence, C0, C1 or F5 to FF.
    *o++ = L' ';
    ++i;
    return o;
  }
  std::size_t got = 0;
  if (i + 1 < n && secondFits(b, src[i + 1])) {
    got = 1;
    while (got < need && i + 1 + got < n && isContinuation(src[i + 1 + got])) ++got;
  }
  if (got == need) {
    o = emitSequence(o, src + i, need);
    i += 1 + need;
    return o;
  }
  // Cut short. ASCII, a continuation byte that does not fit or the end of
  // the input leaves one space; a byte from C0 on drops the beginning
  // silently. The byte after it is handled next.
  i += 1 + got;
  if (i >= n || src[i] < 0xC0) *o++ = L' ';
  return o;
}

inline char* putThree(char* p, std::uint32_t u) {
  p[0] = static_cast<char>(0xE0 | (u >> 12));
  p[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
  p[2] = static_cast<char>(0x80 | (u & 0x3F));
  return p + 3;
}

// A code point from U+10000 to U+10FFFF.
inline char* putFour(char* p, std::uint32_t c) {
  p[0] = static_cast<char>(0xF0 | (c >> 18));
  p[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  p[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  p[3] = static_cast<char>(0x80 | (c & 0x3F));
  return p + 4;
}

// One element that is not ASCII and starts no surrogate pair.
inline char* encodeOne(char* p, std::uint32_t v) {
  if (v < 0x800) {
    p[0] = static_cast<char>(0xC0 | (v >> 6));
    p[1] = static_cast<char>(0x80 | (v & 0x3F));
    return p + 2;
  }
  if (v < 0x10000) return putThree(p, v);
  if (v > 0x10FFFF) return putThree(p, 0xFFFD);
  return putFour(p, v);
}

// Encodes m elements into p, which has room for the sum of encodedLength;
// returns the end of the output. A surrogate pair becomes the four bytes of
// its character, which every UTF-8 reader takes; a lone surrogate keeps its
// three-byte form, so that the decoder gives back the same unit.
inline char* encodeUnits(const wchar_t* s, std::size_t m, char* p) {
  using peltools::utf16::isHighSurrogate;
  using peltools::utf16::isLowSurrogate;
  std::size_t i = 0;
  while (i < m) {
    // An ASCII run is copied a block at a time.
    const std::size_t ascii = copyAsciiUnits(s + i, m - i, p);
    i += ascii;
    p += ascii;
    if (i >= m) break;
    const std::uint32_t v = unitOf(s[i]);
    if (isHighSurrogate(v) && i + 1 < m && isLowSurrogate(unitOf(s[i + 1]))) {
      p = putFour(p, peltools::utf16::combine(v, unitOf(s[i + 1])));
      i += 2;
      continue;
    }
    p = encodeOne(p, v);
    ++i;
  }
  return p;
}

}  // namespace

std::wstring& PelConvert::CP_to_UTF16(const char* in, std::wstring& out) {
  out.clear();
  if (in == nullptr || *in == '\0') return out;
  if (!peltools::platform::codePageToWide(in, out)) out.clear();
  return out;
}

std::string& PelConvert::CP_to_UTF8(const char* in, std::string& out) {
  if (in == nullptr) return out;
  out.assign(in);
  return out;
}

std::string& PelConvert::UTF16_to_CP(const wchar_t* in, std::string& out) {
  out.clear();
  if (in == nullptr || *in == L'\0') return out;
  if (!peltools::platform::wideToCodePage(in, out)) out.clear();
  return out;
}

std::string& PelConvert::UTF8_to_CP(const char* in, std::string& out) {
  out.clear();
  if (in == nullptr || *in == '\0') return out;
  std::wstring wide;
  if (!peltools::platform::utf8ToWide(in, wide) || wide.empty()) return out;
  if (!peltools::platform::wideToCodePage(wide, out)) out.clear();
  return out;
}

std::string& PelConvert::UTF16_to_UTF8(const std::wstring& in, std::string& out) {
  const wchar_t* src = in.data();
  const std::size_t n = in.size();
  constexpr std::size_t kChunk = 2048;
  constexpr std::size_t kMaxBytes = 4;  // of one element: one above 0xFFFF

  // Short texts are measured first, so they carry no slack but the two
  // bytes a surrogate pair saves.
  if (n <= kChunk) {
    out.resize(encodedLength(src, n));
    out.resize(static_cast<std::size_t>(encodeUnits(src, n, out.data()) - out.data()));
    return out;
  }
  // Long ones go by chunks that stay in cache: each gets room for its worst
  // case, so the input is read once. The reserve covers mostly-ASCII text
  // with the last chunk's worst case, so such text is never reallocated.
  const std::size_t room = n + n / 8 + kMaxBytes * kChunk;
  if (out.capacity() < room) {
    out.clear();  // nothing to copy
    out.reserve(room);
  }
  std::size_t i = 0;
  std::size_t pos = 0;
  while (i < n) {
    std::size_t chunkEnd = std::min(n, i + kChunk);
    // A pair is never split between two chunks. Only a high surrogate that
    // a low one follows takes the next unit along: a high one before another
    // high one is lone, and the second may pair with the unit after it.
    if (chunkEnd < n && peltools::utf16::isHighSurrogate(unitOf(src[chunkEnd - 1])) &&
        peltools::utf16::isLowSurrogate(unitOf(src[chunkEnd])))
      ++chunkEnd;
    // Old content is overwritten; resize() zeroes only what it adds.
    const std::size_t worst = pos + kMaxBytes * (chunkEnd - i);
    if (out.size() < worst) out.resize(worst);
    pos =
        static_cast<std::size_t>(encodeUnits(src + i, chunkEnd - i, out.data() + pos) - out.data());
    i = chunkEnd;
  }
  out.resize(pos);
  return out;
}

std::wstring& PelConvert::UTF8_to_UTF16(const std::string& in, std::wstring& out) {
  const auto* src = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  // No byte yields more than one unit: the space of a cut-short sequence is
  // counted against its lead byte (which yields none), the surrogate pair of
  // a four-byte sequence against its four bytes. So the output never runs
  // ahead of the input read, and n units are always enough.
  if (out.capacity() < n) {
    out.clear();  // nothing to copy
    out.reserve(n);
  }
  // By chunks, so that new output memory is zeroed by resize() just before it
  // is written, while in cache. A sequence begun in a chunk may read up to
  // three bytes past its end.
  constexpr std::size_t kChunk = 4096;
  std::size_t i = 0;
  std::size_t pos = 0;
  while (i < n) {
    const std::size_t chunkEnd = std::min(n, i + kChunk);
    const std::size_t worst = pos + std::min(n, chunkEnd + 3) - i;
    if (out.size() < worst) out.resize(worst);
    wchar_t* o = out.data() + pos;
    while (i < chunkEnd) {
      const std::size_t ascii = copyAsciiBytes(src + i, chunkEnd - i, o);
      i += ascii;
      o += ascii;
      if (i < chunkEnd) o = decodeNonAscii(src, n, i, o);
    }
    pos = static_cast<std::size_t>(o - out.data());
  }
  out.resize(pos);
  return out;
}

}  // namespace pelsdll
