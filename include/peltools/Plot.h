// Raster plots drawn with libgd and saved as GIF or PNG images:
//  - Plot: a palette image drawn in pixel coordinates (or in graph
//    coordinates with the y axis up), colours mapped onto sixteen named
//    palette entries or a 64-colour cube;
//  - PlotTrueColor: a true-colour image with margins onto which an integer
//    world window is mapped;
//  - APlot: a palette image onto which a floating-point world window is
//    mapped, with polylines, marks, grid lines and labels.
//
// Colours are 0xRRGGBB integers. The palette plots know sixteen named colours,
// held at palette indices 1 to 16 through one library-wide table of indices
// that every Plot constructor and every Plot::Create writes and PlotTrueColor
// reads. Palette index, name and the colour Create puts there:
//
//    1 red        0xFF0000     9 dark cyan     0x008080
//    2 dark red   0x800000    10 magenta       0xFF00FF
//    3 blue       0x0000FF    11 dark magenta  0x800080
//    4 dark blue  0x000080    12 yellow        0xFFFF00
//    5 green      0x00FF00    13 dark yellow   0x808000
//    6 dark green 0x008000    14 light grey    0xC0C0C0
//    7 black      0x000000    15 grey          0x808080
//    8 cyan       0x00FFFF    16 white         0xFFFFFF
//
// A colour argument picks a named colour by its exact value; every value
// that is no key of the look-up gives black. The key of yellow differs:
//  - Plot::Col, so Plot's Clear, Frame, Rec, Pt, Line, DLine and String and
//    all drawing of APlot: 0xFFC023 is yellow, 0xFFFF00 black;
//    Plot::Idx2Col, Color and Get answer 0xFFC023 for yellow;
//  - Plot::Set and PlotTrueColor's Col, Idx2Col and Color: 0xFFFF00 (Set
//    knows no cyan, magenta or their dark forms: black);
//  - Plot::GLine knows only black, blue, green, grey, light grey, red and
//    white: yellow gives black.
// PlotTrueColor draws with the value itself, so its frame (0xFFC023) is an
// orange yellow there, while the frames of APlot show the palette's yellow.
//
// TrueType text uses the font "times.ttf" in the folder of the host
// executable (getStartPath()). Texts are code-page text unless the plot was
// told with SetUTF8Texts that they are UTF-8: code-page TrueType text is
// converted to UTF-8 for FreeType, except under a UTF-8 or the plain C
// locale, where the bytes are taken as UTF-8 as they stand. The built-in
// fonts draw one glyph per byte.
//
// Nothing here locks: the named-colour table is shared by all plots, so
// create and draw plots from one thread at a time. Copies of a plot hold
// their own copy of the image.
#pragma once

#include <peltools/Export.h>
#include <peltools/FileName.h>

#include <string>

struct gdImageStruct;

namespace peltools {

/// Owns one libgd image, or none: destroys it with itself, copies it with
/// gdImageClone (the copy has none when libgd cannot copy it, or when there
/// is none to copy) and leaves none behind when moved from. It stands where
/// the plots keep their image pointer and converts to it (null when none),
/// so libgd's calls take it as they stand.
class PELTOOLS_API GdImage {
 public:
  GdImage() = default;
  /// Takes ownership of image (null: none).
  explicit GdImage(gdImageStruct* image) noexcept : image_(image) {}
  GdImage(const GdImage& other);
  GdImage& operator=(const GdImage& other);
  GdImage(GdImage&& other) noexcept;
  GdImage& operator=(GdImage&& other) noexcept;
  ~GdImage();

  operator gdImageStruct*() const noexcept { return image_; }
  /// For libgd's macros (gdImageSX and the like) that reach into the image.
  gdImageStruct* operator->() const noexcept { return image_; }
  /// Destroys the image held and takes ownership of image (null: none).
  void reset(gdImageStruct* image = nullptr) noexcept;

 private:
  gdImageStruct* image_ = nullptr;
};

}  // namespace peltools

