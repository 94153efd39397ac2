// UTF-8 decoder and encoder: whatever bytes come in, both give exactly what
// their byte rules (written out plainly below) give, the decoder never more
// units than bytes; the encoder's output decodes back to exactly the units it
// was given (surrogates, lone or paired, and zero units included). The
// code-page conversions run on the same bytes in the host's locale.
#pragma once

#include <peltools/Convert.h>

#include <cstring>
#include <string>

#include "fuzz/harness/Harness.h"

namespace peltools::fuzz {

namespace utf_detail {

// The decoder's byte rules, one byte at a time. Well-formed sequences are
// those of Unicode's table of well-formed byte sequences, with one widening:
// after ED the second byte may also be A0 to BF, so a three-byte surrogate
// form reads as its unit (and the pair of such halves that older texts hold
// as its character). Everything else is malformed and gives one space for
// each maximal subpart: a byte that can lead nothing (80 to C1, F5 to FF), or
// the longest beginning of a well-formed sequence before a byte that does not
// continue it. Such a beginning is dropped without a space when the byte
// that cuts it short is C0 or above.
inline std::wstring Decode(const std::string& in) {
  std::wstring out;
  unsigned pending = 0;              // continuation bytes still wanted
  unsigned low = 0x80, high = 0xBF;  // what the next of them may be
  unsigned long value = 0;
  auto put = [&out](unsigned long v) {
    if (v < 0x10000) {
      out.push_back(static_cast<wchar_t>(v));
    } else {
      out.push_back(static_cast<wchar_t>(0xD800 + ((v - 0x10000) >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + ((v - 0x10000) & 0x3FF)));
    }
  };
  for (const char c : in) {
    const auto b = static_cast<unsigned char>(c);
    if (pending != 0) {
      if (b >= low && b <= high) {
        value = value * 64 + (b - 0x80);
        low = 0x80, high = 0xBF;
        if (--pending == 0) put(value);
        continue;
      }
      // Cut short; the byte starts afresh below.
      if (b < 0xC0) out.push_back(L' ');
      pending = 0;
    }
    low = 0x80, high = 0xBF;
    if (b < 0x80) {
      out.push_back(static_cast<wchar_t>(b));
    } else if (b < 0xC2) {
      out.push_back(L' ');  // continuation byte, or lead of an overlong form
    } else if (b < 0xE0) {
      pending = 1, value = b - 0xC0;
    } else if (b < 0xF0) {
      pending = 2, value = b - 0xE0;
      if (b == 0xE0) low = 0xA0;  // below: overlong
    } else if (b < 0xF5) {
      pending = 3, value = b - 0xF0;
      if (b == 0xF0) low = 0x90;   // below: overlong
      if (b == 0xF4) high = 0x8F;  // above: beyond U+10FFFF
    } else {
      out.push_back(L' ');  // beyond U+10FFFF
    }
  }
  if (pending != 0) out.push_back(L' ');
  return out;
}

// The encoder's rules for any wide element: a high surrogate followed by a
// low one is the four bytes of their character; every other element below
// 0x10000 (a lone surrogate too) takes its one to three bytes; an element from
// 0x10000 to 0x10FFFF (not a UTF-16 unit, but wide literals of a host with
// 32-bit wchar_t hold them) takes four; anything else the three of U+FFFD.
inline std::string Encode(const std::wstring& in) {
  std::string out;
  auto bytes = [&out](unsigned long v) {
    if (v < 0x80) {
      out.push_back(static_cast<char>(v));
    } else if (v < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (v >> 6)));
      out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
    } else if (v < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (v >> 12)));
      out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (v >> 18)));
      out.push_back(static_cast<char>(0x80 | ((v >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
    }
  };
  for (std::size_t i = 0; i < in.size(); ++i) {
    // wchar_t is 32 bits and signed here, 16 bits on Windows.
    const long u = static_cast<long>(in[i]);
    const long next = i + 1 < in.size() ? static_cast<long>(in[i + 1]) : 0;
    if (u >= 0xD800 && u <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
      bytes(0x10000 + ((static_cast<unsigned long>(u) - 0xD800) << 10) +
            (static_cast<unsigned long>(next) - 0xDC00));
      ++i;
    } else if (u >= 0 && u <= 0x10FFFF) {
      bytes(static_cast<unsigned long>(u));
    } else {
      bytes(0xFFFD);
    }
  }
  return out;
}

// Wide elements as UTF-16 units: an element above 0xFFFF becomes its
// surrogate pair, one beyond Unicode (or negative) U+FFFD.
inline std::wstring AsUnits(const std::wstring& in) {
  std::wstring out;
  for (const wchar_t w : in) {
    const long u = static_cast<long>(w);
    if (u >= 0x10000 && u <= 0x10FFFF) {
      out.push_back(static_cast<wchar_t>(0xD800 + ((u - 0x10000) >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + ((u - 0x10000) & 0x3FF)));
    } else if (u >= 0 && u <= 0xFFFF) {
      out.push_back(w);
    } else {
      out.push_back(static_cast<wchar_t>(0xFFFD));
    }
  }
  return out;
}

}  // namespace utf_detail

inline void RunUtf8RoundTrip(const std::uint8_t* data, std::size_t size, Findings& findings) {
  using pelsdll::PelConvert;
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  // Bytes as UTF-8.
  std::wstring decoded;
  PelConvert::UTF8_to_UTF16(bytes, decoded);
  findings.Check(decoded.size() <= bytes.size(), "decoder gave more units than bytes");
  bool unitsInRange = true;
  // wchar_t is 32 bits and signed here, 16 bits on Windows.
  for (const wchar_t u : decoded) {
    const long unit = static_cast<long>(u);
    unitsInRange = unitsInRange && unit >= 0 && unit <= 0xFFFF;
  }
  findings.Check(unitsInRange, "decoder gave a unit above 0xFFFF");
  findings.Check(decoded == utf_detail::Decode(bytes), "decoder differs from the byte rules");

  std::string encoded;
  PelConvert::UTF16_to_UTF8(decoded, encoded);
  findings.Check(encoded == utf_detail::Encode(decoded),
                 "encoder differs from the byte rules on decoded text");
  std::wstring again;
  PelConvert::UTF8_to_UTF16(encoded, again);
  findings.Check(again == decoded, "decoded text does not survive encode + decode");

  // The same bytes as UTF-16 units, little-endian pairs.
  std::wstring units;
  for (std::size_t i = 0; i + 1 < size; i += 2)
    units.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));
  PelConvert::UTF16_to_UTF8(units, encoded);
  findings.Check(encoded == utf_detail::Encode(units), "encoder differs from the byte rules");
  PelConvert::UTF8_to_UTF16(encoded, again);
  findings.Check(again == units, "units do not survive encode + decode");

  // Outputs are emptied first: a second conversion into a used string gives
  // the same result as one into an empty string.
  std::string reused = "stale";
  PelConvert::UTF16_to_UTF8(units, reused);
  findings.Check(reused == encoded, "encoder kept old content of its output");
  std::wstring reusedWide = L"stale";
  PelConvert::UTF8_to_UTF16(bytes, reusedWide);
  findings.Check(reusedWide == decoded, "decoder kept old content of its output");

  // Wide text from a host that holds UTF-32 values (as Linux wide literals
  // do) is outside the contract, but must not break anything: each value
  // is written as its character (U+FFFD beyond Unicode) and reads back as
  // its UTF-16 units.
  std::wstring wideValues;
  for (std::size_t i = 0; i + 2 < size; i += 3)
    wideValues.push_back(
        static_cast<wchar_t>((data[i] | (data[i + 1] << 8) | (data[i + 2] << 16)) & 0x1FFFFF));
  PelConvert::UTF16_to_UTF8(wideValues, encoded);
  findings.Check(encoded == utf_detail::Encode(wideValues),
                 "encoder differs from the byte rules on wide values");
  PelConvert::UTF8_to_UTF16(encoded, again);
  findings.Check(again == utf_detail::AsUnits(wideValues),
                 "wide values do not read back as their units");

  // Code-page conversions stop at the first zero.
  const std::string cText = bytes.c_str();
  std::string copy = "stale";
  PelConvert::CP_to_UTF8(bytes.c_str(), copy);
  findings.Check(copy == cText, "CP_to_UTF8 is not a byte copy");
  std::wstring fromCp;
  PelConvert::CP_to_UTF16(bytes.c_str(), fromCp);
  std::string toCp;
  PelConvert::UTF16_to_CP(fromCp.c_str(), toCp);
  PelConvert::UTF8_to_CP(bytes.c_str(), toCp);
  PelConvert::UTF16_to_CP(units.c_str(), toCp);
  findings.Check(std::strlen(toCp.c_str()) == toCp.size(), "code-page text holds a zero byte");
}

}  // namespace peltools::fuzz
