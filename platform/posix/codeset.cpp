// The Linux side of codeset.h: the locale's code set (nl_langinfo) to and from
// UTF-16 through iconv, with the descriptors cached per thread, and
// CodesetConverter over one iconv descriptor.
#include "platform/codeset.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/utf16.h"

namespace peltools::platform {
namespace {

// glibc's name for the internal wide form: one UCS-4 code point per wchar_t.
constexpr const char* kWide = "WCHAR_T";
const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

// Opening a descriptor costs far more than a short conversion, so each thread
// keeps the ones it opened, per code set and direction, until it ends.
class DescriptorCache {
 public:
  DescriptorCache() = default;
  DescriptorCache(const DescriptorCache&) = delete;
  DescriptorCache& operator=(const DescriptorCache&) = delete;
  ~DescriptorCache() {
    for (auto& entry : toWide_) iconv_close(entry.second);
    for (auto& entry : fromWide_) iconv_close(entry.second);
  }

  // A descriptor reset to its initial shift state, or kNoDescriptor.
  iconv_t toWide(const std::string& codeset) { return get(toWide_, kWide, codeset); }
  iconv_t fromWide(const std::string& codeset) { return get(fromWide_, codeset, kWide); }

 private:
  using Map = std::unordered_map<std::string, iconv_t>;

  static iconv_t get(Map& map, const std::string& to, const std::string& from) {
    const std::string& key = (to == kWide) ? from : to;
    auto it = map.find(key);
    if (it == map.end()) {
      iconv_t cd = iconv_open(to.c_str(), from.c_str());
      if (cd == kNoDescriptor) return kNoDescriptor;  // not cached: a later locale may know it
      it = map.emplace(key, cd).first;
    }
    iconv(it->second, nullptr, nullptr, nullptr, nullptr);
    return it->second;
  }

  Map toWide_;
  Map fromWide_;
};

DescriptorCache& cache() {
  thread_local DescriptorCache instance;
  return instance;
}

// Code points (UCS-4 in wchar_t) to UTF-16 units, one wchar_t per unit.
void appendUtf16(std::wstring& out, const wchar_t* cps, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    utf16::appendUnits(out, static_cast<std::uint32_t>(cps[i]));
  }
}

// Decodes bytes of `codeset`; each byte iconv refuses (invalid, or part of a
// sequence cut short at the end) becomes one U+FFFD.
bool decode(const std::string& codeset, std::string_view in, std::wstring& out) {
  out.clear();
  iconv_t cd = cache().toWide(codeset);
  if (cd == kNoDescriptor) return false;

  std::vector<wchar_t> buf(in.size() + 4);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  out.reserve(in.size());
  while (srcLeft > 0) {
    char* dst = reinterpret_cast<char*>(buf.data());
    size_t dstLeft = buf.size() * sizeof(wchar_t);
    const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    const int err = errno;
    appendUtf16(out, buf.data(), static_cast<size_t>(reinterpret_cast<wchar_t*>(dst) - buf.data()));
    if (rc != static_cast<size_t>(-1) || err == E2BIG) continue;
    if (err == EILSEQ) {
      out.push_back(L'\xFFFD');
      ++src;
      --srcLeft;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      continue;
    }
    if (err == EINVAL) {  // a sequence cut short by the end of the input
      out.append(srcLeft, L'\xFFFD');
      return true;
    }
    out.clear();
    return false;
  }
  return true;
}

// Encodes code points into `cd`'s code set; each one it cannot represent
// becomes the default character "?".
bool encode(iconv_t cd, std::vector<wchar_t>& cps, std::string& out) {
  std::vector<char> buf(cps.size() * 4 + 16);
  char* src = reinterpret_cast<char*>(cps.data());
  size_t srcLeft = cps.size() * sizeof(wchar_t);
  while (srcLeft > 0) {
    char* dst = buf.data();
    size_t dstLeft = buf.size();
    const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    const int err = errno;
    out.append(buf.data(), static_cast<size_t>(dst - buf.data()));
    if (rc != static_cast<size_t>(-1) || err == E2BIG) continue;
    if (err == EILSEQ) {
      out.push_back('?');
      src += sizeof(wchar_t);
      srcLeft -= sizeof(wchar_t);
      continue;
    }
    out.clear();
    return false;
  }
  // Return a stateful code set to its initial shift state.
  char* dst = buf.data();
  size_t dstLeft = buf.size();
  iconv(cd, nullptr, nullptr, &dst, &dstLeft);
  out.append(buf.data(), static_cast<size_t>(dst - buf.data()));
  return true;
}

}  // namespace

std::string localeCodeset() {
  const char* name = nl_langinfo(CODESET);
  return (name != nullptr && *name != '\0') ? name : "ANSI_X3.4-1968";
}

bool codePageToWide(std::string_view in, std::wstring& out) {
  return decode(localeCodeset(), in, out);
}

bool wideToCodePage(std::wstring_view in, std::string& out) {
  out.clear();
  iconv_t cd = cache().fromWide(localeCodeset());
  if (cd == kNoDescriptor) return false;

  // UTF-16 units back to code points. A lone surrogate or an element that is
  // no character at all cannot be represented in any code set: it becomes the
  // default character right away.
  std::vector<wchar_t> cps;
  cps.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    const auto u = static_cast<unsigned long>(in[i]);
    if (utf16::pairAt(in, i)) {
      cps.push_back(static_cast<wchar_t>(
          utf16::combine(static_cast<std::uint32_t>(u), static_cast<std::uint32_t>(in[i + 1]))));
      ++i;
      continue;
    }
    const bool character = u <= 0x10FFFF && !utf16::isSurrogate(static_cast<std::uint32_t>(u));
    cps.push_back(character ? static_cast<wchar_t>(u) : L'?');
  }

  return encode(cd, cps, out);
}

CodesetConverter::CodesetConverter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}

CodesetConverter::~CodesetConverter() {
  if (ok()) iconv_close(static_cast<iconv_t>(cd_));
}

bool CodesetConverter::ok() const {
  return static_cast<iconv_t>(cd_) != kNoDescriptor;
}

long CodesetConverter::convert(const char* in, std::size_t inBytes, char* out,
                               std::size_t outBytes) {
  if (!ok()) return -1;
  iconv_t cd = static_cast<iconv_t>(cd_);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(in);
  char* dst = out;
  if (iconv(cd, &src, &inBytes, &dst, &outBytes) == static_cast<std::size_t>(-1)) return -1;
  return static_cast<long>(dst - out);
}

}  // namespace peltools::platform