/// A palette image with pixel drawing, a graph origin and GIF or PNG output.
/// Every drawing member does nothing while there is no image.
class PELTOOLS_API Plot {
 public:
  /// No image; sets the named-colour table to the indices 1 to 16.
  Plot();
  /// The copy holds its own copy of the image (none when libgd cannot copy it).
  Plot(const Plot& other);
  Plot& operator=(const Plot& other);
  /// Moves the image; the source is left without one.
  Plot(Plot&& other) noexcept;
  Plot& operator=(Plot&& other) noexcept;
  virtual ~Plot();

  /// Makes a w x h palette image: index 0 is the background (0xRRGGBB; the
  /// transparent colour when transparent is true), 1 to 16 the named colours
  /// and, when colours is 64, the 4x4x4 cube (components 0, 85, 170, 255; red
  /// outermost) from index 17. Stores the named indices in the library-wide
  /// table. False when libgd cannot make the image (w or h not above 0, or
  /// too large) or a colour; a failed Create leaves the plot as it was.
  ///   Create(100, 50, 0xFFFFFF, false, 16) => true, 17 palette entries.
  bool Create(int w, int h, int background, bool transparent, int colours);
  /// Makes a w x h palette image of 256 greys, index i being (i, i, i).
  /// False when libgd cannot make it (the plot stays as it was).
  bool CreateGrayImage(int w, int h);
  /// Destroys the image.
  void Destroy();

  /// Fills (0, 0)-(width, height) with Col(rgb).
  void Clear(int rgb);
  /// The outline of the whole image in Col(rgb).
  void Frame(int rgb);
  /// A filled rectangle in Col(rgb).
  void Rec(int x1, int y1, int x2, int y2, int rgb);
  /// A line in Col(rgb); smooth draws through libgd's anti-aliased colour.
  void Line(int x1, int y1, int x2, int y2, int rgb, bool smooth);
  /// A dashed line in Col(rgb).
  void DLine(int x1, int y1, int x2, int y2, int rgb, bool smooth);
  /// One pixel in Col(rgb); pixels outside the image are ignored.
  void Pt(int x, int y, int rgb);
  /// One pixel inside the image, with its own colour map: 0xFF0000, 0x800000,
  /// 0x0000FF, 0x000080, 0x00FF00, 0x008000, 0xFFFF00 (yellow), 0x808000,
  /// 0xC0C0C0, 0x808080 and 0xFFFFFF give their named colour, every other
  /// value black.   Set(x, y, 0xFFFF00) => yellow;  Set(x, y, 0x00FFFF) => black.
  void Set(int x, int y, int rgb);
  /// Sets a pixel inside the image to the palette index grey (for grey
  /// images); an index the image's palette does not have is ignored.
  void SetGray(int x, int y, int grey);
  /// The named colour of the pixel's palette index (Idx2Col); 0 without an
  /// image, outside it, or for an index that is no named colour (such as the
  /// background at index 0).
  int Get(int x, int y);

  /// Sets the graph origin: x from the left edge, y from the bottom edge.
  void Graph(int x, int y);
  /// Set() at graph coordinates: pixel (x + origin x, height - origin y - y).
  void GSet(int x, int y, int rgb);
  /// A line between two points in graph coordinates, drawn only when both
  /// ends lie inside the image. Colours: 0x0000FF, 0x00FF00, 0x808080,
  /// 0xC0C0C0, 0xFF0000 and 0xFFFFFF give their named colour, all else black.
  void GLine(int x1, int y1, int x2, int y2, int rgb);
  /// Light-grey lines through the middle: horizontal at height / 2, vertical
  /// at width / 2. The arguments are not used.
  void Grid(int, int);
  /// n light-grey lines from the graph origin upward, the rows
  /// trunc(g - k * g / n) for g = height - origin y, from the origin row while
  /// the next offset stays below g; never more lines than pixel rows, and one
  /// line only when n is not above 0. The first argument is not used.
  ///   height 100, origin y 0, n 4 => rows 100, 75, 50, 25.
  void GGrid(int, int n);
  /// Sets the origin to (ox, oy) and draws the light-grey axes through it
  /// (horizontal at height - oy, vertical at ox); yLabel goes to (0, 0) and
  /// xLabel ends at the right edge just below the horizontal axis, both in
  /// the large built-in font in black. Null labels are skipped; the four
  /// numbers are not used.
  void GGrid(int ox, int oy, const char* yLabel, const char* xLabel, double, double, double,
             double);

