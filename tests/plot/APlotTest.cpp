// Axis plot: world-to-pixel mapping with clamping, polylines, marks, the
// labelled grid and its step limits, saving and copies.
#include <gd.h>
#include <gdfontl.h>
#include <gtest/gtest.h>
#include <peltools/Plot.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <string>
#include <utility>

#include "PlotTestSupport.h"
#include "support/ScopedLocale.h"

namespace {

namespace fs = plottest::fs;
using plottest::countRgb;
using plottest::decodeGif;
using plottest::Image;
using plottest::rgbAt;

constexpr int kWhite = 0xFFFFFF;
constexpr int kBlack = 0x000000;
constexpr int kRed = 0xFF0000;
constexpr int kGrey = 0x808080;
constexpr int kYellow = 0xFFFF00;  // the palette's yellow entry, drawn for 0xFFC023
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class APlotFiles : public plottest::TempDirTest {
 protected:
  Image saved(APlot& p) {
    return plottest::saveKept(p, path("image" + std::to_string(++saves_) + ".gif"));
  }

  int saves_ = 0;
};

// Pixels libgd's large font sets for text at (x, y) on a w x h image.
std::set<std::pair<int, int>> largeText(int w, int h, int x, int y, const char* text) {
  gdImagePtr im = gdImageCreate(w, h);
  gdImageColorAllocate(im, 255, 255, 255);
  const int black = gdImageColorAllocate(im, 0, 0, 0);
  gdImageString(im, gdFontGetLarge(), x, y,
                reinterpret_cast<unsigned char*>(const_cast<char*>(text)), black);
  std::set<std::pair<int, int>> pixels;
  for (int py = 0; py < h; ++py) {
    for (int px = 0; px < w; ++px) {
      if (gdImageGetPixel(im, px, py) == black) pixels.insert({px, py});
    }
  }
  gdImageDestroy(im);
  return pixels;
}

// ---- Mapping ------------------------------------------------------------------

TEST_F(APlotFiles, WorldPointsAreClampedAndMapped) {
  struct {
    double x;
    double y;
    int px;
    int py;
  } cases[] = {
      {0, 5, 100, 0},   {1, 1, 102, 400},          {180, 0, 600, 500},      {90, -2.5, 350, 750},
      {-50, 9, 100, 0}, {359.5, -4.75, 1098, 975}, {kNaN, kNaN, 100, 1000}, {-1e308, 1e308, 100, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y);
    APlot p;
    ASSERT_TRUE(p.Create(1000, 1000, 100, 100, false));
    p.Pt(c.x, c.y, kRed, 1);
    const Image im = saved(p);
    ASSERT_TRUE(im);
    EXPECT_EQ(rgbAt(im.get(), c.px, c.py), kRed);
    EXPECT_EQ(countRgb(im.get(), kRed), 1);
  }
}

TEST_F(APlotFiles, TheLowerRightCornerLiesJustOutsideTheImage) {
  APlot p;
  ASSERT_TRUE(p.Create(1000, 1000, 100, 100, false));
  p.Cross(360, -5, kRed, 2);      // centred on (1100, 1000)
  p.Cross(400, -9, 0x0000FF, 1);  // clamped onto the same pixel
  const Image im = saved(p);
  ASSERT_TRUE(im);
  EXPECT_EQ(gdImageSX(im.get()), 1100);
  EXPECT_EQ(gdImageSY(im.get()), 1100);
  EXPECT_EQ(rgbAt(im.get(), 1098, 998), kRed);
  EXPECT_EQ(rgbAt(im.get(), 1098, 1002), kRed);
  EXPECT_EQ(rgbAt(im.get(), 1099, 1001), 0x0000FF);
  EXPECT_EQ(rgbAt(im.get(), 1099, 999), 0x0000FF);
}

TEST_F(APlotFiles, CreateFramesTheImageInYellow) {
  for (bool transparent : {false, true}) {
    SCOPED_TRACE(transparent);
    APlot p;
    EXPECT_FALSE(p.Ok());
    ASSERT_TRUE(p.Create(40, 20, 10, 5, transparent));
    EXPECT_TRUE(p.Ok());
    const Image im = saved(p);
    ASSERT_TRUE(im);
    EXPECT_EQ(gdImageSX(im.get()), 50);
    EXPECT_EQ(gdImageSY(im.get()), 25);
    EXPECT_EQ(countRgb(im.get(), kYellow), 2 * 50 + 2 * 25 - 4);
    EXPECT_EQ(rgbAt(im.get(), 49, 24), kYellow);
    EXPECT_EQ(rgbAt(im.get(), 25, 12), kWhite);
    EXPECT_EQ(gdImageGetTransparent(im.get()), transparent ? 0 : -1);
  }
}

TEST_F(APlotFiles, EmptyRangesCountAsOneWorldUnit) {
  APlot p;
  p.Def(2, 2, 1, 1);
  ASSERT_TRUE(p.Create(100, 100, 10, 10, false));
  p.Grid(1, 1, true, 0x0000FF);  // one line each way: the next value lies outside
  p.Pt(2, 1, kRed, 1);
  p.Pt(50, -50, kRed, 1);  // clamped onto the same point
  const Image im = saved(p);
  ASSERT_TRUE(im);
  EXPECT_EQ(rgbAt(im.get(), 10, 0), kRed);
  EXPECT_EQ(countRgb(im.get(), kRed), 1);
  EXPECT_EQ(countRgb(im.get(), 0x0000FF),
            100 - 1);  // the row of y = 1; the column is under the axis
}

TEST(APlot, CreateFailsForSizesItCannotMakeAndKeepsThePlot) {
  struct {
    int w, h, mx, my;
  } cases[] = {{0, 0, 0, 0}, {-50, 10, 20, 10}, {INT_MAX, 10, 100, 10}, {10, 10, 10, INT_MAX}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << " " << c.h << " " << c.mx << " " << c.my);
    APlot fresh;
    EXPECT_FALSE(fresh.Create(c.w, c.h, c.mx, c.my, false));
    EXPECT_FALSE(fresh.Ok());
    std::string name = "never-written.gif";
    EXPECT_FALSE(fresh.Save(name, 1));
    fresh.Line(0, 1, 1);  // no image: nothing happens
    fresh.Grid(1, 1, true, kRed);

    APlot used;
    ASSERT_TRUE(used.Create(20, 10, 5, 5, false));
    EXPECT_FALSE(used.Create(c.w, c.h, c.mx, c.my, false));
    EXPECT_TRUE(used.Ok());
  }
  EXPECT_FALSE(fs::exists("never-written.gif"));
}

