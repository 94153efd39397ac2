#include <peltools/Convert.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "platform/codeset.h"

// Wide text is UTF-16 everywhere in this library: one wchar_t element holds one
// 16-bit code unit, surrogates included, even though wchar_t has 32 bits here.
// Counts, indices and the byte rules below are stated on those units.
static_assert(sizeof(wchar_t) * CHAR_BIT >= 16, "a wchar_t must hold one UTF-16 code unit");

namespace pelsdll {
namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

inline std::uint32_t unitOf(wchar_t w) {
  return static_cast<std::uint32_t>(w);
}

// Bytes the encoder writes for one element. Elements above 0xFFFF (not UTF-16
// units; host code may put them in wide literals) take the six bytes of their
// surrogate pair; negative or beyond-Unicode elements take the three of U+FFFD.
// Written without branches so that the length pass vectorises.
inline std::size_t encodedLength(wchar_t w) {
  const std::uint32_t v = unitOf(w);
  return 1 + (v >= 0x80) + (v >= 0x800) + 3 * ((v >= 0x10000) & (v <= 0x10FFFF));
}

inline char* putThree(char* p, std::uint32_t u) {
  p[0] = static_cast<char>(0xE0 | (u >> 12));
  p[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
  p[2] = static_cast<char>(0x80 | (u & 0x3F));
  return p + 3;
}

// One element that is not ASCII.
inline char* encodeOne(char* p, std::uint32_t v) {
  if (v < 0x800) {
    p[0] = static_cast<char>(0xC0 | (v >> 6));
    p[1] = static_cast<char>(0x80 | (v & 0x3F));
    return p + 2;
  }
  if (v < 0x10000) return putThree(p, v);
  if (v > 0x10FFFF) return putThree(p, 0xFFFD);
  p = putThree(p, 0xD800 + ((v - 0x10000) >> 10));
  return putThree(p, 0xDC00 + ((v - 0x10000) & 0x3FF));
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

  std::size_t length = 0;
  for (std::size_t i = 0; i < n; ++i) length += encodedLength(src[i]);
  // resize() writes every byte once more; the loop below writes each one
  // exactly, so the length pass is what keeps the output exact-sized.
  out.resize(length);
  char* p = out.data();

  std::size_t i = 0;
  while (i < n) {
    // ASCII runs go eight elements at a time: one test for the block.
    while (i + 8 <= n) {
      const std::uint32_t any = unitOf(src[i]) | unitOf(src[i + 1]) | unitOf(src[i + 2]) |
                                unitOf(src[i + 3]) | unitOf(src[i + 4]) | unitOf(src[i + 5]) |
                                unitOf(src[i + 6]) | unitOf(src[i + 7]);
      if (any >= 0x80) break;
      for (int k = 0; k < 8; ++k) p[k] = static_cast<char>(src[i + k]);
      p += 8;
      i += 8;
    }
    if (i >= n) break;
    const std::uint32_t v = unitOf(src[i++]);
    if (v < 0x80) {
      *p++ = static_cast<char>(v);
      continue;
    }
    p = encodeOne(p, v);
  }
  return out;
}

std::wstring& PelConvert::UTF8_to_UTF16(const std::string& in, std::wstring& out) {
  const auto* src = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  // Every byte yields at most one unit, counting the space of a cut-short
  // sequence against its lead byte (which yields none) and the surrogate pair
  // of a four-byte sequence against its four bytes.
  out.resize(n);
  wchar_t* o = out.data();

  unsigned pending = 0;   // continuation bytes still expected
  std::uint32_t acc = 0;  // the value being built
  bool fourByte = false;  // the sequence started with 0xF0..0xF7

  std::size_t i = 0;
  while (i < n) {
    if (pending == 0) {
      // ASCII runs go eight bytes at a time: one test for the block.
      while (i + 8 <= n) {
        std::uint64_t word;
        std::memcpy(&word, src + i, sizeof word);
        if ((word & kHighBits) != 0) break;
        for (int k = 0; k < 8; ++k) o[k] = static_cast<wchar_t>(src[i + k]);
        o += 8;
        i += 8;
      }
      if (i >= n) break;
    }
    const unsigned b = src[i++];
    if (b < 0x80) {
      if (pending != 0) {
        *o++ = L' ';
        pending = 0;
      }
      *o++ = static_cast<wchar_t>(b);
      continue;
    }
    if (b < 0xC0) {
      if (pending == 0) {
        *o++ = L' ';
        continue;
      }
      acc = (acc << 6) | (b & 0x3F);
      if (--pending != 0) continue;
      if (!fourByte || acc < 0x10000) {
        // Two- and three-byte values always fit 16 bits; so does an overlong
        // four-byte form, which decodes to its value like the shorter ones.
        *o++ = static_cast<wchar_t>(acc);
      } else if (acc <= 0x10FFFF) {
        *o++ = static_cast<wchar_t>(0xD800 + ((acc - 0x10000) >> 10));
        *o++ = static_cast<wchar_t>(0xDC00 + ((acc - 0x10000) & 0x3FF));
      } else {
        *o++ = L'\xFFFD';  // beyond Unicode: no UTF-16 form exists
      }
      continue;
    }
    // A lead byte: any unfinished sequence is dropped without a space.
    fourByte = false;
    if (b < 0xE0) {
      pending = 1;
      acc = b & 0x1F;
    } else if (b < 0xF0) {
      pending = 2;
      acc = b & 0x0F;
    } else if (b < 0xF8) {
      pending = 3;
      acc = b & 0x07;
      fourByte = true;
    } else {
      *o++ = L' ';
      pending = 0;
    }
  }
  if (pending != 0) *o++ = L' ';
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

}  // namespace pelsdll
