// Palette plot: palette, colour maps, drawing, graph coordinates, grids,
// text and GIF output, checked on the saved files decoded with libgd.
#include <gd.h>
#include <gdfontg.h>
#include <gdfontl.h>
#include <gdfonts.h>
#include <gdfontt.h>
#include <gtest/gtest.h>
#include <peltools/Plot.h>

#include <climits>
#include <clocale>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "PlotTestSupport.h"
#include "support/ScopedLocale.h"

namespace {

namespace fs = plottest::fs;
using plottest::Box;
using plottest::decodeGif;
using plottest::Image;
using plottest::inkBox;
using plottest::paletteRgb;
using plottest::rgbAt;

constexpr int kWhite = 0xFFFFFF;
constexpr int kBlack = 0x000000;
constexpr int kLightGrey = 0xC0C0C0;

// Palette indices of the named colours after Create.
enum : int {
  kRedIdx = 1,
  kBlueIdx = 3,
  kBlackIdx = 7,
  kCyanIdx = 8,
  kYellowIdx = 12,
  kLightGreyIdx = 14,
  kGreyIdx = 15,
  kWhiteIdx = 16,
};

// Reaches the protected colour look-ups.
class ProbePlot : public Plot {
 public:
  using Plot::Col;
  using Plot::Idx2Col;
};

class PlotFiles : public plottest::TempDirTest {
 protected:
  // Saves p under a fresh name (kept as given) and decodes the file.
  Image saved(Plot& p) {
    return plottest::saveKept(p, path("image" + std::to_string(++saves_) + ".gif"));
  }

