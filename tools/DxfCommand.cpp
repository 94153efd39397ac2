// peltool dxf: point and polyline text to a DXF file.
#include <peltools/Convert.h>
#include <peltools/Dxf.h>
#include <peltools/Units.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "Args.h"
#include "Commands.h"
#include "DxfInput.h"
#include "Output.h"

namespace peltool {
namespace {

const char* const kHelp =
    "usage: peltool dxf IN OUT.dxf [--decimals N]\n"
    "\n"
    "Reads points from IN (one 'x y z [label]' a line; a blank line ends a polyline;\n"
    "'layer NAME COLOUR' starts a layer, colour 1 to 255; '#' starts a comment) and\n"
    "writes them to OUT.dxf. A group of two or more points is a polyline, a single\n"
    "point is a point. Points before any layer line go to the layer \"0\" (colour 7).\n"
    "Labelled points are also written as POINT and TEXT entities; polylines then come\n"
    "from the step-by-step DXF interface, which is the one that writes labels; there\n"
    "a point at 0 0 0 is a break point that ends its polyline and starts the next.\n"
    "--decimals sets the decimals of polyline vertices (default 4).\n";

void writeWithWriter(const DxfDrawing& drawing, const std::string& path) {
  bool ok = false;
  {
    std::wstring widePath;
    pelsdll::PelConvert::UTF8_to_UTF16(path, widePath);  // file names are UTF-8 here
    peltools::DxfFileWriter writer(widePath, ok);
    if (!ok) throw Failure{"cannot write " + path};
    for (const DxfLayer& layer : drawing.layers) {
      writer.addLayer(layer.name.c_str(), layer.colour);
      for (const auto& group : layer.groups) {
        if (group.size() == 1) {
          writer.addPointToLayer(group.front(), layer.name.c_str());
        } else {
          writer.addPolygonalLineToLayer(group, layer.name.c_str());
        }
      }
    }
  }  // the writer writes the whole file when it goes
}

void writeWithFunctions(DxfDrawing drawing, const std::string& path) {
  if (!peltools::DXFStart(path.c_str())) throw Failure{"cannot write " + path};
  for (DxfLayer& layer : drawing.layers) {
    peltools::DXFAddLayer(layer.name.c_str(), layer.colour);
  }
  for (DxfLayer& layer : drawing.layers) {
    for (auto& group : layer.groups) {
      // A lone point is no polyline: as a marker it is written as a point only.
      if (group.size() == 1) group.front().isMarker = true;
      peltools::DXFAddDataToLayer(layer.name.c_str(), group);
    }
  }
  peltools::DXFBeginData();
  peltools::DXFEnde();
  peltools::DXFClose();
  peltools::DXFDestroy();
}

}  // namespace

int dxfCommand(const std::vector<std::string>& argv) {
  const Args args(argv, {"--decimals"}, {});
  if (args.has("--help")) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (args.positional().size() != 2) throw Failure{"expected IN and OUT.dxf (see --help)", 2};
  const std::string& in = args.positional()[0];
  const std::string& out = args.positional()[1];

  if (auto d = args.value("--decimals")) {
    char* end = nullptr;
    errno = 0;
    const long decimals = std::strtol(d->c_str(), &end, 10);
    if (end == d->c_str() || *end != '\0' || decimals < 0 || decimals > 12) {
      throw Failure{"--decimals wants a number from 0 to 12, not '" + *d + "'", 2};
    }
    units.getMeterUnit().setPrecision(static_cast<int>(decimals));
  }

  const DxfDrawing drawing = parseDxfInput(readWholeFile(in), in);
  PendingFile file(out);
  if (drawing.hasLabels) {
    writeWithFunctions(drawing, file.temp());
  } else {
    writeWithWriter(drawing, file.temp());
  }
  // The writers do not report write errors; a complete file ends with EOF.
  const std::string written = readWholeFile(file.temp());
  if (written.size() < 4 || written.compare(written.size() - 4, 4, "EOF\n") != 0) {
    throw Failure{"cannot write " + out};
  }
  file.commit();
  std::printf("wrote %s (layers %zu, points %zu, polylines %zu, labels %zu)\n", out.c_str(),
              drawing.layers.size(), drawing.points, drawing.polylines, drawing.labels);
  return 0;
}

}  // namespace peltool
