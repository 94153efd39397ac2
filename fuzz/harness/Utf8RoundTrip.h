// UTF-8 decoder and encoder: whatever bytes come in, both give exactly what
// their byte rules (written out plainly below) give, the decoder never more
// units than bytes; the encoder's output decodes back to exactly the units it
// was given (surrogates and zero units included). The code-page conversions
// run on the same bytes in the host's locale.
#pragma once

#include <peltools/Convert.h>

#include <cstring>
#include <string>

#include "fuzz/harness/Harness.h"

namespace peltools::fuzz {

namespace utf_detail {

// The decoder's byte rules. A complete four-byte sequence is the one thing
// they leave open (its value does not fit 16 bits); *open is set then and the
// result is not to be compared.
inline std::wstring Decode(const std::string& in, bool* open) {
  std::wstring out;
  int pending = 0;
  bool fourBytes = false;
  unsigned accumulator = 0;
  *open = false;
  for (const char c : in) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      if (pending != 0) out.push_back(L' ');
      pending = 0;
      out.push_back(static_cast<wchar_t>(b));
    } else if (b < 0xC0) {
      if (pending == 0) {
        out.push_back(L' ');
        continue;
      }
      accumulator = ((accumulator * 64) % 65536) | (b & 0x3F);
      if (--pending == 0) {
        if (fourBytes) *open = true;
        out.push_back(static_cast<wchar_t>(accumulator));
      }
    } else if (b < 0xE0) {
      pending = 1, accumulator = b & 0x1F, fourBytes = false;
    } else if (b < 0xF0) {
      pending = 2, accumulator = b & 0x0F, fourBytes = false;
    } else if (b < 0xF8) {
      pending = 3, accumulator = b & 0x07, fourBytes = true;
    } else {
      out.push_back(L' ');
      pending = 0;
    }
  }
  if (pending != 0) out.push_back(L' ');
  return out;
}

inline std::string Encode(const std::wstring& in) {
  std::string out;
  for (const wchar_t w : in) {
    const auto u = static_cast<unsigned>(w);
    if (u < 0x80) {
      out.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (u >> 6)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (u >> 12)));
      out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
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
  bool open = false;
  const std::wstring byRules = utf_detail::Decode(bytes, &open);
  findings.Check(open || decoded == byRules, "decoder differs from the byte rules");

  std::string encoded;
  PelConvert::UTF16_to_UTF8(decoded, encoded);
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
  // do) is outside the contract, but must not break anything.
  std::wstring wideValues;
  for (std::size_t i = 0; i + 2 < size; i += 3)
    wideValues.push_back(
        static_cast<wchar_t>((data[i] | (data[i + 1] << 8) | (data[i + 2] << 16)) & 0x1FFFFF));
  PelConvert::UTF16_to_UTF8(wideValues, encoded);
  PelConvert::UTF8_to_UTF16(encoded, again);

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