  int saves_ = 0;
};

// The set of pixels in the image that are not white.
std::set<std::pair<int, int>> ink(gdImagePtr im, int background = kWhite) {
  std::set<std::pair<int, int>> pixels;
  for (int y = 0; y < gdImageSY(im); ++y) {
    for (int x = 0; x < gdImageSX(im); ++x) {
      if (rgbAt(im, x, y) != background) pixels.insert({x, y});
    }
  }
  return pixels;
}

// What libgd draws for a built-in font text at (x, y): the reference the
// plot's text is compared with.
std::set<std::pair<int, int>> builtinReference(int w, int h, gdFontPtr font, int x, int y,
                                               const char* text, bool up) {
  gdImagePtr im = gdImageCreate(w, h);
  gdImageColorAllocate(im, 255, 255, 255);
  const int black = gdImageColorAllocate(im, 0, 0, 0);
  auto* s = reinterpret_cast<unsigned char*>(const_cast<char*>(text));
  if (up) {
    gdImageStringUp(im, font, x, y, s, black);
  } else {
    gdImageString(im, font, x, y, s, black);
  }
  std::set<std::pair<int, int>> pixels = ink(im);
  gdImageDestroy(im);
  return pixels;
}

// ---- Palette --------------------------------------------------------------

TEST_F(PlotFiles, CreateAllocatesBackgroundNamedColoursAndCube) {
  const int named[] = {0xFF0000, 0x800000, 0x0000FF, 0x000080, 0x00FF00, 0x008000,
                       0x000000, 0x00FFFF, 0x008080, 0xFF00FF, 0x800080, 0xFFFF00,
                       0x808000, 0xC0C0C0, 0x808080, 0xFFFFFF};
  struct {
    int background;
    bool transparent;
    int colours;
  } cases[] = {
      {0x123456, false, 16},
      {0xFFFFFF, true, 16},
      {0x000000, false, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.colours);
    Plot p;
    ASSERT_TRUE(p.Create(30, 20, c.background, c.transparent, c.colours));
    const Image im = saved(p);
    ASSERT_TRUE(im);
    EXPECT_EQ(gdImageSX(im.get()), 30);
    EXPECT_EQ(gdImageSY(im.get()), 20);
    EXPECT_EQ(paletteRgb(im.get(), 0), c.background);
    EXPECT_EQ(rgbAt(im.get(), 5, 5), c.background);  // a new image is all index 0
    for (int i = 0; i < 16; ++i) EXPECT_EQ(paletteRgb(im.get(), i + 1), named[i]) << i + 1;
    EXPECT_EQ(gdImageGetTransparent(im.get()), c.transparent ? 0 : -1);
    // The decoder trims its colour count to the colours in use; the file's
    // colour table (size 2^(n + 1) in the screen descriptor) holds them all.
    const std::vector<char> file =
        plottest::readFile(path("image" + std::to_string(saves_) + ".gif"));
    ASSERT_GT(file.size(), 10u);
    EXPECT_EQ(2 << (file[10] & 7), c.colours == 64 ? 128 : 32);
    if (c.colours != 64) continue;
    EXPECT_EQ(paletteRgb(im.get(), 17), 0x000000);
    EXPECT_EQ(paletteRgb(im.get(), 18), 0x000055);       // blue innermost
    EXPECT_EQ(paletteRgb(im.get(), 17 + 4), 0x005500);   // then green
    EXPECT_EQ(paletteRgb(im.get(), 17 + 16), 0x550000);  // red outermost
    EXPECT_EQ(paletteRgb(im.get(), 17 + 63), 0xFFFFFF);
  }
}

TEST(Plot, CreateRefusesSizesLibgdCannotMakeAndKeepsTheOldImage) {
  struct {
    int w;
    int h;
  } cases[] = {{0, 10}, {10, 0}, {-5, 10}, {10, -1}, {1, 300000000}, {INT_MAX, INT_MAX}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    Plot p;
    EXPECT_FALSE(p.Create(c.w, c.h, kWhite, false, 16));
    EXPECT_FALSE(p.CreateGrayImage(c.w, c.h));
    EXPECT_EQ(p.Get(0, 0), 0);
    p.Line(0, 0, 5, 5, 0xFF0000, false);  // no image: nothing happens

    ASSERT_TRUE(p.Create(8, 6, kWhite, false, 16));
    p.Clear(0x0000FF);
    EXPECT_FALSE(p.Create(c.w, c.h, kWhite, false, 16));
    EXPECT_EQ(p.Wd(), 8);
    EXPECT_EQ(p.Hg(), 6);
    EXPECT_EQ(p.Get(7, 5), 0x0000FF);
  }
}

TEST(Plot, ColMapsExactValuesInSixteenColourModeAndTheCubeIn64) {
  struct {
    int colours;
    int rgb;
    int index;
  } cases[] = {
      {16, 0xFF0000, kRedIdx},
      {16, 0x0000FF, kBlueIdx},
      {16, 0x00FFFF, kCyanIdx},
      {16, 0xFFC023, kYellowIdx},
      {16, 0xFFFF00, kBlackIdx},
      {16, 0xFFFFFF, kWhiteIdx},
      {16, 0xC0C0C0, kLightGreyIdx},
      {16, 0x808080, kGreyIdx},
      {16, 0x123456, kBlackIdx},
      {16, -1, kBlackIdx},
      // 64 colours: the closest entry; exact matches find the first such entry.
      {64, 0xFF0000, kRedIdx},
      {64, 0x5555AA, 17 + 16 + 4 + 2},
      {64, 0xAAAAAA, 17 + 32 + 8 + 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.colours << " " << std::hex << c.rgb);
    ProbePlot p;
    ASSERT_TRUE(p.Create(4, 4, kWhite, false, c.colours));
    EXPECT_EQ(p.Col(c.rgb), c.index);
  }
}

TEST(Plot, ColorAndIdx2ColAnswerTheNamedValues) {
  ProbePlot p;
  struct {
    int index;
    int color;  // Color(index)
  } cases[] = {
      {-1, 0},        {0, 0},         {1, 0xFF0000},  {2, 0x800000},  {3, 0x0000FF},
      {4, 0x000080},  {5, 0x00FF00},  {6, 0x008000},  {7, 0},         {8, 0x00FFFF},
      {9, 0x008080},  {10, 0xFF00FF}, {11, 0x800080}, {12, 0xFFC023}, {13, 0x808000},
      {14, 0xC0C0C0}, {15, 0x808080}, {16, 0},        {17, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(p.Color(c.index), c.color);
  }
  EXPECT_EQ(p.Idx2Col(16), kWhite);  // white is tested first, but Color stops at 15
  EXPECT_EQ(p.Colors(), 16);
}

TEST_F(PlotFiles, SetUsesItsOwnMapWhereYellowIsPure) {
  struct {
    int rgb;
    int saved;  // colour of the pixel in the file
    int get;    // Get() of the pixel
  } cases[] = {
      {0xFFFF00, 0xFFFF00, 0xFFC023},                         // Col would give black here
      {0xFFC023, kBlack, 0},          {0x00FFFF, kBlack, 0},  // no cyan in this map
      {0xFF0000, 0xFF0000, 0xFF0000}, {0x808000, 0x808000, 0x808000}, {0xFFFFFF, kWhite, kWhite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.rgb);
    Plot p;
    ASSERT_TRUE(p.Create(5, 5, 0x333333, false, 16));
    p.Set(2, 3, c.rgb);
    p.Set(-1, 0, c.rgb);  // outside: ignored
    p.Set(5, 0, c.rgb);
    EXPECT_EQ(p.Get(2, 3), c.get);
    const Image im = saved(p);
    ASSERT_TRUE(im);
    EXPECT_EQ(rgbAt(im.get(), 2, 3), c.saved);
    EXPECT_EQ(rgbAt(im.get(), 0, 0), 0x333333);
    EXPECT_EQ(rgbAt(im.get(), 4, 0), 0x333333);
  }
}

TEST(Plot, GetReadsNamedColoursOnly) {
  Plot p;
  EXPECT_EQ(p.Get(0, 0), 0);  // no image
  ASSERT_TRUE(p.Create(100, 50, kWhite, false, 16));
  EXPECT_EQ(p.Get(0, 0), 0);  // the background is index 0, no named colour
  p.Clear(kWhite);
  EXPECT_EQ(p.Get(0, 0), kWhite);
  EXPECT_EQ(p.Get(99, 49), kWhite);
  EXPECT_EQ(p.Get(100, 0), 0);  // outside
}

// ---- Drawing ----------------------------------------------------------------

TEST_F(PlotFiles, ClearFrameRecAndPt) {
  Plot p;
  ASSERT_TRUE(p.Create(40, 30, 0x333333, false, 16));
  p.Clear(kWhite);
  p.Frame(0xFF0000);
  p.Rec(10, 5, 14, 8, 0x0000FF);
  p.Pt(20, 20, 0x00FF00);
  p.Pt(-3, 4, 0x00FF00);  // outside: ignored
  p.Pt(40, 4, 0x00FF00);
  const Image im = saved(p);
  ASSERT_TRUE(im);
  for (int x = 0; x < 40; ++x) {
    EXPECT_EQ(rgbAt(im.get(), x, 0), 0xFF0000) << x;
    EXPECT_EQ(rgbAt(im.get(), x, 29), 0xFF0000) << x;
  }
  for (int y = 0; y < 30; ++y) {
    EXPECT_EQ(rgbAt(im.get(), 0, y), 0xFF0000) << y;
    EXPECT_EQ(rgbAt(im.get(), 39, y), 0xFF0000) << y;
  }
  const Box rec = inkBox(im.get(), kWhite, 1, 1, 39, 29);
  EXPECT_EQ(plottest::countRgb(im.get(), 0x0000FF), 5 * 4);
  EXPECT_EQ(rgbAt(im.get(), 10, 5), 0x0000FF);
  EXPECT_EQ(rgbAt(im.get(), 14, 8), 0x0000FF);
  EXPECT_EQ(rgbAt(im.get(), 20, 20), 0x00FF00);
  EXPECT_EQ(plottest::countRgb(im.get(), 0x00FF00), 1);
  EXPECT_EQ(rec.left, 10);
  EXPECT_EQ(rec.bottom, 20);
}

TEST_F(PlotFiles, LinesSolidSmoothAndDashed) {
  struct {
    bool dashed;
    bool smooth;
    int colours;
  } cases[] = {{false, false, 16},
               {false, true, 16},
               {true, false, 16},
               {true, true, 16},
               {false, false, 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.dashed << c.smooth << c.colours);
    Plot p;
    ASSERT_TRUE(p.Create(60, 10, kWhite, false, c.colours));
    const int colour = c.colours == 64 ? 0x5555AA : 0x0000FF;
    if (c.dashed) {
      p.DLine(0, 4, 59, 4, colour, c.smooth);
    } else {
      p.Line(0, 4, 59, 4, colour, c.smooth);
    }
    const Image im = saved(p);
    ASSERT_TRUE(im);
    EXPECT_EQ(rgbAt(im.get(), 0, 4), colour);
    const int n = plottest::countRgb(im.get(), colour);
    if (c.dashed) {
      EXPECT_GT(n, 20);  // dashes and gaps
      EXPECT_LT(n, 50);
    } else {
      EXPECT_EQ(n, 60);
      EXPECT_EQ(rgbAt(im.get(), 59, 4), colour);
    }
  }
}

// ---- Graph coordinates and grids ---------------------------------------------

TEST_F(PlotFiles, GraphCoordinatesCountUpFromTheOrigin) {
  Plot p;
  ASSERT_TRUE(p.Create(50, 40, kWhite, false, 16));
  p.Graph(10, 5);
  EXPECT_EQ(p.W(), 40);
  EXPECT_EQ(p.H(), 35);
  EXPECT_EQ(p.Wd(), 50);
  EXPECT_EQ(p.Hg(), 40);
  p.GSet(0, 0, 0xFF0000);            // pixel (10, 35)
  p.GSet(3, 7, 0xFFFF00);            // pixel (13, 28), pure yellow as in Set
  p.GSet(-11, 0, 0xFF0000);          // outside: ignored
  p.GLine(0, 10, 20, 10, 0x0000FF);  // row 25, columns 10 to 30
  p.GLine(0, 20, 45, 20, 0x0000FF);  // right end at column 55: nothing
  p.GLine(0, 30, 5, 36, 0x00FF00);   // top end at row -1: nothing
  p.GLine(0, 15, 0, 12, 0xFFFF00);   // not in the GLine map: black
  const Image im = saved(p);
  ASSERT_TRUE(im);
  EXPECT_EQ(rgbAt(im.get(), 10, 35), 0xFF0000);
  EXPECT_EQ(rgbAt(im.get(), 13, 28), 0xFFFF00);
  EXPECT_EQ(rgbAt(im.get(), 10, 25), 0x0000FF);
  EXPECT_EQ(rgbAt(im.get(), 30, 25), 0x0000FF);
  EXPECT_EQ(plottest::countRgb(im.get(), 0x0000FF), 21);
  EXPECT_EQ(plottest::countRgb(im.get(), 0x00FF00), 0);
  EXPECT_EQ(rgbAt(im.get(), 10, 20), kBlack);
  EXPECT_EQ(rgbAt(im.get(), 10, 23), kBlack);
  EXPECT_EQ(plottest::countRgb(im.get(), 0xFF0000), 1);
}

TEST_F(PlotFiles, GridCrossesTheMiddle) {
  Plot p;
  ASSERT_TRUE(p.Create(21, 11, kWhite, false, 16));
  p.Grid(3, 4);
  const Image im = saved(p);
  ASSERT_TRUE(im);
  for (int x = 0; x < 21; ++x) EXPECT_EQ(rgbAt(im.get(), x, 5), kLightGrey) << x;
  for (int y = 0; y < 11; ++y) EXPECT_EQ(rgbAt(im.get(), 10, y), kLightGrey) << y;
  EXPECT_EQ(plottest::countRgb(im.get(), kLightGrey), 21 + 11 - 1);
}

// The rows of the image that hold a light-grey line from column x to the right edge.
std::set<int> greyRows(gdImagePtr im, int fromX) {
  std::set<int> rows;
  for (int y = 0; y < gdImageSY(im); ++y) {
    bool full = true;
    for (int x = fromX; x < gdImageSX(im) && full; ++x) full = rgbAt(im, x, y) == kLightGrey;
    if (full) rows.insert(y);
  }
  return rows;
}

TEST_F(PlotFiles, GGridDrawsLinesUpFromTheOrigin) {
  struct {
    int height;
    int originY;
    int n;
    std::set<int> rows;  // rows inside the image
  } cases[] = {
      {100, 0, 4, {75, 50, 25}},  // the first line, row 100, is below the image
      {100, 1, 3, {99, 66, 33}},  {100, 20, 4, {80, 60, 40, 20}},
      {100, 10, 3, {90, 60, 30}}, {100, 0, 1, {}},  // only the origin row
      {100, 40, 0, {60}},                           // no step: the origin row alone
      {100, 40, -3, {60}},                          // a step backwards: the origin row alone
      {100, 100, 4, {}},                            // origin at the top edge: nothing
      {100, 150, 4, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.height << " " << c.originY << " " << c.n);
    Plot p;
    ASSERT_TRUE(p.Create(30, c.height, kWhite, false, 16));
    p.Graph(5, c.originY);
    p.GGrid(0, c.n);
    const Image im = saved(p);
    ASSERT_TRUE(im);
    EXPECT_EQ(greyRows(im.get(), 5), c.rows);
    EXPECT_EQ(rgbAt(im.get(), 4, c.height / 2), kWhite);  // left of the origin
  }
}

TEST_F(PlotFiles, GGridWithMoreLinesThanRowsDrawsEveryRow) {
  // Every row from the origin row up gets its line, once, however many
  // lines fall on it; 2^31 - 1 lines cost no more than the rows.
  const auto rowsFromTo = [](int top, int bottom) {
    std::set<int> rows;
    for (int r = top; r <= bottom; ++r) rows.insert(r);
    return rows;
  };
  struct {
    int originY;
    int n;
    std::set<int> rows;
  } cases[] = {
      {10, INT_MAX, rowsFromTo(0, 90)},
      {10, 1000, rowsFromTo(0, 90)},
      {0, 101, rowsFromTo(0, 99)},  // the origin row, 100, is below the image
      {0, 150, rowsFromTo(0, 99)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.originY << " " << c.n);
    Plot p;
    ASSERT_TRUE(p.Create(30, 100, kWhite, false, 16));
    p.Graph(0, c.originY);
    p.GGrid(0, c.n);
    const Image im = saved(p);
    ASSERT_TRUE(im);
    EXPECT_EQ(greyRows(im.get(), 0), c.rows);
  }
}

TEST_F(PlotFiles, GGridWithLabelsDrawsAxesAndLabels) {
  Plot p;
  ASSERT_TRUE(p.Create(80, 60, kWhite, false, 16));
  p.GGrid(20, 10, "Y", "XX", 0, 1, 2, 3);
  p.GSet(0, 0, 0xFF0000);  // the origin is now (20, 10)
  const Image im = saved(p);
  ASSERT_TRUE(im);
  EXPECT_EQ(rgbAt(im.get(), 20, 50), 0xFF0000);
  EXPECT_EQ(rgbAt(im.get(), 79, 50), kLightGrey);
  EXPECT_EQ(rgbAt(im.get(), 0, 50), kLightGrey);
  EXPECT_EQ(rgbAt(im.get(), 20, 59), kLightGrey);
  EXPECT_EQ(rgbAt(im.get(), 20, 20), kLightGrey);
  gdFontPtr large = gdFontGetLarge();
  auto y = builtinReference(80, 60, large, 0, 0, "Y", false);
  auto x = builtinReference(80, 60, large, 79 - 2 * large->w, 51, "XX", false);
  for (const auto& px : y) EXPECT_EQ(rgbAt(im.get(), px.first, px.second), kBlack);
  for (const auto& px : x) EXPECT_EQ(rgbAt(im.get(), px.first, px.second), kBlack);
  EXPECT_EQ(static_cast<std::size_t>(plottest::countRgb(im.get(), kBlack)), x.size() + y.size());
}

// ---- Text ---------------------------------------------------------------------

TEST_F(PlotFiles, StringPlacesBuiltinFontsByAlign) {
  struct {
    const char* name;
    int x;
    int y;
    const char* text;
    int align;
    bool up;
    int size;
    gdFontPtr font;  // null: nothing drawn
    int expectX;
    bool expectUp;
  } cases[] = {
      {"tiny at x", 10, 5, "ab", 0, false, 1, gdFontGetTiny(), 10, false},
      {"small upward at x", 10, 40, "ab", 0, true, 2, gdFontGetSmall(), 10, true},
      {"large centred", 50, 5, "abc", 1, false, 3, gdFontGetLarge(), 50 - 12, false},
      {"giant upward centred", 50, 45, "abc", 1, true, 4, gdFontGetGiant(), 50 - 13, true},
      {"align 2 ends at x in large", 60, 5, "ab", 2, false, 1, gdFontGetLarge(), 60 - 16, false},
      {"other align ignores up and size", 60, 5, "ab", 7, true, 4, gdFontGetLarge(), 44, false},
      {"size 0", 10, 5, "ab", 0, false, 0, nullptr, 0, false},
      {"negative size", 10, 5, "ab", 1, false, -2, nullptr, 0, false},
      {"null text", 10, 5, nullptr, 2, false, 1, nullptr, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Plot p;
    ASSERT_TRUE(p.Create(80, 50, kWhite, false, 16));
    p.String(c.x, c.y, c.text, 0x0000FF, c.align, c.up, c.size);
    const Image im = saved(p);
    ASSERT_TRUE(im);
    const auto drawn = ink(im.get());
    if (c.font == nullptr) {
      EXPECT_TRUE(drawn.empty());
      continue;
    }
    EXPECT_EQ(drawn, builtinReference(80, 50, c.font, c.expectX, c.y, c.text, c.expectUp));
    EXPECT_EQ(rgbAt(im.get(), drawn.begin()->first, drawn.begin()->second), 0x0000FF);
  }
}

class PlotTrueType : public PlotFiles {
 protected:
  // The pixels TrueType text changes on a fresh 200 x 80 plot.
  std::set<std::pair<int, int>> drawString(int x, int y, const char* text, int align, bool up,
                                           int size) {
    Plot p;
    EXPECT_TRUE(p.Create(200, 80, kWhite, false, 16));
    p.String(x, y, text, 0xFF0000, align, up, size);
    const Image im = saved(p);
    return im ? ink(im.get()) : std::set<std::pair<int, int>>{};
  }
  std::set<std::pair<int, int>> drawTrueType(int x, int y, const char* text, int points) {
    Plot p;
    EXPECT_TRUE(p.Create(200, 80, kWhite, false, 16));
    std::string copy = text;
    EXPECT_EQ(p.gdImageStringTTFGiant(x, y, reinterpret_cast<unsigned char*>(copy.data()), points),
              0);
    const Image im = saved(p);
    return im ? ink(im.get()) : std::set<std::pair<int, int>>{};
  }
};

TEST_F(PlotTrueType, DrawsBlackFromTheBaseLineBelowY) {
  Plot p;
  ASSERT_TRUE(p.Create(200, 80, kWhite, false, 16));
  std::string text = "HH";
  ASSERT_EQ(p.gdImageStringTTFGiant(10, 10, reinterpret_cast<unsigned char*>(text.data()), 18), 0);
  const Image im = saved(p);
  ASSERT_TRUE(im);
  const Box box = inkBox(im.get(), kWhite);
  ASSERT_FALSE(box.empty);
  EXPECT_GE(box.left, 10);
  EXPECT_LE(box.left, 13);
  EXPECT_GE(box.bottom, 10 + 18 - 2);  // H stands on the base line, row y + points
  EXPECT_LE(box.bottom, 10 + 18);
  EXPECT_GT(box.top, 10);
  EXPECT_GT(box.right - box.left, 18);
  EXPECT_GT(plottest::countRgb(im.get(), kBlack), 20);
}

TEST_F(PlotTrueType, StringPicksPointsAndShiftBySizeAndAlign) {
  const int half = gdFontGetGiant()->w * 3 / 2;  // giant half width of "Hxy"
  struct {
    int align;
    bool up;
    int size;
    int points;
    int shift;
  } cases[] = {
      {0, false, 5, 18, 0},
      {0, true, 5, 18, 0},
      {0, false, 7, 7, 0},
      {1, true, 5, 18, half},
      {1, true, 9, 9, half},
      // Filled in where TrueType text would otherwise be dropped:
      {0, true, 7, 7, 0},
      {1, false, 5, 18, half},
      {1, false, 9, 9, half},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.align << " " << c.up << " " << c.size);
    const auto drawn = drawString(60, 20, "Hxy", c.align, c.up, c.size);
    EXPECT_FALSE(drawn.empty());
    EXPECT_EQ(drawn, drawTrueType(60 - c.shift, 20, "Hxy", c.points));
  }
}

TEST_F(PlotTrueType, KeepsTheFirst22Characters) {
  const auto cut = drawTrueType(2, 5, "abcdefghijklmnopqrstuvwxyz0123", 12);
  EXPECT_EQ(cut, drawTrueType(2, 5, "abcdefghijklmnopqrstuv", 12));
  EXPECT_NE(cut, drawTrueType(2, 5, "abcdefghijklmnopqrstu", 12));
}

TEST_F(PlotTrueType, CutsUtf8TextByCharacters) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows reads narrow text in the system's code page, which no C locale changes";
#endif
  const char* current = std::setlocale(LC_ALL, nullptr);
  const std::string before = current != nullptr ? current : "C";
  std::string many;
  std::string first22;
  for (int i = 0; i < 30; ++i) many += "\xc3\xa4";  // 30 times a-umlaut, 60 bytes
  for (int i = 0; i < 22; ++i) first22 += "\xc3\xa4";
  for (const char* locale : {"C.UTF-8", "C"}) {
    SCOPED_TRACE(locale);
    ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr);
    const auto cut = drawTrueType(2, 5, many.c_str(), 8);
    const auto expected = drawTrueType(2, 5, first22.c_str(), 8);
    std::setlocale(LC_ALL, before.c_str());
    EXPECT_EQ(cut, expected);
    EXPECT_NE(cut, drawTrueType(2, 5, first22.substr(2).c_str(), 8));
  }
}

