// The Linux side of number.h: strtod_l under the "C" locale.
#include "platform/number.h"

#include <locale.h>
#include <stdlib.h>

namespace peltools::platform {

double parseDoubleClassic(const std::string& text) noexcept {
  static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return strtod_l(text.c_str(), nullptr, classic);
}

}  // namespace peltools::platform
