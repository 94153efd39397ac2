// True-colour plot: world window and scales, clamping, drawing, TrueType
// labels, the save texts and copies.
#include <gd.h>
#include <gtest/gtest.h>
#include <peltools/Plot.h>

#include <climits>
#include <cstdlib>
#include <fstream>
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
using plottest::rgbAt;

constexpr int kWhite = 0xFFFFFF;
constexpr int kFrame = 0xFFC023;

class ProbeTrueColor : public PlotTrueColor {
 public:
  using PlotTrueColor::checkPoint;
  using PlotTrueColor::Col;
  using PlotTrueColor::Create_;
  using PlotTrueColor::Idx2Col;
  using PlotTrueColor::Line_;
};

using PlotTrueColorFiles = plottest::TempDirTest;

// Bounding box of the pixels that are not white, inside the frame.
Box inkInside(PlotTrueColor& p) {
  Box b;
  for (int y = 1; y < p.Hg() - 1; ++y) {
    for (int x = 1; x < p.Wd() - 1; ++x) {
      if (p.Get(x, y) == kWhite) continue;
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

// ---- Window, scales and clamping ------------------------------------------------

TEST_F(PlotTrueColorFiles, CreateMakesTheFramedImageOfPlotAreaAndMargins) {
  PlotTrueColor p;
  EXPECT_FALSE(p.Ok());
  ASSERT_TRUE(p.Create(1000, 1000, 100, 100, kWhite));
  EXPECT_TRUE(p.Ok());
  EXPECT_EQ(p.Wd(), 1100);
  EXPECT_EQ(p.Hg(), 1100);
  EXPECT_EQ(p.W(), 1000);
  EXPECT_EQ(p.H(), 1000);
  EXPECT_EQ(p.Get(0, 0), kFrame);
  EXPECT_EQ(p.GetPixel(50, 2), kWhite);
  EXPECT_EQ(p.Get(1100, 0), 0);  // outside

  std::string name = path("frame.gif");
  EXPECT_EQ(p.Save(name, 0), "");
  const Image im = decodeGif(name);
  ASSERT_TRUE(im);
  EXPECT_EQ(gdImageSX(im.get()), 1100);
  EXPECT_EQ(gdImageSY(im.get()), 1100);
  // The frame runs round the whole image, margins included.
  for (int i : {0, 500, 999, 1000, 1099}) {
    EXPECT_EQ(rgbAt(im.get(), i, 0), kFrame) << i;
    EXPECT_EQ(rgbAt(im.get(), i, 1099), kFrame) << i;
    EXPECT_EQ(rgbAt(im.get(), 0, i), kFrame) << i;
    EXPECT_EQ(rgbAt(im.get(), 1099, i), kFrame) << i;
  }
  EXPECT_EQ(rgbAt(im.get(), 999, 500), kWhite);
  EXPECT_EQ(rgbAt(im.get(), 500, 999), kWhite);
  EXPECT_EQ(plottest::countRgb(im.get(), kFrame), 4 * 1099);
}

TEST(PlotTrueColor, PointsAreClampedToTheWindowAndMapped) {
  struct {
    int x;
    int y;
    int px;
    int py;
  } cases[] = {
      {0, 5, 100, 0},
      {360, -5, 820, 1000},
      {1, 1, 102, 400},
      {180, 0, 460, 500},
      {400, 9, 820, 0},
      {-50, -9, 100, 1000},
      {INT_MAX, INT_MIN, 820, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y);
    ProbeTrueColor p;
    ASSERT_TRUE(p.Create(1000, 1000, 100, 100, kWhite));
    int x = c.x;
    int y = c.y;
    p.checkPoint(x, y);
    EXPECT_EQ(x, c.px);
    EXPECT_EQ(y, c.py);
    p.Pt(c.x, c.y, 0x0000FF);
    EXPECT_EQ(p.Get(c.px, c.py), 0x0000FF);
    p.Set(c.x, c.y, 0x00FF00);
    EXPECT_EQ(p.Get(c.px, c.py), 0x00FF00);
  }
}

TEST(PlotTrueColor, ScalesAreWholePixelsPerUnitAndEmptyRangesCountAsOne) {
  struct {
    const char* name;
    int xMin, xMax, yTop, yBottom;
    int worldX, worldY;
    int px, py;
  } cases[] = {
      {"default 1000 / 360 gives 2", 0, 360, 5, -5, 100, 0, 10 + 200, 500},
      {"empty x range", 7, 7, 5, -5, 99, 0, 10, 500},
      {"empty y range", 0, 360, 3, 3, 360, -40, 10 + 720, 0},
      {"range wider than the area gives scale 0", 0, 5000, 5, -5, 4000, 0, 10, 500},
      {"the full int range", INT_MIN, INT_MAX, INT_MAX, INT_MIN, 0, 0, 10, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeTrueColor p;
    p.Def(c.xMin, c.xMax, c.yTop, c.yBottom);
    ASSERT_TRUE(p.Create(1000, 1000, 10, 10, kWhite));
    int x = c.worldX;
    int y = c.worldY;
    p.checkPoint(x, y);
    EXPECT_EQ(x, c.px);
    EXPECT_EQ(y, c.py);
  }
}

TEST(PlotTrueColor, DefAfterCreateMovesTheWindowButKeepsTheScales) {
  ProbeTrueColor p;
  ASSERT_TRUE(p.Create(1000, 1000, 100, 100, kWhite));
  p.Def(100, 200, 0, -10);
  int x = 150;
  int y = -5;
  p.checkPoint(x, y);
  EXPECT_EQ(x, 100 + 50 * 2);
  EXPECT_EQ(y, 500);
}

TEST(PlotTrueColor, CreateFailsForSizesLibgdCannotMakeAndKeepsThePlot) {
  struct {
    int w, h, mx, my;
  } cases[] = {
      {0, 0, 0, 0},         {-100, 10, 50, 10}, {INT_MAX, 10, 100, 10}, {10, INT_MAX, 10, INT_MAX},
      {70000, 70000, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << " " << c.h << " " << c.mx << " " << c.my);
    PlotTrueColor fresh;
    EXPECT_FALSE(fresh.Create(c.w, c.h, c.mx, c.my, kWhite));
    EXPECT_FALSE(fresh.Ok());
    EXPECT_EQ(fresh.Get(0, 0), 0);
    fresh.Pt(0, 0, 0xFF0000);  // no image: nothing happens

    PlotTrueColor used;
    ASSERT_TRUE(used.Create(20, 10, 5, 5, kWhite));
    EXPECT_FALSE(used.Create(c.w, c.h, c.mx, c.my, kWhite));
    EXPECT_TRUE(used.Ok());
    EXPECT_EQ(used.Wd(), 25);
    EXPECT_EQ(used.Get(24, 14), kFrame);
  }
}

// ---- Drawing ------------------------------------------------------------------------

TEST(PlotTrueColor, LineDrawsInTheCurrentColour) {
  for (bool smooth : {false, true}) {
    SCOPED_TRACE(smooth);
    PlotTrueColor p;
    ASSERT_TRUE(p.Create(1000, 1000, 100, 100, kWhite));
    p.SetColor(0x0000FF);
    p.Line(0, 0, 360, 0, 0xFF0000, smooth);      // the colour argument is not used
    p.Line(-100, 2, -100, 9, 0xFF0000, smooth);  // clamped: column 100, rows 300 to 0
    for (int x : {101, 460, 819}) {
      const int c = p.Get(x, 500);
      EXPECT_EQ(c & 0xFFFF00, 0) << x;  // no red, no green
      EXPECT_GT(c & 0xFF, 0x80) << x;
    }
    EXPECT_EQ(p.Get(821, 500), kWhite);
    EXPECT_EQ(p.Get(99, 500), kWhite);
    EXPECT_NE(p.Get(100, 150), kWhite);
    EXPECT_EQ(p.Get(100, 301), kWhite);
    if (!smooth) {
      EXPECT_EQ(p.Get(100, 500), 0x0000FF);
      EXPECT_EQ(p.Get(820, 500), 0x0000FF);
    }
  }
}

TEST(PlotTrueColor, ClearFillsTheWholeImage) {
  PlotTrueColor p;
  ASSERT_TRUE(p.Create(100, 50, 20, 10, 0x123456));
  p.Clear(0x00FF00);
  for (auto [x, y] : {std::pair{0, 0}, {119, 59}, {110, 55}, {60, 25}}) {
    EXPECT_EQ(p.Get(x, y), 0x00FF00) << x << "," << y;
  }
  p.Clear();
  for (auto [x, y] : {std::pair{0, 0}, {119, 59}, {110, 55}}) {
    EXPECT_EQ(p.Get(x, y), 0x123456) << x << "," << y;
  }
  p.Frame(0xFF00FF);
  EXPECT_EQ(p.Get(119, 30), 0xFF00FF);
  EXPECT_EQ(p.Get(60, 59), 0xFF00FF);
}

// ---- Named colours --------------------------------------------------------------------

TEST(PlotTrueColorDeathTest, NamedIndexesAreZeroBeforeAnyPalettePlot) {
  // A fresh process: no Plot has set the library-wide indexes yet, so every
  // named colour has index 0 and white, tested first, answers.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ProbeTrueColor t;
        const bool zero = t.Color(0) == kWhite && t.Color(1) == 0 && t.Col(0xFF0000) == 0;
        std::exit(zero ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(PlotTrueColor, ColorReadsTheTableOfThePalettePlot) {
  Plot sets;  // sets the named indexes to 1 to 16
  ProbeTrueColor t;
  struct {
    int index;
    int color;
  } cases[] = {
      {-1, 0},        {0, 0},         {1, 0xFF0000}, {3, 0x0000FF}, {7, 0},
      {12, 0xFFFF00}, {14, 0xC0C0C0}, {16, kWhite},  {17, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(t.Color(c.index), c.color);
  }
  EXPECT_EQ(t.Col(0xFFFF00), 12);
  EXPECT_EQ(t.Col(0xFFC023), 7);  // black for values without a name
  EXPECT_EQ(t.Col(0x00FFFF), 8);
  EXPECT_EQ(t.Col(kWhite), 16);
}

// ---- TrueType labels --------------------------------------------------------------------

TEST(PlotTrueColor, StringPlacesTrueTypeTextByAlign) {
  // World (180, 0) is the pixel (460, 500) on the default window.
  struct {
    int align;
    int anchor;  // which edge of the text lies at column 460: -1 left, 0 centre, 1 right
  } cases[] = {{0, -1}, {1, 0}, {2, 1}, {7, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.align);
    PlotTrueColor p;
    ASSERT_TRUE(p.Create(1000, 1000, 100, 100, kWhite));
    p.String(180, 0, "HHHH", 0xFF0000, c.align, 20);
    const Box b = inkInside(p);
    ASSERT_FALSE(b.empty);
    EXPECT_LE(b.bottom, 500);  // the row is the base line
    EXPECT_GE(b.bottom, 497);
    EXPECT_GT(b.right - b.left, 40);
    const int edge = c.anchor < 0 ? b.left : c.anchor > 0 ? b.right : (b.left + b.right) / 2;
    EXPECT_NEAR(edge, 460, 3);
    bool fullColour = false;  // the stems are drawn in the colour itself
    for (int y = b.top; y <= b.bottom && !fullColour; ++y) {
      for (int x = b.left; x <= b.right && !fullColour; ++x) fullColour = p.Get(x, y) == 0xFF0000;
    }
    EXPECT_TRUE(fullColour);
  }
}

TEST(PlotTrueColor, StringProblemsDrawNothingAndSayNothing) {
  PlotTrueColor p;
  ASSERT_TRUE(p.Create(200, 100, 10, 10, kWhite));
  ::testing::internal::CaptureStderr();
  p.String(10, 0, "Hi", 0xFF0000, 0, 1000000000);  // FreeType refuses the size
  p.String(10, 0, nullptr, 0xFF0000, 0, 12);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(inkInside(p).empty);
  PlotTrueColor none;
  none.String(10, 0, "Hi", 0xFF0000, 0, 12);
}

// ---- Saving -----------------------------------------------------------------------------

TEST_F(PlotTrueColorFiles, SaveWritesGifWithExactColours) {
  PlotTrueColor p;
  ASSERT_TRUE(p.Create(40, 30, 10, 10, kWhite));
  p.SetColor(0x123456);
  p.Line(0, 5, 360, 5, 0, false);  // row 0 inside the frame
  p.Pt(180, 0, 0x0000FF);
  pelsdll::FileName name(path("chart.png"));
  EXPECT_EQ(p.Save(name, 0), "");
  EXPECT_EQ(std::string(name.c_str()), path("chart.gif"));
  EXPECT_FALSE(fs::exists(path("chart.png")));
  const Image im = decodeGif(path("chart.gif"));
  ASSERT_TRUE(im);
  EXPECT_EQ(gdImageSX(im.get()), 50);
  EXPECT_EQ(gdImageSY(im.get()), 40);
  EXPECT_EQ(rgbAt(im.get(), 0, 0), kFrame);
  EXPECT_EQ(rgbAt(im.get(), 20, 20), kWhite);
  EXPECT_EQ(rgbAt(im.get(), 10, 0), 0x123456);
  int x = 180;
  int y = 0;
  ProbeTrueColor probe;
  ASSERT_TRUE(probe.Create(40, 30, 10, 10, kWhite));
  probe.checkPoint(x, y);
  EXPECT_EQ(rgbAt(im.get(), x, y), 0x0000FF);
  EXPECT_EQ(gdImageGetTransparent(im.get()), -1);
}

TEST_F(PlotTrueColorFiles, SaveTextsForFormatsAndFailures) {
  struct {
    const char* name;
    int format;
    const char* text;  // after the file name where the text names it
    const char* file;  // the file left behind, empty or GIF; "" none
    bool gif;
  } cases[] = {
      {"a.png", 1, "Format not supported", "a.jpg", false},
      {"b.gif", 2, "Format not supported", "b.png", false},
      {"c.bmp", 5, "Format not supported", "c.bmp", false},
      {"no/such/d.png", 0, "Can't open file ", "", false},
      {"no/such/e.png", 1, "Can't open file ", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlotTrueColor p;
    ASSERT_TRUE(p.Create(10, 10, 1, 1, kWhite));
    pelsdll::FileName name(path(c.name));
    const std::string before = name.c_str();
    const std::string text = p.Save(name, c.format);
    EXPECT_EQ(std::string(name.c_str()), before);  // only a written GIF renames
    if (*c.file == '\0') {
      EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
      continue;
    }
    EXPECT_EQ(text, c.text);
    ASSERT_TRUE(fs::exists(path(c.file)));
    EXPECT_EQ(fs::file_size(path(c.file)), 0u);
  }
  PlotTrueColor p;
  ASSERT_TRUE(p.Create(10, 10, 1, 1, kWhite));
  pelsdll::FileName missing(path("no/such/d.png"));
  EXPECT_EQ(p.Save(missing, 0), "Can't open file " + path("no/such/d.gif"));
#if defined(_WIN32)
  GTEST_SKIP() << "Windows has no /dev/full to stand for a full disc";
#endif
  fs::create_symlink("/dev/full", path("full.gif"));
  pelsdll::FileName full(path("full.gif"));
  EXPECT_EQ(p.Save(full, 0), "Can't write File " + path("full.gif"));
}

TEST_F(PlotTrueColorFiles, UnsupportedFormatKeepsAnExistingFile) {
  { std::ofstream(path("photo.jpg"), std::ios::binary) << "JPEG bytes"; }
  PlotTrueColor p;
  ASSERT_TRUE(p.Create(10, 10, 1, 1, kWhite));
  pelsdll::FileName name(path("photo.gif"));
  EXPECT_EQ(p.Save(name, 1), "Format not supported");
  const std::vector<char> bytes = plottest::readFile(path("photo.jpg"));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "JPEG bytes");
}

TEST_F(PlotTrueColorFiles, SaveWithoutImageTouchesNothing) {
  PlotTrueColor p;
  pelsdll::FileName name(path("x.png"));
  EXPECT_EQ(p.Save(name, 0), "");
  EXPECT_EQ(std::string(name.c_str()), path("x.png"));
  std::string narrow = path("y.png");
  EXPECT_EQ(p.Save(narrow, 0), "");
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(PlotTrueColorFiles, NarrowAndWideNamesTakeTheSavedName) {
  PlotTrueColor p;
  ASSERT_TRUE(p.Create(10, 10, 1, 1, 0x00FF00));

  std::string narrow = path("n.png");
  EXPECT_EQ(p.Save(narrow, 0), "");
  EXPECT_EQ(narrow, path("n.gif"));
  std::string unsupported = path("u.png");
  EXPECT_EQ(p.Save(unsupported, 1), "Format not supported");
  EXPECT_EQ(unsupported, path("u.png"));
  EXPECT_TRUE(fs::exists(path("u.jpg")));

  // The wide form always writes GIF.
  const std::string wideBase = path("w.png");
  std::wstring wide(wideBase.begin(), wideBase.end());
  EXPECT_EQ(p.Save(wide, 1), "");
  const std::string gif = path("w.gif");
  EXPECT_EQ(wide, std::wstring(gif.begin(), gif.end()));
  const Image im = decodeGif(gif);
  ASSERT_TRUE(im);
  EXPECT_EQ(rgbAt(im.get(), 5, 5), 0x00FF00);
}

TEST_F(PlotTrueColorFiles, SaveTakesAFolderTheCodePageCannotSpell) {
  PELTOOLS_USE_LOCALE("C");
  const fs::path folder = dir_ / fs::path(u8"M\u00fchle");
  ASSERT_TRUE(fs::create_directory(folder));
  PlotTrueColor p;
  ASSERT_TRUE(p.Create(10, 10, 1, 1, 0x00FF00));
  pelsdll::FileName name;
  name.Set(path("") + "M\xc3\xbchle/chart.png");
  EXPECT_EQ(p.Save(name, 0), "");
  EXPECT_EQ(name.WString(), pelsdll::FileName().Set(path("") + "M\xc3\xbchle/chart.gif").WString());
  EXPECT_GT(fs::file_size(folder / "chart.gif"), 6u);
}

TEST_F(PlotTrueColorFiles, SaveReplacesOnlyTheExtensionOfTheFileName) {
  fs::create_directory(dir_ / "v1.2");
  PlotTrueColor p;
  ASSERT_TRUE(p.Create(10, 10, 1, 1, 0x00FF00));
  struct {
    const char* name;
    int format;
    const char* written;
  } cases[] = {
      {"v1.2/chart", 0, "v1.2/chart.gif"},   {"v1.2/chart.png", 0, "v1.2/chart.gif"},
      {"v1.2/chart", 1, "v1.2/chart.jpg"},   {"v1.2/chart", 2, "v1.2/chart.png"},
      {"v1.2/.chart", 0, "v1.2/.chart.gif"}, {"v1.2/chart", 7, "v1.2/chart"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string narrow = path(c.name);
    p.Save(narrow, c.format);
    EXPECT_EQ(narrow, c.format == 0 ? path(c.written) : path(c.name));
    EXPECT_TRUE(fs::exists(path(c.written)));
    pelsdll::FileName name(path(c.name));
    p.Save(name, c.format);
    if (c.format == 0) {
      EXPECT_EQ(std::string(name.c_str()), path(c.written));
    }
    std::error_code ec;
    fs::remove(path(c.written), ec);
  }
  const std::string base = path("v1.2/wide");
  std::wstring wide(base.begin(), base.end());
  EXPECT_EQ(p.Save(wide, 0), "");
  EXPECT_TRUE(decodeGif(path("v1.2/wide.gif")));
  EXPECT_FALSE(fs::exists(path("v1.gif")));  // never cut at the folder's dot
}

// ---- Saving as PNG ----------------------------------------------------------------------

TEST_F(PlotTrueColorFiles, SavePngNamesTheFileForEachFormOfName) {
  fs::create_directory(dir_ / "v1.2");
  PlotTrueColor p;
  p.Def(0, 10, 5, -5);  // one pixel a world unit
  ASSERT_TRUE(p.Create(10, 10, 1, 1, 0x00FF00));
  p.SetColor(0x123456);
  p.Line(0, 0, 10, 0, 0, false);  // row 5
  struct {
    const char* name;
    const char* written;
  } cases[] = {
      {"chart.gif", "chart.png"},         {"chart", "chart.png"},
      {"chart.PNG", "chart.png"},         {"a.b.c", "a.b.png"},
      {"v1.2/chart", "v1.2/chart.png"},   {"v1.2\\c.gif", "v1.2/c.png"},
      {"v1.2/.chart", "v1.2/.chart.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto check = [&] {
      const Image im = plottest::decodePng(path(c.written));
      ASSERT_TRUE(im);
      EXPECT_TRUE(gdImageTrueColor(im.get()));
      EXPECT_EQ(gdImageSX(im.get()), 11);
      EXPECT_EQ(rgbAt(im.get(), 0, 0), kFrame);
      EXPECT_EQ(rgbAt(im.get(), 5, 3), 0x00FF00);
      EXPECT_EQ(rgbAt(im.get(), 5, 5), 0x123456);
      EXPECT_TRUE(fs::remove(path(c.written)));
    };
    pelsdll::FileName file(path(c.name));
    EXPECT_EQ(p.SavePng(file), "");
    EXPECT_EQ(std::string(file.c_str()), path(c.written));
    check();
    std::string narrow = path(c.name);
    EXPECT_EQ(p.SavePng(narrow), "");
    EXPECT_EQ(narrow, path(c.written));
    check();
    const std::string base = path(c.name);
    std::wstring wide(base.begin(), base.end());
    EXPECT_EQ(p.SavePng(wide), "");
    const std::string written = path(c.written);
    EXPECT_EQ(wide, std::wstring(written.begin(), written.end()));
    check();
  }
  EXPECT_FALSE(fs::exists(path("v1.png")));  // never cut at the folder's dot
}

TEST_F(PlotTrueColorFiles, SavePngTextsAndFailuresAreThoseOfSave) {
  PlotTrueColor none;
  pelsdll::FileName noImage(path("x.gif"));
  EXPECT_EQ(none.SavePng(noImage), "");
  EXPECT_EQ(std::string(noImage.c_str()), path("x.gif"));
  std::string noImageNarrow = path("y.gif");
  EXPECT_EQ(none.SavePng(noImageNarrow), "");
  EXPECT_EQ(noImageNarrow, path("y.gif"));
  EXPECT_TRUE(fs::is_empty(dir_));

  PlotTrueColor p;
  ASSERT_TRUE(p.Create(10, 10, 1, 1, kWhite));
  // A name that cannot be opened is reported under its ".png" name and stays
  // as it was; the narrow form still takes the (unchanged) name back.
  pelsdll::FileName missing(path("no/such/d.gif"));
  EXPECT_EQ(p.SavePng(missing), "Can't open file " + path("no/such/d.png"));
  EXPECT_EQ(std::string(missing.c_str()), path("no/such/d.gif"));
  std::string missingNarrow = path("no/such/e");
  EXPECT_EQ(p.SavePng(missingNarrow), "Can't open file " + path("no/such/e.png"));
  EXPECT_EQ(missingNarrow, path("no/such/e"));

  // An existing picture is replaced, as Save replaces one.
  { std::ofstream(path("old.png"), std::ios::binary) << "old bytes"; }
  std::string old = path("old.png");
  EXPECT_EQ(p.SavePng(old), "");
  EXPECT_TRUE(plottest::decodePng(old));
#if defined(_WIN32)
  GTEST_SKIP() << "Windows has no /dev/full to stand for a full disc";
#endif
  fs::create_symlink("/dev/full", path("full.png"));
  pelsdll::FileName full(path("full"));
  EXPECT_EQ(p.SavePng(full), "Can't write File " + path("full.png"));
  EXPECT_EQ(std::string(full.c_str()), path("full.png"));
}

TEST_F(PlotTrueColorFiles, TransparentRedAndManyColoursSurviveTheGif) {
  ProbeTrueColor p;
  ASSERT_TRUE(p.Create_(20, 10, kWhite, true));
  p.Line_(0, 5, 19, 5, 0xFF0000, false);
  pelsdll::FileName name(path("t.gif"));
  EXPECT_EQ(p.Save(name, 0), "");
  Image im = decodeGif(path("t.gif"));
  ASSERT_TRUE(im);
  EXPECT_EQ(gdImageSX(im.get()), 20);
  const int transparent = gdImageGetTransparent(im.get());
  ASSERT_GE(transparent, 0);
  EXPECT_EQ(plottest::paletteRgb(im.get(), transparent), 0xFF0000);
  EXPECT_EQ(gdImageGetPixel(im.get(), 3, 5), transparent);
  EXPECT_EQ(rgbAt(im.get(), 3, 4), kWhite);

  // More colours than a palette holds: libgd reduces them, but the flat
  // colours (background, frame, a line, the transparent red) stay exact.
  ProbeTrueColor many;
  ASSERT_TRUE(many.Create_(300, 40, kWhite, true));
  const auto colourOf = [](int x) { return ((x % 256) << 16) | ((x / 2) << 8) | 77; };
  for (int x = 0; x < 300; ++x) many.Line_(x, 0, x, 3, static_cast<unsigned>(colourOf(x)), false);
  for (int y = 20; y < 30; ++y) many.Line_(0, y, 299, y, kFrame, false);
  many.Line_(0, 35, 299, 35, 0xFF0000, false);
  pelsdll::FileName manyName(path("many.gif"));
  EXPECT_EQ(many.Save(manyName, 0), "");
  im = decodeGif(path("many.gif"));
  ASSERT_TRUE(im);
  EXPECT_EQ(gdImageSX(im.get()), 300);
  EXPECT_EQ(rgbAt(im.get(), 150, 10), kWhite);
  EXPECT_EQ(rgbAt(im.get(), 150, 25), kFrame);
  EXPECT_EQ(gdImageGetPixel(im.get(), 150, 35), gdImageGetTransparent(im.get()));
  EXPECT_EQ(rgbAt(im.get(), 150, 35), 0xFF0000);
  const int last = rgbAt(im.get(), 299, 2);
  EXPECT_NEAR((last >> 16) & 0xFF, (colourOf(299) >> 16) & 0xFF, 24);
  EXPECT_NEAR((last >> 8) & 0xFF, (colourOf(299) >> 8) & 0xFF, 24);
}

// ---- Copies ------------------------------------------------------------------------------

TEST(PlotTrueColor, CopiesHoldTheirOwnImage) {
  PlotTrueColor original;
  ASSERT_TRUE(original.Create(20, 10, 5, 5, kWhite));
  {
    PlotTrueColor copy(original);
    EXPECT_TRUE(copy.Ok());
    copy.Clear(0x0000FF);
    PlotTrueColor assigned;
    assigned = copy;
    assigned = assigned;
    EXPECT_EQ(assigned.Get(3, 3), 0x0000FF);
    assigned.Clear(0x00FF00);
    EXPECT_EQ(copy.Get(3, 3), 0x0000FF);
    PlotTrueColor moved(std::move(assigned));
    EXPECT_TRUE(moved.Ok());
    EXPECT_FALSE(assigned.Ok());  // NOLINT: moved from
    EXPECT_EQ(moved.Get(3, 3), 0x00FF00);
  }
  EXPECT_EQ(original.Get(3, 3), kWhite);
  EXPECT_TRUE(original.Ok());
}

}  // namespace