TEST_F(PlotTrueType, ReadsCodePageText) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows reads narrow text in the system's code page, which no C locale changes";
#endif
  struct {
    const char* latin1;  // code-page text under an ISO-8859-1 locale
    const char* utf8;    // the same characters as UTF-8
  } cases[] = {
      {"\xe4\xf6", "\xc3\xa4\xc3\xb6"},
      // Two Latin-1 characters whose bytes happen to be the UTF-8 of one.
      {"\xc3\xa4", "\xc3\x83\xc2\xa4"},
  };
  const char* current = std::setlocale(LC_ALL, nullptr);
  const std::string before = current != nullptr ? current : "C";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    const auto fromUtf8 = drawTrueType(2, 5, c.utf8, 20);
    if (std::setlocale(LC_ALL, "de_DE.iso88591") == nullptr &&
        std::setlocale(LC_ALL, "de_DE") == nullptr) {
      std::setlocale(LC_ALL, before.c_str());
      GTEST_SKIP() << "no ISO-8859-1 locale";
    }
    const auto fromLatin1 = drawTrueType(2, 5, c.latin1, 20);
    std::setlocale(LC_ALL, before.c_str());
    EXPECT_FALSE(fromUtf8.empty());
    EXPECT_EQ(fromLatin1, fromUtf8);
  }
}