// ---- Polylines, marks, text ---------------------------------------------------------

TEST_F(APlotFiles, PolylinesContinueFromTheirLastPoint) {
  APlot p;
  ASSERT_TRUE(p.Create(1000, 1000, 100, 100, false));
  p.LineDef(2, kRed);
  p.LineDef(10, 0x0000FF);  // no such line: nothing changes
  p.LineDef(-1, 0x0000FF);
  p.Line(2, 0, 0);  // first point: nothing drawn
  Image im = saved(p);
  ASSERT_TRUE(im);
  EXPECT_EQ(countRgb(im.get(), kRed), 0);

  p.Line(2, 90, 0);           // (100, 500) to (350, 500)
  p.Line(2, 0, -5, 360, -5);  // a lone segment; the polyline stays at (350, 500)
  p.Line(2, 90, 2.5);         // (350, 500) to (350, 250)
  p.Line(10, 180, 1);         // no such lines
  p.Line(-1, 180, 1);
  p.Line(0, 180, -1);  // line 0 is black by default
  p.Line(0, 270, -1);
  im = saved(p);
  ASSERT_TRUE(im);
  EXPECT_EQ(rgbAt(im.get(), 100, 500), kRed);
  EXPECT_EQ(rgbAt(im.get(), 350, 500), kRed);
  EXPECT_EQ(rgbAt(im.get(), 350, 250), kRed);
  EXPECT_EQ(rgbAt(im.get(), 600, 1000), kRed);
  EXPECT_EQ(countRgb(im.get(), kRed), 251 + 250 + 1000);  // row 1000 from 100 to 1099
  EXPECT_EQ(countRgb(im.get(), 0x0000FF), 0);
  EXPECT_EQ(countRgb(im.get(), kBlack), 251);  // (600, 600) to (850, 600)
  EXPECT_EQ(rgbAt(im.get(), 600, 600), kBlack);
}

