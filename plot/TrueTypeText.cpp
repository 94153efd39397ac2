#include "plot/TrueTypeText.h"

#include <peltools/Convert.h>

#include "platform/fs.h"

namespace peltools::plot {

std::string freeTypeText(const char* text, std::size_t maxChars) {
  if (text == nullptr) return {};
  std::wstring wide;
  pelsdll::PelConvert::CP_to_UTF16(text, wide);
  if (maxChars > 0) {
    std::size_t chars = 0;
    std::size_t i = 0;
    for (; i < wide.size() && chars < maxChars; ++i, ++chars) {
      const bool highSurrogate = wide[i] >= 0xD800 && wide[i] <= 0xDBFF;
      if (highSurrogate && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
        ++i;
      }
    }
    wide.resize(i);
  }
  // The path encoder is the library's one UTF-16 to UTF-8 conversion that
  // joins surrogate pairs into single 4-byte sequences, as FreeType needs.
  return peltools::platform::toOsPath(wide);
}

}  // namespace peltools::plot