TEST_F(PlotTrueType, Utf8TextsIgnoreTheLocale) {
#if defined(_WIN32)
  GTEST_SKIP() << "the reference drawing needs a UTF-8 locale, which Windows' C runtime lacks here";
#endif
  // The same characters drawn from UTF-8 under a UTF-8 locale, and declared
  // UTF-8 under a Latin-1 one, where code-page text would be read otherwise.
  const char* utf8 = "\xc3\xa4\xc3\xb6H";
  auto draw = [&](bool declared) {
    Plot p;
    EXPECT_TRUE(p.Create(200, 80, kWhite, false, 16));
    p.SetUTF8Texts(declared);
    EXPECT_EQ(p.UTF8Texts(), declared);
    p.String(5, 5, utf8, 0, 0, false, 20);
    const Image im = saved(p);
    return im ? ink(im.get()) : std::set<std::pair<int, int>>{};
  };
  std::set<std::pair<int, int>> reference;
  {
    PELTOOLS_USE_LOCALE("C.UTF-8");
    reference = draw(false);
  }
  ASSERT_FALSE(reference.empty());
  peltools::test::ScopedLocale latin1("de_DE.iso88591");
  if (!latin1.ok()) GTEST_SKIP() << "no ISO-8859-1 locale";
  EXPECT_EQ(draw(true), reference);
  EXPECT_NE(draw(false), reference);  // the same bytes read as Latin-1
}

