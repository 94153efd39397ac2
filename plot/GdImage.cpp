// GdImage: the owner of one libgd image that the plots keep; a copy clones
// the image, a move hands it over.
#include <gd.h>
#include <peltools/Plot.h>

#include <utility>

namespace peltools {

// The plots' fields keep the layout of a bare image pointer.
static_assert(sizeof(GdImage) == sizeof(gdImagePtr) && alignof(GdImage) == alignof(gdImagePtr));

GdImage::GdImage(const GdImage& other)
    : image_(other.image_ != nullptr ? gdImageClone(other.image_) : nullptr) {}

GdImage& GdImage::operator=(const GdImage& other) {
  if (this == &other) return *this;
  // The copy is made before the old image goes, as a copy failure leaves
  // none either way.
  reset(other.image_ != nullptr ? gdImageClone(other.image_) : nullptr);
  return *this;
}

GdImage::GdImage(GdImage&& other) noexcept : image_(std::exchange(other.image_, nullptr)) {}

GdImage& GdImage::operator=(GdImage&& other) noexcept {
  if (this == &other) return *this;
  reset(std::exchange(other.image_, nullptr));
  return *this;
}

GdImage::~GdImage() {
  reset();
}

void GdImage::reset(gdImageStruct* image) noexcept {
  if (image_ != nullptr) gdImageDestroy(image_);
  image_ = image;
}

}  // namespace peltools
