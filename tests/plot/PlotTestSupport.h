// Helpers of the plot tests: a unique temporary folder per test, and saved
// GIF and PNG files decoded back with libgd.
#pragma once

#include <gd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/Portable.h"
#include "support/TestFiles.h"

namespace plottest {

namespace fs = std::filesystem;

/// A fresh folder under the system's temporary folder, removed afterwards.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = folder_.Path();
    ASSERT_FALSE(dir_.empty()) << "no temporary folder";
  }
  // In the form the library gives names back ("/" separators on Windows too).
  std::string path(const std::string& name) const {
    return peltools::test::slashed((dir_ / name).string());
  }

  peltools::test::TempDir folder_{"peltools-plot"};
  fs::path dir_;
};

struct ImageDeleter {
  void operator()(gdImagePtr im) const {
    if (im != nullptr) gdImageDestroy(im);
  }
};
using Image = std::unique_ptr<gdImage, ImageDeleter>;

inline std::vector<char> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// The file decoded as GIF; null when it is missing or no GIF.
inline Image decodeGif(const std::string& path) {
  std::vector<char> bytes = readFile(path);
  if (bytes.size() < 6 || std::string(bytes.data(), 3) != "GIF") return nullptr;
  return Image(gdImageCreateFromGifPtr(static_cast<int>(bytes.size()), bytes.data()));
}

/// The file decoded as PNG; null when it is missing or no PNG.
inline Image decodePng(const std::string& path) {
  std::vector<char> bytes = readFile(path);
  if (bytes.size() < 8 || std::string(bytes.data() + 1, 3) != "PNG") return nullptr;
  return Image(gdImageCreateFromPngPtr(static_cast<int>(bytes.size()), bytes.data()));
}

/// 0xRRGGBB of a palette entry.
inline int paletteRgb(gdImagePtr im, int index) {
  return (gdImageRed(im, index) << 16) | (gdImageGreen(im, index) << 8) | gdImageBlue(im, index);
}

/// 0xRRGGBB of a pixel; -1 outside the image.
inline int rgbAt(gdImagePtr im, int x, int y) {
  if (!gdImageBoundsSafe(im, x, y)) return -1;
  return paletteRgb(im, gdImageGetPixel(im, x, y));
}

/// The number of pixels of colour rgb.
inline int countRgb(gdImagePtr im, int rgb) {
  int n = 0;
  for (int y = 0; y < gdImageSY(im); ++y) {
    for (int x = 0; x < gdImageSX(im); ++x) n += rgbAt(im, x, y) == rgb ? 1 : 0;
  }
  return n;
}

/// Bounding box of the pixels inside the window [x0, x1) x [y0, y1) whose
/// colour is not background; empty when all are.
struct Box {
  bool empty = true;
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

inline Box inkBox(gdImagePtr im, int background, int x0, int y0, int x1, int y1) {
  Box b;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const int rgb = rgbAt(im, x, y);
      if (rgb < 0 || rgb == background) continue;
      if (b.empty) {
        b = {false, x, y, x, y};
        continue;
      }
      b.left = std::min(b.left, x);
      b.right = std::max(b.right, x);
      b.top = std::min(b.top, y);
      b.bottom = std::max(b.bottom, y);
    }
  }
  return b;
}

inline Box inkBox(gdImagePtr im, int background) {
  return inkBox(im, background, 0, 0, gdImageSX(im), gdImageSY(im));
}

/// Saves with the name kept and decodes the file again.
template <class P>
Image saveKept(P& plot, std::string name) {
  EXPECT_TRUE(plot.Save(name, 1)) << name;
  return decodeGif(name);
}

}  // namespace plottest