TEST_F(PlotTrueType, ReportsLibgdErrorsOnStandardError) {
  Plot p;
  ASSERT_TRUE(p.Create(50, 20, kWhite, false, 16));
  std::string text = "Hi";
  auto* s = reinterpret_cast<unsigned char*>(text.data());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(p.gdImageStringTTFGiant(0, 0, s, 1000000000), 1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Could not set character size"), std::string::npos) << err;
  const Image im = saved(p);
  ASSERT_TRUE(im);
  EXPECT_TRUE(ink(im.get()).empty());

  Plot none;
  EXPECT_EQ(none.gdImageStringTTFGiant(0, 0, s, 12), 1);
  EXPECT_EQ(p.gdImageStringTTFGiant(0, 0, nullptr, 12), 0);
}

// ---- Saving -------------------------------------------------------------------

TEST_F(PlotFiles, SaveNamesTheFileAndLeavesTheCallersName) {
  struct {
    const char* name;
    int keepName;
    const char* written;
  } cases[] = {
      {"chart.png", 0, "chart.gif"},
      {"chart.png", 1, "chart.png"},
      {"chart.GIF", 0, "chart.GIF"},
      {"chart", 0, "chart.gif"},
      {"a.b.c", 0, "a.b.gif"},
      // Only the file's own name has an extension.
      {"v1.2/chart", 0, "v1.2/chart.gif"},
      {"v1.2/chart.png", 0, "v1.2/chart.gif"},
      {"v1.2\\chart", 0, "v1.2/chart.gif"},
      {"v1.2/.chart", 0, "v1.2/.chart.gif"},
      {"v1.2/chart.", 0, "v1.2/chart.gif"},
  };
  fs::create_directory(dir_ / "v1.2");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Plot p;
    ASSERT_TRUE(p.Create(7, 3, 0x102030, false, 16));
    std::string name = path(c.name);
    const std::string given = name;
    EXPECT_TRUE(p.Save(name, c.keepName));
    EXPECT_EQ(name, given);
    const Image im = decodeGif(path(c.written));
    ASSERT_TRUE(im);
    EXPECT_EQ(gdImageSX(im.get()), 7);
    EXPECT_EQ(rgbAt(im.get(), 6, 2), 0x102030);
    std::error_code ec;
    fs::remove(path(c.written), ec);
    EXPECT_FALSE(fs::exists(path("v1.gif")));  // never cut at the folder's dot
  }
}

