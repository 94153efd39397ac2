// Number reading of the C runtime, independent of the host's locale.
#pragma once

#include <string>

namespace peltools::platform {

/// strtod of the whole text in the classic "C" locale, whatever locale the
/// host set: "1.5" => 1.5;  "1e999" => HUGE_VAL;  "1e-999" => 0 (underflow).
[[nodiscard]] double parseDoubleClassic(const std::string& text) noexcept;

}  // namespace peltools::platform
