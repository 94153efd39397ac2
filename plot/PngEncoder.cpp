// encodePng: a plot image as PNG bytes for the SavePng members of the plots.
#include "plot/PngEncoder.h"

namespace peltools::plot {

void* encodePng(gdImagePtr image, int& size) {
  size = 0;
  if (image == nullptr) return nullptr;
  // libgd writes the alpha channel only when asked to save it; the plots
  // draw opaque pixels, so RGB holds the whole picture.
  void* data = gdImagePngPtr(image, &size);
  if (data == nullptr || size <= 0) {
    if (data != nullptr) gdFree(data);
    size = 0;
    return nullptr;
  }
  return data;
}

}  // namespace peltools::plot