TEST_F(PlotFiles, SaveFailsWithoutImageOrWhenTheFileCannotBeWritten) {
  Plot none;
  std::string name = path("none.gif");
  EXPECT_FALSE(none.Save(name, 0));
  EXPECT_FALSE(fs::exists(name));

  Plot p;
  ASSERT_TRUE(p.Create(50, 50, kWhite, false, 16));
  std::string missing = path("no/such/folder/x.gif");
  EXPECT_FALSE(p.Save(missing, 0));
  // A file on a full disk: the data fits the stream's buffer and fails at close.
#if defined(_WIN32)
  GTEST_SKIP() << "Windows has no /dev/full to stand for a full disc";
#endif
  ASSERT_TRUE(fs::exists("/dev/full"));
  fs::create_symlink("/dev/full", path("full.gif"));
  std::string full = path("full.gif");
  EXPECT_FALSE(p.Save(full, 0));
}

TEST_F(PlotFiles, SavePngNamesTheFileAsSaveDoes) {
  struct {
    const char* name;
    int keepName;
    const char* written;
  } cases[] = {
      {"chart.gif", 0, "chart.png"},
      {"chart.gif", 1, "chart.gif"},
      {"chart.PNG", 0, "chart.PNG"},
      {"chart", 0, "chart.png"},
      {"a.b.c", 0, "a.b.png"},
      {"v1.2/chart", 0, "v1.2/chart.png"},
      {"v1.2\\chart.gif", 0, "v1.2/chart.png"},
      {"v1.2/.chart", 0, "v1.2/.chart.png"},
  };
  fs::create_directory(dir_ / "v1.2");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Plot p;
    ASSERT_TRUE(p.Create(7, 3, 0x102030, false, 16));
    p.Pt(1, 1, 0x0000FF);
    std::string name = path(c.name);
    const std::string given = name;
    EXPECT_TRUE(p.SavePng(name, c.keepName));
    EXPECT_EQ(name, given);
    const Image im = plottest::decodePng(path(c.written));
    ASSERT_TRUE(im);
    EXPECT_FALSE(gdImageTrueColor(im.get()));
    EXPECT_EQ(gdImageSX(im.get()), 7);
    EXPECT_EQ(rgbAt(im.get(), 6, 2), 0x102030);
    EXPECT_EQ(rgbAt(im.get(), 1, 1), 0x0000FF);
    std::error_code ec;
    fs::remove(path(c.written), ec);
    EXPECT_TRUE(fs::is_empty(dir_ / "v1.2"));
  }
}