  /// Writes text in Col(rgb). size 1 to 4 picks libgd's tiny, small, large or
  /// giant font; 5 means TrueType at 18 points, above 5 TrueType at size
  /// points (TrueType text is black and never rotated). align 0 starts at x,
  /// align 1 centres on x (TrueType by the giant font's character width),
  /// any other align ends at x in the large font whatever the size. up turns
  /// built-in fonts upward. Null text draws nothing, nor does a size below 1
  /// with align 0 or 1.
  ///   (10, 5, "ab", c, 2, false, 1) => large font starting at x = 10 - 2 * 8.
  void String(int x, int y, const char* text, int rgb, int align, bool up, int size);
  /// TrueType text of at most 22 characters in black from column x with its
  /// base line at row y + points, font getStartPath() + "times.ttf". 0 when
  /// drawn (also for a null text); 1 when there is no image or libgd reports
  /// an error, whose text then goes to standard error.
  int gdImageStringTTFGiant(int x, int y, unsigned char* text, int points);

  /// Saves the image as GIF. name is code-page text; unless keepName is
  /// non-zero or name ends with ".gif" (any case) the extension of its file
  /// name becomes ".gif" (a dot in a folder name or at the start of the file
  /// name is no extension). name itself is not changed. False without an
  /// image, when the file cannot be written or libgd gives no data.
  ///   ("chart.png", 0) => chart.gif;  ("chart.png", 1) => chart.png (GIF data);
  ///   ("/data/v1.2/chart", 0) => /data/v1.2/chart.gif.
  bool Save(std::string& name, int keepName);
  /// As above with a path value, so that a host can name a folder the code
  /// page cannot spell: FileName().Set(utf8Text) takes UTF-8, a wide text
  /// converts as it stands.
  ///   (FileName().Set("/data/M\xc3\xbchle/chart"), 0) => /data/Mühle/chart.gif.
  bool Save(const pelsdll::FileName& name, int keepName);

  /// Saves the image as PNG, by the rules of Save with ".png" in place of
  /// ".gif". The PNG keeps every pixel: a palette of the allocated colours,
  /// the transparent entry (Create's background when asked) transparent.
  ///   ("chart.gif", 0) => chart.png;  ("chart.gif", 1) => chart.gif (PNG data);
  ///   ("/data/v1.2/chart", 0) => /data/v1.2/chart.png.
  bool SavePng(std::string& name, int keepName);
  /// As above with a path value (FileName().Set(utf8Text) for UTF-8).
  ///   (FileName().Set("/data/M\xc3\xbchle/chart"), 0) => /data/Mühle/chart.png.
  bool SavePng(const pelsdll::FileName& name, int keepName);

  /// Texts of String, GGrid and gdImageStringTTFGiant are UTF-8 from now on
  /// (on) or code-page text (off, the default). TrueType text then reaches
  /// FreeType unchanged whatever the locale; the built-in fonts still draw
  /// one glyph per byte.
  void SetUTF8Texts(bool on) { utf8Texts_ = on; }
  bool UTF8Texts() const { return utf8Texts_; }

  /// width - origin x, height - origin y.
  int W() const { return width_ - originX_; }
  int H() const { return height_ - originY_; }
  /// The image size given to Create.
  int Wd() const { return width_; }
  int Hg() const { return height_; }

  /// The named colour value of palette index i for 0 <= i <= 15, else 0.
  ///   Color(16) => 0 (although white has index 16).
  int Color(int i);
  /// 16.
  int Colors() { return 16; }