TEST_F(APlotFiles, PtSetsBlocksBySize) {
  struct {
    int size;
    int pixels;
    int left, top;  // of the block, around the mapped (600, 500)
  } cases[] = {
      {1, 1, 600, 500}, {2, 4, 600, 500}, {3, 9, 599, 499}, {0, 1, 600, 500}, {7, 1, 600, 500}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    APlot p;
    ASSERT_TRUE(p.Create(1000, 1000, 100, 100, false));
    p.Pt(180, 0, kRed, c.size);
    const Image im = saved(p);
    ASSERT_TRUE(im);
    EXPECT_EQ(countRgb(im.get(), kRed), c.pixels);
    const plottest::Box b = plottest::inkBox(im.get(), kWhite, 1, 1, 1099, 1099);
    EXPECT_EQ(b.left, c.left);
    EXPECT_EQ(b.top, c.top);
  }
}

TEST_F(APlotFiles, CrossAndString) {
  APlot p;
  ASSERT_TRUE(p.Create(1000, 1000, 100, 100, false));
  p.Cross(180, 0, kRed, 3);
  p.String(90, 2.5, "ab", 0x0000FF, 0, 3);  // large font at (350, 250)
  p.String(90, 2.5, nullptr, 0x0000FF, 0, 3);
  const Image im = saved(p);
  ASSERT_TRUE(im);
  for (auto [x, y] : {std::pair{597, 497}, {603, 503}, {603, 497}, {597, 503}, {600, 500}}) {
    EXPECT_EQ(rgbAt(im.get(), x, y), kRed) << x << "," << y;
  }
  EXPECT_EQ(countRgb(im.get(), kRed), 13);
  const auto text = largeText(1100, 1100, 350, 250, "ab");
  for (const auto& px : text) EXPECT_EQ(rgbAt(im.get(), px.first, px.second), 0x0000FF);
  EXPECT_EQ(static_cast<std::size_t>(countRgb(im.get(), 0x0000FF)), text.size());
}

// ---- Grid ---------------------------------------------------------------------------

