// peltool dxf: point and polyline text to a DXF file.
#include <peltools/Convert.h>
#include <peltools/Dxf.h>
#include <peltools/Units.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Args.h"
#include "Commands.h"
#include "DxfInput.h"
#include "Output.h"

namespace peltool {
namespace {

// Turns point text into a DXF drawing. The options are checked first, then the whole input is
// parsed into a DxfDrawing, and writeDrawing passes that layer by layer to the library's writer,
// with names and labels escaped to ASCII. The result goes to a temporary file, which is read back
// and takes the target's place only when it is complete. Bad input therefore stops the run before
// any output is begun.
const char* const kHelp =
    "usage: peltool dxf IN OUT.dxf [--decimals N] [--label-height H]\n"
    "\n"
    "Reads points from IN (one 'x y z [label]' a line; a blank line ends a polyline;\n"
    "'layer NAME COLOUR' starts a layer, colour 1 to 255; '#' starts a comment) and\n"
    "writes them to OUT.dxf (AutoCAD R12 DXF). A group of two or more points is a\n"
    "polyline, a single point is a point. Points before any layer line go to the\n"
    "layer \"0\" (colour 7). A labelled point is also written as a POINT and a TEXT\n"
    "entity of its layer. Labels and layer names may hold any UTF-8 text: characters\n"
    "outside ASCII are written as the \\U+XXXX escapes that DXF readers decode.\n"
    "IN or OUT.dxf may be '-' for standard input or output; OUT may be given as\n"
    "-o/--output OUT instead.\n"
    "\n"
    "options:\n"
    "  --decimals N        decimals of polyline vertices (default 4)\n"
    "  --label-height H    height of the label texts in drawing units (default: a\n"
    "                      hundredth of the drawing's width or height, the larger)\n";

// Decodes one UTF-8 sequence at text[i]; -1 when it is not one.
long utf8At(const std::string& text, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  // The lead byte tells how many bytes follow: 0xC3 has one, 0xE2 two, 0xF0 three. A stray
  // continuation byte such as 0x80, or 0xC0 and 0xC1, which could start only overlong forms, gives
  // -1.
  int extra = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : -1;
  if (c < 0x80) extra = 0;
  // A sequence cut short by the end of the text is refused here, before a byte past the end is
  // read.
  if (extra < 0 || i + static_cast<size_t>(extra) >= text.size()) return -1;
  // The mask keeps the lead byte's payload: 5, 4 or 3 bits for one, two or three bytes to follow.
  // E2 82 AC starts as 2, becomes 0x82 and ends as 0x20AC, the euro sign.
  long code = extra == 0 ? c : c & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    const unsigned char d = byte(i + static_cast<size_t>(k));
    if ((d & 0xC0) != 0x80) return -1;
    code = (code << 6) | (d & 0x3F);
  }
  // Leaves i on the last byte of the sequence, not after it, because the loop in dxfText adds the
  // final step.
  i += static_cast<size_t>(extra);
  return code;
}

// R12 files have no encoding of their own: text beyond ASCII travels as
// \U+XXXX escapes, which DXF readers turn back into the characters.
std::string dxfText(const std::string& utf8, const std::string& where) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const long code = utf8At(utf8, i);
    if (code < 0) throw Failure{where + "'" + utf8 + "' is not UTF-8 text"};
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code <= 0xFFFF) {
      char esc[16];
      std::snprintf(esc, sizeof esc, "\\U+%04lX", code);
      out += esc;
    } else {
      // Readers decode four hex digits: a character beyond them as its pair of surrogates.
      const long v = code - 0x10000;
      char esc[32];
      // U+1F600 gives v = 0xF600, whose upper bits make D83D and lower ten bits DE00, so the text
      // gets \U+D83D\U+DE00.
      std::snprintf(esc, sizeof esc, "\\U+%04lX\\U+%04lX", 0xD800 + (v >> 10),
                    0xDC00 + (v & 0x3FF));
      out += esc;
    }
  }
  return out;
}

