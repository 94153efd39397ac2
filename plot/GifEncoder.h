// GIF encoding of plot images.
#pragma once

#include <gd.h>

namespace peltools::plot {

/// GIF data of the image in memory, to be freed with gdFree; null (size 0)
/// when libgd gives none. A true-colour image with at most 256 distinct
/// colours is written with exactly those colours (libgd's own reduction
/// shifts them by a few levels, so white would not stay white); one with
/// more colours goes through libgd's reduction. The transparent colour of a
/// true-colour image stays transparent.
[[nodiscard]] void* encodeGif(gdImagePtr image, int& size);

}  // namespace peltools::plot
