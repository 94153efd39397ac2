// What a decoder that is not libgd makes of the saved plots: Pillow (Debian's
// python3-pil) reads the PNG and GIF files, and its pixels are compared with
// the ones drawn.
#include <gd.h>
#include <gtest/gtest.h>
#include <peltools/Plot.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "PlotTestSupport.h"
#include "support/Process.h"
#include "support/SourceDir.h"

namespace {

namespace fs = plottest::fs;
using plottest::Image;

constexpr int kWhite = 0xFFFFFF;

struct Decoded {
  bool ok = false;
  std::string header;    // "<format> <mode> <width> <height> <transparent>"
  std::vector<int> rgb;  // 0xRRGGBB per pixel, row by row

  int at(int width, int x, int y) const { return rgb[static_cast<std::size_t>(y * width + x)]; }
};

// Decodes path with tests/plot/image_pixels.py. Debian's python3 is a Linux
// program: on Windows under wine it gets the Linux paths of the files.
Decoded decodeWithPillow(const fs::path& path) {
  Decoded d;
  const std::string script = peltools::test::SourceDir().string() + "/tests/plot/image_pixels.py";
  const fs::path raw = fs::path(path).concat(".rgb");
  const std::string image = peltools::test::linuxPath(path);
  const std::string rawLinux = peltools::test::linuxPath(raw);
  if (image.empty() || rawLinux.empty()) {
    ADD_FAILURE() << "no Linux path for " << path.string();
    return d;
  }
  peltools::test::Process reader;
  peltools::test::ProcessOptions options;
  options.out = peltools::test::Stream::Pipe();
  options.errToOut = true;
  if (!reader.Start("/usr/bin/python3", {script, image, rawLinux}, options)) {
    ADD_FAILURE() << reader.Error();
    return d;
  }
  const int status = reader.Wait();
  reader.WaitForOutputEnd(std::chrono::seconds(60));
  d.header = reader.Output();
  while (!d.header.empty() && (d.header.back() == '\n' || d.header.back() == '\r')) {
    d.header.pop_back();
  }
  if (status != 0) {
    ADD_FAILURE() << "Pillow cannot read " << path.string() << ": " << d.header;
    return d;
  }
  const std::vector<char> bytes = plottest::readFile(raw.string());
  for (std::size_t i = 0; i + 2 < bytes.size(); i += 3) {
    d.rgb.push_back((static_cast<unsigned char>(bytes[i]) << 16) |
                    (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                    static_cast<unsigned char>(bytes[i + 2]));
  }
  d.ok = true;
  return d;
}

// A smooth blue-green-red gradient: across, blue to green to red; down,
// from full brightness to half of it. Far more colours than a palette holds.
int gradient(int x, int y) {
  const double t = x / 511.0;
  const double u = t < 0.5 ? t * 2 : (t - 0.5) * 2;
  double r = 0, g = 0, b = 0;
  if (t < 0.5) {
    g = u;
    b = 1 - u;
  } else {
    r = u;
    g = 1 - u;
  }
  const double level = 255.0 * (1.0 - 0.5 * y / 255.0);
  auto byte = [&](double c) { return static_cast<int>(c * level + 0.5); };
  return (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

class ProbeTrueColor : public PlotTrueColor {
 public:
  using PlotTrueColor::Create_;
  using PlotTrueColor::Line_;
};

using PlotDecoder = plottest::TempDirTest;

TEST_F(PlotDecoder, TrueColourPngHoldsTheDrawnGradientExactlyAndGifDoesNot) {
  constexpr int kW = 512;
  constexpr int kH = 256;
  PlotTrueColor p;
  p.Def(0, kW, 0, -kH);  // one world unit a pixel, y down the rows
  ASSERT_TRUE(p.Create(kW, kH, 0, 0, kWhite));
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) p.Pt(x, -y, static_cast<unsigned>(gradient(x, y)));
  }
  ASSERT_EQ(p.Get(0, 0), gradient(0, 0));
  ASSERT_EQ(p.Get(kW - 1, kH - 1), gradient(kW - 1, kH - 1));

  std::string png = path("gradient.gif");
  EXPECT_EQ(p.SavePng(png), "");
  EXPECT_EQ(png, path("gradient.png"));
  std::string gif = path("gradient.png");
  EXPECT_EQ(p.Save(gif, 0), "");
  EXPECT_EQ(gif, path("gradient.gif"));

  const Decoded fromPng = decodeWithPillow(png);
  ASSERT_TRUE(fromPng.ok);
  EXPECT_EQ(fromPng.header, "PNG RGB 512 256 -");
  ASSERT_EQ(fromPng.rgb.size(), static_cast<std::size_t>(kW * kH));
  int wrong = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      if (fromPng.at(kW, x, y) != gradient(x, y) && ++wrong <= 5) {
        ADD_FAILURE() << "PNG pixel (" << x << ", " << y << ") is " << std::hex
                      << fromPng.at(kW, x, y) << ", drawn " << gradient(x, y);
      }
    }
  }
  EXPECT_EQ(wrong, 0);

