// Text handed to libgd's FreeType renderer.
#pragma once

#include <cstddef>
#include <string>

struct gdImageStruct;

namespace peltools::plot {

/// Code-page text as FreeType text, cut after maxChars characters (0 means
/// no cut). libgd reads its text as UTF-8 and takes a byte that starts no
/// valid sequence as a Latin-1 character. Under a UTF-8 locale, and under the
/// plain C locale (whose hosts pass UTF-8 in practice), the bytes go through
/// unchanged and the cut counts UTF-8 characters; any other code page is
/// converted to UTF-8 first. Text the host declared UTF-8 (utf8) goes
/// through unchanged under every locale. Null gives "".
///   C.UTF-8: ("a\xc3\xa4b", 2, false) => "a\xc3\xa4";
///   de_DE (ISO-8859-1): ("\xc3\xa4", 0, false) => "\xc3\x83\xc2\xa4";
///   de_DE (ISO-8859-1): ("\xc3\xa4", 0, true) => "\xc3\xa4".
[[nodiscard]] std::string freeTypeText(const char* text, std::size_t maxChars, bool utf8);

/// gdImageStringFT with the font file fontPath when that file exists; else
/// with the file of that name in the system's fonts folder where there is one
/// (Windows: "C:\\Windows\\Fonts\\times.ttf"); else, where fontconfig knows
/// the fonts, with the serif face it finds (libgd's fontconfig patterns,
/// asked for this call only), so that a host installed without "times.ttf"
/// beside it still draws its texts. image null measures only. libgd's error
/// text, or null when drawn.
const char* drawFreeType(gdImageStruct* image, int* box, int colour, const std::string& fontPath,
                         double points, int x, int y, const std::string& utf8);

}  // namespace peltools::plot
