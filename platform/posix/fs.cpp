#include "platform/fs.h"

#include <string_view>

namespace peltools::platform {
namespace {

void appendUtf8(std::string& out, unsigned long cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::string toOsPath(const std::wstring& path) {
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    unsigned long u = static_cast<unsigned long>(path[i]);
    if (u > 0x10FFFF) u = 0xFFFD;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < path.size()) {
      const unsigned long lo = static_cast<unsigned long>(path[i + 1]);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        ++i;
        continue;
      }
    }
    appendUtf8(out, u);
  }
  return out;
}

std::FILE* openFile(const std::string& osPath, const char* mode) {
  std::string m;
  for (const char* p = mode; p != nullptr && *p != '\0'; ++p) {
    if (*p != 't') m.push_back(*p);
  }
  m.push_back('e');
  return std::fopen(osPath.c_str(), m.c_str());
}

std::FILE* openFile(const std::wstring& path, const char* mode) {
  return openFile(toOsPath(path), mode);
}

}  // namespace peltools::platform
