// Text handed to libgd's FreeType renderer.
#pragma once

#include <cstddef>
#include <string>

namespace peltools::plot {

/// Code-page text as UTF-8 for FreeType (libgd reads its text as UTF-8),
/// cut after maxChars characters; 0 means no cut. A pair of surrogate units
/// counts as one character. Null gives "".
///   C.UTF-8: ("abc", 2) => "ab";  de_DE (ISO-8859-1): ("\xe4", 0) => "\xc3\xa4".
[[nodiscard]] std::string freeTypeText(const char* text, std::size_t maxChars);

}  // namespace peltools::plot
