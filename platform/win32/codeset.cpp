// The Windows side of codeset.h: the ANSI code page (GetACP) to and from
// UTF-16 through MultiByteToWideChar and WideCharToMultiByte, and
// CodesetConverter between two code pages named as iconv names them.
#include "platform/codeset.h"

#include <windows.h>

#include <string>

#include "platform/utf16.h"

namespace peltools::platform {
namespace {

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