  // The GIF is the palette reduction it always was: Pillow and libgd read
  // the same pixels from it, and they are not the drawn ones.
  const Decoded fromGif = decodeWithPillow(gif);
  ASSERT_TRUE(fromGif.ok);
  EXPECT_EQ(fromGif.header, "GIF P 512 256 -");
  ASSERT_EQ(fromGif.rgb.size(), static_cast<std::size_t>(kW * kH));
  const Image libgdGif = plottest::decodeGif(gif);
  ASSERT_TRUE(libgdGif);
  int maxDiff = 0;
  double sumDiff = 0;
  int disagree = 0;
  std::vector<int> colours;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const int got = fromGif.at(kW, x, y);
      disagree += got != plottest::rgbAt(libgdGif.get(), x, y) ? 1 : 0;
      colours.push_back(got);
      for (int shift : {16, 8, 0}) {
        const int d = std::abs(((got >> shift) & 0xFF) - ((gradient(x, y) >> shift) & 0xFF));
        maxDiff = std::max(maxDiff, d);
        sumDiff += d;
      }
    }
  }
  EXPECT_EQ(disagree, 0);
  std::sort(colours.begin(), colours.end());
  colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
  EXPECT_LE(colours.size(), 256u);
  EXPECT_GT(maxDiff, 0);
  std::ostringstream figures;
  figures << "GIF against the drawn gradient: largest difference " << maxDiff << ", mean "
          << sumDiff / (3.0 * kW * kH) << " per channel, " << colours.size() << " colours";
  RecordProperty("gif_difference", figures.str());
  std::cout << figures.str() << "\n";
}

TEST_F(PlotDecoder, TrueColourPngKeepsTheTransparentColour) {
  ProbeTrueColor p;
  ASSERT_TRUE(p.Create_(30, 20, 0xFF0000, true));  // red is the transparent colour
  p.Line_(3, 2, 3, 2, 0x00FF00, false);            // one green pixel
  std::string name = path("keyed");
  EXPECT_EQ(p.SavePng(name), "");
  const Decoded d = decodeWithPillow(name);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.header, "PNG RGB 30 20 FF0000");
  ASSERT_EQ(d.rgb.size(), 600u);
  EXPECT_EQ(std::count(d.rgb.begin(), d.rgb.end(), 0xFF0000), 599);
  EXPECT_EQ(d.at(30, 3, 2), 0x00FF00);
}

// Palette plots: the PNG is a palette image with the same pixels as the GIF
// (lossless for these too), and the transparent background stays so.
TEST_F(PlotDecoder, PalettePngHasTheGifsPixelsAndItsTransparentEntry) {
  struct {
    const char* name;
    bool transparent;
    int colours;
    const char* header;
    int frame;  // the palette colour of 0xFFC023
  } cases[] = {
      {"opaque", false, 16, "P 120 80 -", 0xFFFF00},
      {"transparent", true, 16, "P 120 80 F0F0F0", 0xFFFF00},
      {"cube", true, 64, "P 120 80 F0F0F0", 0xFFAA00},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Plot p;
    ASSERT_TRUE(p.Create(120, 80, 0xF0F0F0, c.transparent, c.colours));
    p.Frame(0xFFC023);
    p.Rec(10, 10, 50, 40, 0x0000FF);
    p.Line(0, 79, 119, 0, 0xFF0000, true);
    p.String(60, 50, "PNG", 0x008000, 0, false, 3);
    p.Rec(70, 10, 110, 30, 0x336699);  // the cube's closest colour in 64-colour mode
    std::string png = path(std::string(c.name) + ".gif");
    std::string gif = path(std::string(c.name) + ".png");
    ASSERT_TRUE(p.SavePng(png, 0));
    ASSERT_TRUE(p.Save(gif, 0));
    const Decoded fromPng = decodeWithPillow(path(std::string(c.name) + ".png"));
    const Decoded fromGif = decodeWithPillow(path(std::string(c.name) + ".gif"));
    ASSERT_TRUE(fromPng.ok && fromGif.ok);
    EXPECT_EQ(fromPng.header, std::string("PNG ") + c.header);
    EXPECT_EQ(fromGif.header, std::string("GIF ") + c.header);
    EXPECT_TRUE(fromPng.rgb == fromGif.rgb);
    EXPECT_EQ(fromPng.at(120, 20, 20), 0x0000FF);
    EXPECT_EQ(fromPng.at(120, 0, 5), c.frame);
    EXPECT_EQ(fromPng.at(120, 5, 5), 0xF0F0F0);
  }
}

TEST_F(PlotDecoder, AxisPlotPngIsItsPalettePicture) {
  APlot p;
  p.LineDef(0, 0xFF0000);
  ASSERT_TRUE(p.Create(200, 100, 40, 20, true));
  p.Grid(90, 2.5, true, 0x808080);
  p.Line(0, 0, -5);
  p.Line(0, 360, 5);
  std::string png = path("axis");
  std::string gif = path("axis");
  ASSERT_TRUE(p.SavePng(png, 0));
  ASSERT_TRUE(p.Save(gif, 0));
  const Decoded fromPng = decodeWithPillow(path("axis.png"));
  const Decoded fromGif = decodeWithPillow(path("axis.gif"));
  ASSERT_TRUE(fromPng.ok && fromGif.ok);
  EXPECT_EQ(fromPng.header, "PNG P 240 120 FFFFFF");
  EXPECT_TRUE(fromPng.rgb == fromGif.rgb);
  EXPECT_GT(std::count(fromPng.rgb.begin(), fromPng.rgb.end(), 0xFF0000), 100);
}

}  // namespace