 protected:
  /// Palette index for a colour: in 64-colour mode libgd's closest colour by
  /// hue, whiteness and blackness; otherwise the named colour of that exact
  /// value (0xFFC023 is yellow here, not 0xFFFF00), black for all others.
  int Col(int rgb);
  /// The named colour value of a palette index (yellow answers 0xFFC023);
  /// 0 for an index that is no named colour.
  int Idx2Col(int index);

  int width_ = 0;
  int height_ = 0;
  int originX_ = 0;
  int originY_ = 0;    // counted from the bottom edge
  int colorMode_ = 0;  // 64 selects the colour cube
  peltools::GdImage image_;
  std::string fontPath_;
  bool utf8Texts_ = false;

 private:
  friend class APlot;
  void drawBuiltin(int x, int y, const char* text, int colour, int size, bool up);
};

/// A true-colour diagram: a plot area of w x h pixels with a left margin mx
/// and a bottom margin my, onto which the integer world window x min..x max,
/// y top..y bottom is mapped (by default 0..360 across and 5..-5 down).
/// World points are clamped to the window and mapped to the pixel
/// (trunc((x - x min) * x scale + mx), trunc((y top - y) * y scale)), with
/// whole-number scales. Colours go to libgd unchanged (0xRRGGBB).
/// Every drawing member does nothing while there is no image.
class PELTOOLS_API PlotTrueColor {
 public:
  /// Plot area 1000 x 1000, margins 100, window 0..360 by 5..-5; no image.
  PlotTrueColor();
  /// The copy holds its own copy of the image.
  PlotTrueColor(const PlotTrueColor& other);
  PlotTrueColor& operator=(const PlotTrueColor& other);
  PlotTrueColor(PlotTrueColor&& other) noexcept;
  PlotTrueColor& operator=(PlotTrueColor&& other) noexcept;
  virtual ~PlotTrueColor();

  /// Stores the world window. The scales follow only at Create.
  void Def(int xMin, int xMax, int yTop, int yBottom);
  /// Makes the (w + mx) x (h + my) image filled with background and framed in
  /// 0xFFC023; the scales become w / |x max - x min| and h / |y top - y bottom|
  /// in whole pixels (an empty range counts as one world unit). False when
  /// the image cannot be made; the plot then stays as it was.
  ///   Default window, Create(1000, 1000, 100, 100, bg) => 1100 x 1100,
  ///   scales 2 and 100; (0, 5) => pixel (100, 0); (360, -5) => (820, 1000).
  bool Create(int w, int h, int mx, int my, int background);
  bool Ok() { return ok_ && image_ != nullptr; }
  /// The colour of Line.
  void SetColor(unsigned rgb) { colour_ = rgb; }

  /// Fills the whole image with rgb.
  void Clear(int rgb);
  /// Fills the whole image with the background colour given to Create.
  void Clear();
  /// The outline of the whole image in rgb.
  void Frame(unsigned rgb);
  /// A line between two world points in the colour of SetColor; the colour
  /// argument is not used.
  void Line(int x1, int y1, int x2, int y2, int colour, bool smooth);
  /// One pixel at a world point (clamped to the window).
  ///   Pt(400, 9, c) sets the same pixel as Pt(360, 5, c).
  void Pt(int x, int y, unsigned rgb);
  void Set(int x, int y, unsigned rgb);
  /// The pixel value at pixel coordinates (no mapping); 0 without an image
  /// or outside it.
  int Get(int x, int y);
  int GetPixel(int x, int y);
  /// TrueType text at a world point (the base line's row), at size points:
  /// align 0 starts there, 1 centres on it, 2 ends there; other values start
  /// there like 0. Font problems draw nothing and report nothing.
  void String(int x, int y, const char* text, unsigned rgb, int align, int size);
  /// Idx2Col(index) for index >= 0, else 0.
  int Color(int index);

