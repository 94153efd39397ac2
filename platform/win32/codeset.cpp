#include "platform/codeset.h"

#include <windows.h>

#include <string>

#include "platform/utf16.h"

namespace peltools::platform {
namespace {

// A UTF-8 lead byte: its sequence length (0: not a lead byte) and the range
// allowed for the second byte, which rules out overlong forms, surrogates
// and values beyond U+10FFFF.
struct Lead {
  std::size_t length;
  unsigned low;
  unsigned high;
};

Lead leadOf(unsigned b) {
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// The code page number of an iconv-style name, 0 when unknown.
UINT codePageOf(const char* name) {
  if (name == nullptr) return 0;
  std::string n;
  for (const char* p = name; *p != '\0'; ++p) {
    const char c = *p;
    if (c != '-' && c != '_') n.push_back((c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c);
  }
  if (n == "UTF8") return CP_UTF8;
  if (n == "UTF16LE" || n == "UTF16" || n == "WCHART") return 1200;
  if (n == "ASCII" || n == "ANSIX3.41968" || n == "USASCII") return 20127;
  if (n == "ISO88591" || n == "LATIN1") return 28591;
  if (n.rfind("CP", 0) == 0 && n.size() > 2) return static_cast<UINT>(std::stoul(n.substr(2)));
  return 0;
}

// Bytes of code page `page` to UTF-16; bytes that cannot be decoded become
// U+FFFD (the system's rule for flags 0).
bool decodePage(UINT page, const char* in, std::size_t size, std::wstring& out) {
  out.clear();
  if (size == 0) return true;
  const int n = ::MultiByteToWideChar(page, 0, in, static_cast<int>(size), nullptr, 0);
  if (n <= 0) return false;
  out.resize(static_cast<std::size_t>(n));
  if (::MultiByteToWideChar(page, 0, in, static_cast<int>(size), out.data(), n) != n) {
    out.clear();
    return false;
  }
  return true;
}

// UTF-16 to code page `page`; characters it cannot represent become "?".
bool encodePage(UINT page, const wchar_t* in, std::size_t size, std::string& out) {
  out.clear();
  if (size == 0) return true;
  const bool utf = page == CP_UTF8 || page == 65000;
  const char* fallback = utf ? nullptr : "?";
  const int n =
      ::WideCharToMultiByte(page, 0, in, static_cast<int>(size), nullptr, 0, fallback, nullptr);
  if (n <= 0) return false;
  out.resize(static_cast<std::size_t>(n));
  if (::WideCharToMultiByte(page, 0, in, static_cast<int>(size), out.data(), n, fallback,
                            nullptr) != n) {
    out.clear();
    return false;
  }
  return true;
}

}  // namespace

std::string localeCodeset() {
  const UINT page = ::GetACP();
  if (page == CP_UTF8) return "UTF-8";
  return "CP" + std::to_string(page);
}

bool codePageToWide(std::string_view in, std::wstring& out) {
  return decodePage(CP_ACP, in.data(), in.size(), out);
}

bool utf8ToWide(std::string_view in, std::wstring& out) {
  // Decoded here rather than by the system, whose replacement rule differs
  // between versions. Each byte that does not start a well-formed sequence
  // becomes one U+FFFD and decoding goes on at the next byte.
  out.clear();
  out.reserve(in.size());
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned b = s[i];
    if (b < 0x80) {
      out.push_back(static_cast<wchar_t>(b));
      ++i;
      continue;
    }
    const Lead lead = leadOf(b);
    const std::size_t len = lead.length;
    bool ok = len != 0 && i + len <= n && s[i + 1] >= lead.low && s[i + 1] <= lead.high;
    for (std::size_t k = 2; ok && k < len; ++k) ok = (s[i + k] & 0xC0) == 0x80;
    if (!ok) {
      out.push_back(L'\xFFFD');
      ++i;
      continue;
    }
    unsigned long cp = b & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    i += len;
    utf16::appendUnits(out, static_cast<std::uint32_t>(cp));
  }
  return true;
}

bool wideToCodePage(std::wstring_view in, std::string& out) {
  // A lone surrogate cannot be represented in any code page: it becomes the
  // default character right away, also where the code page is UTF-8.
  std::wstring units(in);
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (utf16::pairAt(units, i)) {
      ++i;
      continue;
    }
    if (utf16::isSurrogate(static_cast<std::uint32_t>(units[i]))) units[i] = L'?';
  }
  return encodePage(CP_ACP, units.data(), units.size(), out);
}

namespace {

struct PagePair {
  UINT to;
  UINT from;
};

}  // namespace

CodesetConverter::CodesetConverter(const char* to, const char* from) : cd_(nullptr) {
  const UINT t = codePageOf(to);
  const UINT f = codePageOf(from);
  if (t != 0 && f != 0) cd_ = new PagePair{t, f};
}

CodesetConverter::~CodesetConverter() {
  delete static_cast<PagePair*>(cd_);
}

bool CodesetConverter::ok() const {
  return cd_ != nullptr;
}

long CodesetConverter::convert(const char* in, std::size_t inBytes, char* out,
                               std::size_t outBytes) {
  if (!ok()) return -1;
  const auto* pages = static_cast<const PagePair*>(cd_);
  std::wstring units;
  if (pages->from == 1200) {
    if (inBytes % 2 != 0) return -1;
    units.resize(inBytes / 2);
    for (std::size_t i = 0; i < units.size(); ++i)
      units[i] = static_cast<wchar_t>(static_cast<unsigned char>(in[2 * i]) |
                                      (static_cast<unsigned char>(in[2 * i + 1]) << 8));
  } else if (inBytes > 0) {
    const int n = ::MultiByteToWideChar(pages->from, MB_ERR_INVALID_CHARS, in,
                                        static_cast<int>(inBytes), nullptr, 0);
    if (n <= 0) return -1;
    units.resize(static_cast<std::size_t>(n));
    (void)::MultiByteToWideChar(pages->from, MB_ERR_INVALID_CHARS, in, static_cast<int>(inBytes),
                                units.data(), n);
  }
  if (pages->to == 1200) {
    if (units.size() * 2 > outBytes) return -1;
    for (std::size_t i = 0; i < units.size(); ++i) {
      const auto u = static_cast<unsigned>(units[i]);
      out[2 * i] = static_cast<char>(u & 0xFF);
      out[2 * i + 1] = static_cast<char>(u >> 8);
    }
    return static_cast<long>(units.size() * 2);
  }
  if (units.empty()) return 0;
  const int n = ::WideCharToMultiByte(pages->to, 0, units.data(), static_cast<int>(units.size()),
                                      out, static_cast<int>(outBytes), nullptr, nullptr);
  return n > 0 ? static_cast<long>(n) : -1;
}

}  // namespace peltools::platform