TEST_F(APlotFiles, GridDrawsLabelledLinesAndTheAxes) {
  APlot p;
  ASSERT_TRUE(p.Create(1000, 1000, 100, 100, false));
  p.Grid(90, 2.5, true, kRed);
  const Image im = saved(p);
  ASSERT_TRUE(im);
  // Vertical lines at 0, 90, 180, 270 (360 maps to column 1100, outside);
  // the one at 0 lies under the grey axis.
  for (int column : {350, 600, 850}) {
    EXPECT_EQ(rgbAt(im.get(), column, 100), kRed) << column;
    EXPECT_EQ(rgbAt(im.get(), column, 999), kGrey) << column;  // the bottom axis
    EXPECT_EQ(rgbAt(im.get(), column, 1000), kRed) << column;  // the line for -5
    EXPECT_EQ(rgbAt(im.get(), column, 1001), kWhite) << column;
  }
  // Horizontal lines for 5, 2.5, 0 (grey), -2.5, -5.
  for (int row : {0, 250, 750, 1000}) EXPECT_EQ(rgbAt(im.get(), 700, row), kRed) << row;
  EXPECT_EQ(rgbAt(im.get(), 700, 500), kGrey);
  EXPECT_EQ(rgbAt(im.get(), 99, 300), kWhite);  // lines start at the plot area
  EXPECT_EQ(rgbAt(im.get(), 1099, 250), kRed);
  // The axes, drawn last.
  EXPECT_EQ(rgbAt(im.get(), 100, 300), kGrey);
  EXPECT_EQ(rgbAt(im.get(), 100, 999), kGrey);
  EXPECT_EQ(rgbAt(im.get(), 1099, 999), kGrey);
  EXPECT_EQ(rgbAt(im.get(), 100, 1000), kRed);

  // The labels, black in the large font: x below the area centred on the
  // line, y ending at the area's left edge 6 rows above the line; the
  // labels of 360 and 5 would stick out and are moved inside the image.
  const struct {
    int x;
    int y;
    const char* text;
  } labels[] = {
      {100 - 4, 1002, "0"},      {350 - 8, 1002, "90"},    {600 - 12, 1002, "180"},
      {850 - 12, 1002, "270"},   {1100 - 24, 1002, "360"}, {100 - 40, 0, "5.000"},
      {100 - 40, 244, "2.500"},  {100 - 40, 494, "0.000"}, {100 - 48, 744, "-2.500"},
      {100 - 48, 994, "-5.000"},
  };
  std::size_t expected = 0;
  for (const auto& l : labels) {
    SCOPED_TRACE(l.text);
    const auto pixels = largeText(1100, 1100, l.x, l.y, l.text);
    ASSERT_FALSE(pixels.empty());
    for (const auto& px : pixels) EXPECT_EQ(rgbAt(im.get(), px.first, px.second), kBlack);
    expected += pixels.size();
  }
  EXPECT_EQ(static_cast<std::size_t>(countRgb(im.get(), kBlack)), expected);
}