  /// Saves as GIF. format 0 replaces the extension of the file name by
  /// ".gif" (as Plot::Save: never at a dot in a folder name) and writes the
  /// file. Any other format writes nothing and answers "Format not
  /// supported": 1 with the extension ".jpg", 2 with ".png", others with
  /// the name's own; that file is made empty when missing, and an existing
  /// one keeps its content. The result is "" on success (and without an
  /// image, when nothing is touched), else "Can't open file <name>",
  /// "Can't get ImagePtr internal error" or "Can't write File <name>" (also
  /// when the file cannot be completed at close). name takes the written
  /// name once the file was opened for format 0.
  ///   ("chart.png", 0) => "" and chart.gif;  ("chart.png", 1) => "Format not
  ///   supported", chart.jpg, name unchanged.
  std::string Save(pelsdll::FileName& name, int format);
  /// As above with code-page text; name takes the saved name as code-page
  /// text whether the save succeeded or not.
  std::string Save(std::string& name, int format);
  /// As above, always as GIF (format is not used); name takes the wide path.
  std::string Save(std::wstring& name, int format);
  /// Saves as PNG, as Save does with format 0 and ".png" in place of
  /// ".gif": the same name rules, results and failure texts, and name takes
  /// the written name once the file was opened. The PNG is true colour and
  /// holds every pixel as drawn (a transparent colour stays transparent);
  /// there is no format argument, as the member is the format.
  ///   ("chart.gif") => "" and chart.png;  ("/data/v1.2/chart") =>
  ///   /data/v1.2/chart.png;  ("no/such/folder/c") => "Can't open file
  ///   no/such/folder/c.png".
  std::string SavePng(pelsdll::FileName& name);
  /// As above with code-page text; name takes the saved name as code-page
  /// text whether the save succeeded or not.
  std::string SavePng(std::string& name);
  /// As above with a wide name; name takes the wide path.
  std::string SavePng(std::wstring& name);

  /// The text of String is UTF-8 from now on (on) or code-page text (off,
  /// the default); UTF-8 text reaches FreeType unchanged whatever the locale.
  void SetUTF8Texts(bool on) { utf8Texts_ = on; }
  bool UTF8Texts() const { return utf8Texts_; }

  /// The image size (w + mx, h + my) and the plot area (w, h).
  int Wd() const { return w_ + mx_; }
  int Hg() const { return h_ + my_; }
  int W() const { return w_; }
  int H() const { return h_; }

 protected:
  /// Makes a w x h true-colour image filled with background, 0xFF0000 as
  /// transparent colour when transparent is true. Stores background only.
  bool Create_(int w, int h, unsigned background, bool transparent);
  /// A line at pixel coordinates; smooth draws anti-aliased.
  void Line_(int x1, int y1, int x2, int y2, unsigned rgb, bool smooth);
  /// Replaces a world point by its pixel (clamped and mapped).
  void checkPoint(int& x, int& y);
  /// The value of the named colour whose library-wide index is index
  /// (yellow answers 0xFFFF00); 0 when none.
  int Idx2Col(int index);
  /// The library-wide index of the named colour with value rgb (yellow is
  /// 0xFFFF00); black's index for all other values.
  int Col(int rgb);

  bool ok_ = false;
  unsigned colour_ = 0;
  std::string fontPath_;
  unsigned background_ = 0xFFFFFF;
  bool utf8Texts_ = false;
  peltools::GdImage image_;
  int w_ = 1000;
  int h_ = 1000;
  int mx_ = 100;
  int my_ = 100;
  int xMin_ = 0;
  int xMax_ = 360;
  int yTop_ = 5;
  int yBottom_ = -5;
  double xScale_ = 0;
  double yScale_ = 0;
};

/// Graphs in floating-point world coordinates over an embedded 16-colour
/// Plot: a plot area of w x h pixels with margins mx (left) and my (bottom),
/// onto which x min..x max and y max..y min are mapped (by default 0..360
/// and 5..-5). World points are clamped to the window and mapped to
/// (trunc((x - x min) * x scale + mx), trunc((y max - y) * y scale)).
/// Colours go through the palette plot's named colours (Plot::Col).
/// Every drawing member does nothing while there is no image.
class PELTOOLS_API APlot {
 public:
  APlot();
  /// The copy holds its own copy of the image.
  APlot(const APlot& other);
  APlot& operator=(const APlot& other);
  APlot(APlot&& other) noexcept;
  APlot& operator=(APlot&& other) noexcept;
  virtual ~APlot();

