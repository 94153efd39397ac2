// The TrueType text of the plots: code-page text cut to its length and turned
// into UTF-8 for FreeType, and drawing with the font file beside the host or,
// without one, the serif face fontconfig finds.
#include "plot/TrueTypeText.h"

#include <gd.h>
#include <peltools/Convert.h>

#include <cmath>
#include <limits>

#include "platform/codeset.h"
#include "platform/fs.h"

namespace peltools::plot {
namespace {

bool passesUnchanged(const std::string& codeset) {
  return codeset == "UTF-8" || codeset == "ANSI_X3.4-1968" || codeset == "ASCII" ||
         codeset == "US-ASCII";
}

bool isContinuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

std::string cutUtf8(std::string text, std::size_t maxChars) {
  if (maxChars == 0) return text;
  std::size_t chars = 0;
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    if (isContinuation(text[i])) continue;
    if (chars == maxChars) break;
    ++chars;
  }
  text.resize(i);
  return text;
}

std::wstring cutWide(std::wstring text, std::size_t maxChars) {
  if (maxChars == 0) return text;
  std::size_t chars = 0;
  std::size_t i = 0;
  for (; i < text.size() && chars < maxChars; ++i, ++chars) {
    const bool high = text[i] >= 0xD800 && text[i] <= 0xDBFF;
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) ++i;
  }
  text.resize(i);
  return text;
}

}  // namespace

std::string freeTypeText(const char* text, std::size_t maxChars, bool utf8) {
  if (text == nullptr) return {};
  if (utf8 || passesUnchanged(peltools::platform::localeCodeset())) return cutUtf8(text, maxChars);
  std::wstring wide;
  pelsdll::PelConvert::CP_to_UTF16(text, wide);
  // The path encoder is the library's UTF-16 to UTF-8 conversion that joins
  // surrogate pairs into single 4-byte sequences, as FreeType needs.
  return peltools::platform::toOsPath(cutWide(std::move(wide), maxChars));
}

// Times New Roman is what the font beside the host stands for; fontconfig
// maps it onto a metric twin (Liberation Serif) or the nearest serif face.
constexpr const char* kSerifPattern = "Times New Roman:style=Regular";

const char* drawFreeType(gdImageStruct* image, int* box, int colour, const std::string& fontPath,
                         double points, int x, int y, const std::string& utf8) {
  // libgd hands FreeType the size in 26.6 fixed point, a long: where long has
  // 32 bits (Windows) a huge size would wrap instead of being refused. Such a
  // size gets the answer FreeType gives where long holds it.
  if (std::fabs(points) * 64.0 > static_cast<double>(std::numeric_limits<long>::max())) {
    return "Could not set character size";
  }
  // The font beside the host; else, where the system keeps its fonts in a
  // folder of its own (Windows), the font of that name there.
  std::string font;
  long long size = 0;
  long long modified = 0;
  if (peltools::platform::fileSizeAndTime(fontPath, size, modified)) {
    font = fontPath;
  } else if (const std::string folder = peltools::platform::systemFontsFolder(); !folder.empty()) {
    const std::size_t cut = fontPath.find_last_of(peltools::platform::kPathSeparators);
    const std::string system = folder + fontPath.substr(cut == std::string::npos ? 0 : cut + 1);
    font = peltools::platform::fileSizeAndTime(system, size, modified) ? system : fontPath;
  }
  if (!font.empty()) {
    font = peltools::platform::narrowOpenPath(font);
    return gdImageStringFT(image, box, colour, font.data(), points, 0.0, x, y,
                           const_cast<char*>(utf8.c_str()));
  }
  gdFTStringExtra extra{};
  extra.flags = gdFTEX_FONTCONFIG;
  return gdImageStringFTEx(image, box, colour, const_cast<char*>(kSerifPattern), points, 0.0, x, y,
                           const_cast<char*>(utf8.c_str()), &extra);
}

}  // namespace peltools::plot
