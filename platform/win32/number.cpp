// The Windows side of number.h: _strtod_l under the "C" locale.
#include "platform/number.h"

#include <locale.h>
#include <stdlib.h>

namespace peltools::platform {

double parseDoubleClassic(const std::string& text) noexcept {
  static const _locale_t classic = _create_locale(LC_ALL, "C");
  return _strtod_l(text.c_str(), nullptr, classic);
}

}  // namespace peltools::platform