// Writes to path, the temporary file, while source and target serve only the messages. The file is
// not complete until this function has returned, so the caller checks it afterwards.
void writeDrawing(const DxfDrawing& drawing, const std::string& path, double labelHeight,
                  const std::string& source, const std::string& target) {
  bool ok = false;
  std::wstring widePath;
  pelsdll::PelConvert::UTF8_to_UTF16(path, widePath);  // file names are UTF-8 here
  peltools::DxfFileWriter writer(widePath, ok);
  if (!ok) throw Failure{"cannot write " + target + ": " + std::strerror(errno)};
  for (const DxfLayer& layer : drawing.layers) {
    // The escaped name is used for the layer and for its entities alike; the raw name would not
    // match the layer.
    const std::string name = dxfText(layer.name, source + ": layer ");
    writer.addLayer(name.c_str(), layer.colour);
    for (const auto& group : layer.groups) {
      if (group.size() > 1) writer.addPolygonalLineToLayer(group, name.c_str());
      for (const peltools::PelVec3d& p : group) {
        // An unlabelled vertex is already in the polyline. Three points with one label give a
        // polyline and one labelled point, just as endGroup counts them.
        if (group.size() > 1 && p.label.empty()) continue;
        if (p.label.empty()) {
          writer.addPointToLayer(p, name.c_str());
          continue;
        }
        peltools::PelVec3d labelled = p;
        labelled.label = dxfText(p.label, source + ": label ");
        writer.addLabelledPointToLayer(labelled, name.c_str(), labelHeight);
      }
    }
  }
}  // the writer writes the whole file when it goes

// A drawing 40 wide and 25 high gets labels of 0.4. Without points the box is still inside out,
// and a single point has no extent; both give 1, as does an extent too large for a double.
double defaultLabelHeight(const DxfDrawing& d) {
  if (!(d.low[0] <= d.high[0])) return 1;
  const double extent = std::max(d.high[0] - d.low[0], d.high[1] - d.low[1]);
  return extent > 0 && std::isfinite(extent) ? extent / 100 : 1;
}

}  // namespace

int dxfCommand(const std::vector<std::string>& argv) {
  const Args args(argv, {"--decimals", "--label-height", "--output"}, {});
  if (args.has("--help")) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  const auto& pos = args.positional();
  const auto output = args.value("--output");
  // With --output the target is no longer a positional word, so IN must stand alone.
  if (pos.size() != (output ? 1u : 2u)) {
    throw Failure{"expected IN and OUT.dxf (see --help)", kUsage};
  }
  const std::string& in = pos[0];
  const std::string out = output ? *output : pos[1];

  if (auto d = args.value("--decimals")) {
    const auto decimals = wholeNumber(*d, 0, 12);
    if (!decimals)
      throw Failure{"--decimals wants a number from 0 to 12, not '" + *d + "'", kUsage};
    // The setting goes into the library's shared metre unit, so it must be made before
    // writeDrawing runs.
    units.getMeterUnit().setPrecision(static_cast<int>(*decimals));
  }
  std::optional<double> labelHeight;
  if (auto h = args.value("--label-height")) {
    char* end = nullptr;
    const double v = std::strtod(h->c_str(), &end);
    // strtod stops at the first character it cannot use, so "2m" is caught by the test of *end. It
    // also accepts "inf" and "nan", which isfinite turns away.
    if (end == h->c_str() || *end != '\0' || !std::isfinite(v) || v <= 0) {
      throw Failure{"--label-height wants a positive number, not '" + *h + "'", kUsage};
    }
    labelHeight = v;
  }
  // Comes before any output is begun, as writing over IN would destroy the input.
  refuseSameFile(in, out);

  const DxfDrawing drawing = parseDxfInput(readWholeFile(in), in == "-" ? "standard input" : in);
  PendingFile file(out);
  writeDrawing(drawing, file.temp(), labelHeight.value_or(defaultLabelHeight(drawing)), in, out);
  // The writer does not report write errors; a complete file ends with EOF.
  const std::string written = readWholeFile(file.temp());
  // Has to pass before commit(), so that a cut-off drawing does not replace an existing target.
  if (!endsWithDxfEof(written)) {
    throw Failure{"cannot write " + out + " (is the disc full?)"};
  }
  file.commit();
  // On standard output this line would end up inside the drawing.
  if (!file.toStandardOutput()) {
    std::printf("wrote %s (layers %zu, points %zu, polylines %zu, labels %zu)\n", out.c_str(),
                drawing.layers.size(), drawing.points, drawing.polylines, drawing.labels);
  }
  return 0;
}

}  // namespace peltool