  /// Sets the world window; the scales follow only at Create.
  void Def(double xMin, double xMax, double yMax, double yMin);
  /// Makes the (w + mx) x (h + my) image on white (transparent when asked),
  /// framed in the yellow entry; x scale = w / |x max - x min|, y scale =
  /// h / |y max - y min| (an empty range counts as one world unit). False
  /// when the image cannot be made; the plot then stays as it was.
  ///   Default window, Create(1000, 1000, 100, 100, false): (0, 5) => (100, 0),
  ///   (360, -5) => (1100, 1000), (1, 1) => (102, 400).
  bool Create(int w, int h, int mx, int my, bool transparent);
  /// True once a Create succeeded (the plot then has its image); false for a
  /// copy whose image libgd could not copy and for a moved-from plot.
  bool Ok() { return plot_.image_ != nullptr; }
  /// The colour of line i (0 to 9; other indexes change nothing).
  void LineDef(int i, int rgb);
  /// Decimals of the x and y labels of Grid.
  void GridDef(int xDecimals, int yDecimals);
  /// Continues polyline i (0 to 9) to (x, y): from its second point on, each
  /// call draws a segment from the previous point.
  void Line(int i, double x, double y);
  /// One segment in line i's colour; polyline i is not continued.
  void Line(int i, double x1, double y1, double x2, double y2);
  /// A diagonal cross of half-size size pixels.
  void Cross(double x, double y, int rgb, int size);
  /// A point mark: size 2 a 2 x 2 block from the pixel right and down, size 3
  /// a 3 x 3 block around it, any other size the pixel alone.
  void Pt(double x, double y, int rgb, int size);
  /// Plot::String(px, py, text, rgb, align, false, size) at the mapped pixel.
  void String(double x, double y, const char* text, int rgb, int align, int size);
  /// Grid lines every dx across and dy down (steps not above 0 draw none),
  /// with labels when labels is true: "%.*f" of the value in the large font
  /// in black, x labels centred below the plot area, y labels ending at its
  /// left edge; a label that would stick out of the image is moved inside
  /// it. The line at y = 0 is grey. Then, when mx and my are both non-zero, the grey
  /// axes along the left and bottom edges of the plot area. A step too small
  /// to move on ends the lines; there are never more lines than pixel
  /// columns (rows) of the image.
  ///   Default window: Grid(90, 2.5, true, 0xFF0000) => columns for 0, 90,
  ///   180, 270, 360 and rows for 5.000, 2.500, 0.000 (grey), -2.500, -5.000.
  void Grid(double dx, double dy, bool labels, int rgb);
  /// Plot::Save(name, keepName); false before a successful Create.
  bool Save(std::string& name, int keepName);
  bool Save(const pelsdll::FileName& name, int keepName);
  /// Plot::SavePng(name, keepName); false before a successful Create.
  bool SavePng(std::string& name, int keepName);
  bool SavePng(const pelsdll::FileName& name, int keepName);
  /// Plot::SetUTF8Texts for the labels of String and Grid.
  void SetUTF8Texts(bool on) { plot_.SetUTF8Texts(on); }
  bool UTF8Texts() const { return plot_.UTF8Texts(); }

 private:
  struct Pixel {
    int x;
    int y;
  };
  Pixel map(double x, double y) const;

  Plot plot_;
  int w_ = 1000;
  int h_ = 1000;
  int mx_ = 100;
  int my_ = 100;
  double xMin_ = 0;
  double xMax_ = 360;
  double yMax_ = 5;
  double yMin_ = -5;
  int lineColour_[10] = {};
  int xDecimals_ = 0;
  int yDecimals_ = 3;
  double xScale_ = 0;
  double yScale_ = 0;
  int points_[10] = {};
  Pixel last_[10] = {};
};
