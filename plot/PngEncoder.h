// PNG encoding of plot images.
#pragma once

#include <gd.h>

namespace peltools::plot {

/// PNG data of the image in memory, to be freed with gdFree; null (size 0)
/// when libgd gives none (also when it was built without PNG support). PNG
/// keeps every pixel: a true-colour image is written as 8-bit RGB, its
/// transparent colour as the colour key; a palette image as a palette of the
/// colours it has allocated, its transparent entry marked transparent.
[[nodiscard]] void* encodePng(gdImagePtr image, int& size);

}  // namespace peltools::plot
