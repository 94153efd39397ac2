// GIF encoding of plot images.
#pragma once

#include <gd.h>

namespace peltools::plot {

/// GIF data of the image in memory, to be freed with gdFree; null (size 0)
/// when libgd gives none. A true-colour image with at most 256 distinct
/// colours is written with exactly those colours; with more colours libgd
/// chooses the palette, whose entries then take the exact colour most of
/// their pixels have. (libgd's own reduction shifts every colour by a few
/// levels: white would become 0xFCFEFC.) The transparent colour of a
/// true-colour image stays transparent.
[[nodiscard]] void* encodeGif(gdImagePtr image, int& size);

}  // namespace peltools::plot