TEST_F(PlotFiles, SavePngFailsAsSaveDoes) {
  Plot none;
  std::string name = path("none.png");
  EXPECT_FALSE(none.SavePng(name, 0));
  EXPECT_FALSE(fs::exists(name));

  Plot p;
  ASSERT_TRUE(p.Create(50, 50, kWhite, false, 16));
  std::string missing = path("no/such/folder/x.png");
  EXPECT_FALSE(p.SavePng(missing, 0));
  // An existing file is replaced, as Save replaces one.
  { std::ofstream(path("old.png"), std::ios::binary) << "old bytes"; }
  std::string old = path("old.png");
  EXPECT_TRUE(p.SavePng(old, 0));
  EXPECT_TRUE(plottest::decodePng(old));
#if defined(_WIN32)
  GTEST_SKIP() << "Windows has no /dev/full to stand for a full disc";
#endif
  fs::create_symlink("/dev/full", path("full.png"));
  std::string full = path("full.png");
  EXPECT_FALSE(p.SavePng(full, 0));
}

TEST_F(PlotFiles, SaveTakesAFolderTheCodePageCannotSpell) {
  // A host in the C locale names a folder in UTF-8 or UTF-16.
  PELTOOLS_USE_LOCALE("C");
  const fs::path folder = dir_ / fs::path(u8"M\u00fchle \u6e2c");
  ASSERT_TRUE(fs::create_directory(folder));
  // Joined as bytes: a narrow std::filesystem::path would read them in the
  // Windows code page.
  const std::string utf8Folder = path("") + "M\xc3\xbchle \xe6\xb8\xac";
  const std::string base = path("");
  const std::wstring ascii(base.begin(), base.end() - 1);  // the temporary folder is ASCII
  struct {
    pelsdll::FileName name;
    int keepName;
    const char* written;
  } cases[] = {
      {pelsdll::FileName().Set(utf8Folder + "/a.png"), 0, "a.gif"},
      {pelsdll::FileName().Set(utf8Folder + "/b.png"), 1, "b.png"},
      {pelsdll::FileName(ascii + L"/M\u00fchle \u6e2c/c"), 0, "c.gif"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    Plot p;
    ASSERT_TRUE(p.Create(7, 3, 0x102030, false, 16));
    EXPECT_TRUE(p.Save(c.name, c.keepName));
    EXPECT_GT(fs::file_size(folder / c.written), 6u);
  }
  Plot none;
  EXPECT_FALSE(none.Save(pelsdll::FileName().Set(utf8Folder + "/none.gif"), 0));
  EXPECT_FALSE(fs::exists(folder / "none.gif"));
}

TEST_F(PlotFiles, SavePngTakesAFolderTheCodePageCannotSpell) {
  PELTOOLS_USE_LOCALE("C");
  const fs::path folder = dir_ / fs::path(u8"M\u00fchle \u6e2c");
  ASSERT_TRUE(fs::create_directory(folder));
  const std::string utf8Folder = path("") + "M\xc3\xbchle \xe6\xb8\xac";
  const std::string base = path("");
  const std::wstring ascii(base.begin(), base.end() - 1);  // the temporary folder is ASCII
  struct {
    pelsdll::FileName name;
    int keepName;
    const char* written;
  } cases[] = {
      {pelsdll::FileName().Set(utf8Folder + "/a.gif"), 0, "a.png"},
      {pelsdll::FileName().Set(utf8Folder + "/b.gif"), 1, "b.gif"},
      {pelsdll::FileName(ascii + L"/M\u00fchle \u6e2c/c"), 0, "c.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    Plot p;
    ASSERT_TRUE(p.Create(7, 3, 0x102030, false, 16));
    EXPECT_TRUE(p.SavePng(c.name, c.keepName));
    std::ifstream in(folder / c.written, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const Image im(gdImageCreateFromPngPtr(static_cast<int>(bytes.size()), bytes.data()));
    ASSERT_TRUE(im);
    EXPECT_EQ(rgbAt(im.get(), 6, 2), 0x102030);
  }
  Plot none;
  EXPECT_FALSE(none.SavePng(pelsdll::FileName().Set(utf8Folder + "/none.png"), 0));
  EXPECT_FALSE(fs::exists(folder / "none.png"));
}

// ---- Copies and grey images -----------------------------------------------------

TEST_F(PlotFiles, CopiesHoldTheirOwnImage) {
  Plot original;
  ASSERT_TRUE(original.Create(10, 10, kWhite, false, 16));
  original.Pt(1, 1, 0xFF0000);
  {
    Plot copy(original);
    copy.Pt(2, 2, 0x0000FF);
    EXPECT_EQ(copy.Get(1, 1), 0xFF0000);
    Plot assigned;
    assigned = copy;
    assigned = assigned;  // self-assignment keeps the image
    assigned.Pt(3, 3, 0x00FF00);
    EXPECT_EQ(assigned.Get(2, 2), 0x0000FF);
    EXPECT_EQ(copy.Get(3, 3), 0);
    Plot moved(std::move(assigned));
    EXPECT_EQ(moved.Get(3, 3), 0x00FF00);
    EXPECT_EQ(assigned.Get(3, 3), 0);  // NOLINT: the moved-from plot has no image
  }                                    // every copy destroys its own image
  EXPECT_EQ(original.Get(2, 2), 0);
  const Image im = saved(original);
  ASSERT_TRUE(im);
  EXPECT_EQ(rgbAt(im.get(), 1, 1), 0xFF0000);
  EXPECT_EQ(plottest::countRgb(im.get(), kWhite), 99);
}

// The owner of the plots' image; the sanitizer build sees any image that a
// copy, an assignment or a move leaks or destroys twice.
TEST(GdImage, CopiesClonesMovesHandOverAndNoneStaysNone) {
  const peltools::GdImage none;
  const peltools::GdImage noneCopy(none);
  EXPECT_EQ(noneCopy, nullptr);

  peltools::GdImage image(gdImageCreateTrueColor(4, 3));
  ASSERT_NE(image, nullptr);
  gdImageSetPixel(image, 1, 1, 0x123456);
  peltools::GdImage copy(image);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(static_cast<gdImagePtr>(copy), static_cast<gdImagePtr>(image));
  EXPECT_EQ(gdImageSX(copy), 4);
  EXPECT_EQ(gdImageGetPixel(copy, 1, 1), 0x123456);

  peltools::GdImage assigned(gdImageCreateTrueColor(2, 2));
  assigned = image;  // the 2 x 2 image goes
  EXPECT_EQ(gdImageSX(assigned), 4);
  assigned = none;
  EXPECT_EQ(assigned, nullptr);

  gdImagePtr held = image;
  peltools::GdImage moved(std::move(image));
  EXPECT_EQ(static_cast<gdImagePtr>(moved), held);
  EXPECT_EQ(image, nullptr);  // NOLINT: moved from
  copy = std::move(moved);
  EXPECT_EQ(static_cast<gdImagePtr>(copy), held);
  EXPECT_EQ(moved, nullptr);  // NOLINT: moved from
  auto& same = copy;
  copy = std::move(same);  // moving onto itself keeps the image
  EXPECT_EQ(static_cast<gdImagePtr>(copy), held);
  copy.reset();
  EXPECT_EQ(copy, nullptr);
}

TEST_F(PlotFiles, GrayImageHas256GreysAndSetGraySetsIndexes) {
  Plot p;
  ASSERT_TRUE(p.CreateGrayImage(16, 8));
  EXPECT_EQ(p.Wd(), 16);
  p.SetGray(1, 1, 200);
  p.SetGray(2, 2, 255);
  p.SetGray(3, 3, 256);   // no such palette entry: ignored
  p.SetGray(4, 4, -7);    // libgd's anti-aliased pseudo-colour: ignored
  p.SetGray(16, 0, 100);  // outside
  const Image im = saved(p);
  ASSERT_TRUE(im);
  ASSERT_EQ(gdImageColorsTotal(im.get()), 256);
  for (int i : {0, 1, 128, 255}) EXPECT_EQ(paletteRgb(im.get(), i), i * 0x010101) << i;
  EXPECT_EQ(rgbAt(im.get(), 1, 1), 0xC8C8C8);
  EXPECT_EQ(rgbAt(im.get(), 2, 2), 0xFFFFFF);
  EXPECT_EQ(rgbAt(im.get(), 3, 3), 0);
  EXPECT_EQ(rgbAt(im.get(), 4, 4), 0);
  EXPECT_EQ(plottest::countRgb(im.get(), 0), 16 * 8 - 2);
}

}  // namespace
