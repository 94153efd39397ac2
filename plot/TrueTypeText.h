// Text handed to libgd's FreeType renderer.
#pragma once

#include <cstddef>
#include <string>

namespace peltools::plot {

/// Code-page text as FreeType text, cut after maxChars characters (0 means
/// no cut). libgd reads its text as UTF-8 and takes a byte that starts no
/// valid sequence as a Latin-1 character. Under a UTF-8 locale, and under the
/// plain C locale (whose hosts pass UTF-8 in practice), the bytes go through
/// unchanged and the cut counts UTF-8 characters; any other code page is
/// converted to UTF-8 first. Null gives "".
///   C.UTF-8: ("a\xc3\xa4b", 2) => "a\xc3\xa4";
///   de_DE (ISO-8859-1): ("\xc3\xa4", 0) => "\xc3\x83\xc2\xa4".
[[nodiscard]] std::string freeTypeText(const char* text, std::size_t maxChars);

}  // namespace peltools::plot