TEST_F(APlotFiles, GridDecimalsAndStepsThatDrawOnlyTheAxes) {
  struct {
    const char* name;
    double dx;
    double dy;
    int mx;
    int my;
    int red;   // red pixels
    int grey;  // grey pixels
  } cases[] = {
      {"no steps", 0, 0, 100, 100, 0, 1000 + 1000 - 1},
      {"negative steps", -90, -2.5, 100, 100, 0, 1999},
      {"NaN steps", kNaN, kNaN, 100, 100, 0, 1999},
      {"no left margin: no axes", 0, 0, 0, 100, 0, 0},
      {"no bottom margin: no axes", 0, 0, 100, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    APlot p;
    ASSERT_TRUE(p.Create(1000, 1000, c.mx, c.my, false));
    p.Grid(c.dx, c.dy, true, kRed);
    const Image im = saved(p);
    ASSERT_TRUE(im);
    EXPECT_EQ(countRgb(im.get(), kRed), c.red);
    EXPECT_EQ(countRgb(im.get(), kGrey), c.grey);
    EXPECT_EQ(countRgb(im.get(), kBlack), 0);
  }

  APlot p;
  p.GridDef(2, 0);
  ASSERT_TRUE(p.Create(1000, 1000, 100, 100, false));
  p.Grid(90, 5, true, kRed);
  const Image im = saved(p);
  ASSERT_TRUE(im);
  const struct {
    int x;
    int y;
    const char* text;
  } labels[] = {{100 - 16, 1002, "0.00"},
                {350 - 20, 1002, "90.00"},
                {100 - 8, 0, "5"},
                {100 - 8, 494, "0"},
                {100 - 16, 994, "-5"}};
  for (const auto& l : labels) {
    SCOPED_TRACE(l.text);
    for (const auto& px : largeText(1100, 1100, l.x, l.y, l.text)) {
      EXPECT_EQ(rgbAt(im.get(), px.first, px.second), kBlack);
    }
  }
}

TEST_F(APlotFiles, GridLabelsUseADotWhateverTheNumericLocale) {
  const auto draw = [this]() {
    APlot p;
    p.GridDef(2, 3);
    EXPECT_TRUE(p.Create(1000, 1000, 100, 100, false));
    p.Grid(45.5, 2.5, true, kRed);
    return saved(p);
  };
  const Image classic = draw();
  ASSERT_TRUE(classic);
  Image german;
  {
    peltools::test::ScopedLocale locale("de_DE.UTF-8", LC_NUMERIC);
    if (!locale.ok()) GTEST_SKIP() << "de_DE.UTF-8 not installed";
    char comma[8];
    std::snprintf(comma, sizeof comma, "%.1f", 2.5);
    ASSERT_STREQ(comma, "2,5");  // the locale is in force
    german = draw();
  }
  ASSERT_TRUE(german);
  int differing = 0;
  for (int y = 0; y < 1100; ++y) {
    for (int x = 0; x < 1100; ++x) {
      differing += rgbAt(classic.get(), x, y) != rgbAt(german.get(), x, y) ? 1 : 0;
    }
  }
  EXPECT_EQ(differing, 0);
  // And the labels are the "." texts: "2.500" at the area's left edge.
  for (const auto& px : largeText(1100, 1100, 100 - 40, 244, "2.500")) {
    EXPECT_EQ(rgbAt(german.get(), px.first, px.second), kBlack);
  }
}

TEST_F(APlotFiles, GridStepsTooSmallToAdvanceEnd) {
  // Each of these would loop for ever, or for about 10^300 rounds, without
  // the step limits; ctest's time-out would catch a hang.
  struct {
    const char* name;
    double xMin, xMax, yMax, yMin;
    double dx, dy;
    int redAtRow600;  // red pixels on row 600 (vertical lines only)
  } cases[] = {
      {"x value stops growing", 1e17, 2e17, 5, -5, 1, 0, 0},  // one line, under the axis
      {"y value stops shrinking", 0, 360, 2e17, 1e17, 0, 1, 0},
      {"tiny steps", 0, 360, 5, -5, 1e-300, 1e-300, 0},
      // 360001 lines for 1000 columns: every column of the area gets its
      // line, 101 to 1099 (100 is under the axis, 1100 outside the image).
      {"more lines than columns", 0, 360, 5, -5, 0.001, 0, 999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    APlot p;
    p.Def(c.xMin, c.xMax, c.yMax, c.yMin);
    ASSERT_TRUE(p.Create(1000, 1000, 100, 100, false));
    p.Grid(c.dx, c.dy, true, kRed);
    const Image im = saved(p);
    ASSERT_TRUE(im);
    int red = 0;
    for (int x = 0; x < 1100; ++x) red += rgbAt(im.get(), x, 600) == kRed ? 1 : 0;
    EXPECT_EQ(red, c.redAtRow600);
    EXPECT_EQ(rgbAt(im.get(), 100, 600), kGrey);
  }
}

TEST_F(APlotFiles, DenseGridsAreDrawnWhole) {
  // Vertical lines are counted along row 600, horizontal ones down column
  // 700 (a grid of one kind only, so the other kind does not cross them).
  struct {
    const char* name;
    double dx, dy;
    int red;  // red pixels along the row or down the column
    std::set<int> grey;
  } cases[] = {
      // A quarter degree is 0.69 pixels: all 1000 columns of the area, 101
      // to 1099 red, 100 under the axis (1100 lies outside the image).
      {"quarter degree", 0.25, 0, 999, {100}},
      // Rows 0 to 1000; the zero line (500) and the bottom axis (999) grey.
      {"one line per row and more", 0, 0.001, 999, {500, 999}},
      // The zero line stays grey on the row it shares with other lines:
      // 0.0097 comes first on row 499, 0.0006 after it. The last line,
      // -4.9995, lies on row 999, so row 1000 stays white.
      {"zero line shares its row", 0, 0.0007, 997, {499, 500, 999}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    APlot p;
    ASSERT_TRUE(p.Create(1000, 1000, 100, 100, false));
    p.Grid(c.dx, c.dy, false, kRed);
    const Image im = saved(p);
    ASSERT_TRUE(im);
    int red = 0;
    std::set<int> grey;
    for (int i = 0; i < 1100; ++i) {
      const int rgb = c.dx > 0 ? rgbAt(im.get(), i, 600) : rgbAt(im.get(), 700, i);
      red += rgb == kRed ? 1 : 0;
      if (rgb == kGrey) grey.insert(i);
    }
    EXPECT_EQ(red, c.red);
    EXPECT_EQ(grey, c.grey);
  }
}

TEST_F(APlotFiles, DenseGridLabelsTheFirstLineOfEachColumn) {
  APlot p;
  p.Def(0, 10, 5, -5);
  ASSERT_TRUE(p.Create(100, 100, 100, 100, false));  // 10 pixels per unit
  p.Grid(0.05, 0, true, kRed);                       // two lines per column
  const Image im = saved(p);
  ASSERT_TRUE(im);
  // Column 150 holds 5.00 and 5.05; the label is the first value, 5.
  for (const auto& px : largeText(200, 200, 150 - 4, 102, "5")) {
    EXPECT_EQ(rgbAt(im.get(), px.first, px.second), kBlack);
  }
}

// ---- Saving and copies ------------------------------------------------------------------

TEST_F(APlotFiles, SaveBesideADottedFolderKeepsTheFolder) {
  fs::create_directory(dir_ / "v1.2");
  APlot p;
  ASSERT_TRUE(p.Create(10, 10, 1, 1, false));
  std::string name = path("v1.2/chart");
  EXPECT_TRUE(p.Save(name, 0));
  EXPECT_TRUE(decodeGif(path("v1.2/chart.gif")));
  EXPECT_FALSE(fs::exists(path("v1.gif")));
}

TEST_F(APlotFiles, SaveBeforeCreateFailsAndAfterItWritesGif) {
  APlot p;
  std::string name = path("chart.png");
  EXPECT_FALSE(p.Save(name, 0));
  EXPECT_TRUE(fs::is_empty(dir_));
  ASSERT_TRUE(p.Create(20, 10, 2, 2, false));
  EXPECT_TRUE(p.Save(name, 0));
  EXPECT_EQ(name, path("chart.png"));
  const Image im = decodeGif(path("chart.gif"));
  ASSERT_TRUE(im);
  EXPECT_EQ(gdImageSX(im.get()), 22);
  std::string missing = path("no/such/chart.gif");
  EXPECT_FALSE(p.Save(missing, 0));
}

TEST_F(APlotFiles, SavePngBeforeCreateFailsAndAfterItWritesPng) {
  fs::create_directory(dir_ / "v1.2");
  APlot p;
  std::string name = path("v1.2/chart.gif");
  EXPECT_FALSE(p.SavePng(name, 0));
  EXPECT_TRUE(fs::is_empty(dir_ / "v1.2"));
  p.LineDef(0, kRed);
  ASSERT_TRUE(p.Create(20, 10, 2, 2, false));
  p.Line(0, 0, 0);
  p.Line(0, 360, 0);
  EXPECT_TRUE(p.SavePng(name, 0));
  EXPECT_EQ(name, path("v1.2/chart.gif"));
  EXPECT_FALSE(fs::exists(path("v1.2/chart.gif")));
  const Image im = plottest::decodePng(path("v1.2/chart.png"));
  ASSERT_TRUE(im);
  EXPECT_FALSE(gdImageTrueColor(im.get()));
  EXPECT_EQ(gdImageSX(im.get()), 22);
  EXPECT_EQ(countRgb(im.get(), kRed), 20);
  std::string kept = path("kept.gif");
  EXPECT_TRUE(p.SavePng(kept, 1));
  EXPECT_TRUE(plottest::decodePng(kept));
  std::string missing = path("no/such/chart.png");
  EXPECT_FALSE(p.SavePng(missing, 0));
}

TEST_F(APlotFiles, SaveTakesAFolderTheCodePageCannotSpell) {
  PELTOOLS_USE_LOCALE("C");
  const fs::path folder = dir_ / fs::path(u8"M\u00fchle");
  ASSERT_TRUE(fs::create_directory(folder));
  APlot p;
  const pelsdll::FileName name = pelsdll::FileName().Set(path("") + "M\xc3\xbchle/chart.png");
  EXPECT_FALSE(p.Save(name, 0));
  ASSERT_TRUE(p.Create(20, 10, 2, 2, false));
  p.SetUTF8Texts(true);
  EXPECT_TRUE(p.UTF8Texts());
  EXPECT_TRUE(p.Save(name, 0));
  EXPECT_GT(fs::file_size(folder / "chart.gif"), 6u);
  const std::string base = path("");
  const std::wstring ascii(base.begin(), base.end() - 1);  // the temporary folder is ASCII
  EXPECT_TRUE(p.Save(pelsdll::FileName(ascii + L"/M\u00fchle/wide"), 1));
  EXPECT_TRUE(fs::exists(folder / "wide"));
}

TEST_F(APlotFiles, SavePngTakesAFolderTheCodePageCannotSpell) {
  PELTOOLS_USE_LOCALE("C");
  const fs::path folder = dir_ / fs::path(u8"M\u00fchle");
  ASSERT_TRUE(fs::create_directory(folder));
  APlot p;
  const pelsdll::FileName name = pelsdll::FileName().Set(path("") + "M\xc3\xbchle/chart.gif");
  EXPECT_FALSE(p.SavePng(name, 0));
  EXPECT_TRUE(fs::is_empty(folder));
  ASSERT_TRUE(p.Create(20, 10, 2, 2, false));
  EXPECT_TRUE(p.SavePng(name, 0));
  std::ifstream in(folder / "chart.png", std::ios::binary);
  std::string magic(4, '\0');
  in.read(magic.data(), 4);
  EXPECT_EQ(magic, "\x89PNG");
  const std::string base = path("");
  const std::wstring ascii(base.begin(), base.end() - 1);  // the temporary folder is ASCII
  EXPECT_TRUE(p.SavePng(pelsdll::FileName(ascii + L"/M\u00fchle/wide"), 1));
  EXPECT_TRUE(fs::exists(folder / "wide"));
}

TEST_F(APlotFiles, CopiesHoldTheirOwnImage) {
  APlot original;
  original.LineDef(1, kRed);
  ASSERT_TRUE(original.Create(100, 100, 10, 10, false));
  original.Line(1, 0, 5);
  {
    APlot copy(original);
    EXPECT_TRUE(copy.Ok());
    copy.Line(1, 360, 5);  // continues the copied polyline
    APlot assigned;
    assigned = copy;
    assigned = assigned;
    assigned.Pt(180, 0, 0x0000FF, 3);
    const Image fromCopy = saved(copy);
    ASSERT_TRUE(fromCopy);
    EXPECT_EQ(countRgb(fromCopy.get(), kRed), 100);  // (10, 0) to (110, 0), the end outside
    EXPECT_EQ(countRgb(fromCopy.get(), 0x0000FF), 0);
    APlot moved(std::move(assigned));
    EXPECT_TRUE(moved.Ok());
    EXPECT_FALSE(assigned.Ok());  // NOLINT: moved from
    std::string name = path("moved.gif");
    EXPECT_FALSE(assigned.Save(name, 1));
    const Image fromMoved = saved(moved);
    ASSERT_TRUE(fromMoved);
    EXPECT_EQ(countRgb(fromMoved.get(), 0x0000FF), 9);
  }
  const Image im = saved(original);
  ASSERT_TRUE(im);
  EXPECT_EQ(countRgb(im.get(), kRed), 0);
  EXPECT_EQ(countRgb(im.get(), 0x0000FF), 0);
}

}  // namespace
