// peltool dxf: point and polyline text to a DXF file, read in two passes
// (DxfInput.cpp) and written through the stream writer, so that memory stays
// the same whatever the number of points.
#include <peltools/Dxf.h>
#include <peltools/Units.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Args.h"
#include "Commands.h"
#include "DxfInput.h"
#include "Output.h"

namespace peltool {
namespace {

const char* const kHelp =
    "usage: peltool dxf IN OUT.dxf [--decimals N] [--label-height H] [--threads N]\n"
    "\n"
    "Reads points from IN (one 'x y z [label]' a line; a blank line ends a polyline;\n"
    "'layer NAME COLOUR' starts a layer, colour 1 to 255; '#' starts a comment) and\n"
    "writes them to OUT.dxf (AutoCAD R12 DXF). A group of two or more points is a\n"
    "polyline, a single point is a point. Points before any layer line go to the\n"
    "layer \"0\" (colour 7). A labelled point is also written as a POINT and a TEXT\n"
    "entity of its layer. Labels and layer names may hold any UTF-8 text: characters\n"
    "outside ASCII are written as the \\U+XXXX escapes that DXF readers decode.\n"
    "IN or OUT.dxf may be '-' for standard input or output; OUT may be given as\n"
    "-o/--output OUT instead. IN is read twice (layers first, then the entities),\n"
    "so memory stays small whatever the number of points; standard input is kept\n"
    "in a temporary file in $TMPDIR (or /tmp) for the second reading. Both readings\n"
    "share the work among threads; the file is the same whatever their number.\n"
    "\n"
    "options:\n"
    "  --decimals N        decimals of polyline vertices (default 4)\n"
    "  --label-height H    height of the label texts in drawing units (default: a\n"
    "                      hundredth of the drawing's width or height, the larger)\n"
    "  --threads N         threads that check and format the lines beside the one\n"
    "                      that reads and writes, 1 to 8 (1: that one alone;\n"
    "                      default: one a processor, up to 8)\n";

// Ctrl-C stops the passes at their next block, so that the partial output and
// the copy of standard input are removed on the way out; a second Ctrl-C ends
// the tool at once.
void onInterrupt(int) {
  stopDxfPasses();
}

void throwIfInterrupted() {
  if (dxfPassesStopped()) throw Failure{"interrupted", kInterrupted};
}

// The input of the two passes. A file is read twice; standard input cannot
// be read again, so the first pass keeps a copy of it in a temporary file
// (as large as the input) that the second pass reads and that goes with this
// object.
class DxfSource {
 public:
  explicit DxfSource(const std::string& in) : in_(in) {
    file_ = openForReading(in);
    if (in != "-") {
      first_ = std::make_unique<LineSource>(file_);
      return;
    }
    scratch_ = scratchFile();
    copy_ = std::fopen(scratch_.c_str(), "wb");
    if (copy_ == nullptr) throw Failure{"cannot write " + scratch_ + ": " + std::strerror(errno)};
    first_ = std::make_unique<LineSource>(file_, copy_);
  }
  ~DxfSource() {
    if (file_ != nullptr && file_ != stdin) std::fclose(file_);
    if (copy_ != nullptr) std::fclose(copy_);
    if (again_ != nullptr) std::fclose(again_);
    if (!scratch_.empty()) std::remove(scratch_.c_str());
  }
  DxfSource(const DxfSource&) = delete;
  DxfSource& operator=(const DxfSource&) = delete;

  LineSource& first() { return *first_; }

  /// After the first pass: where the second one reads.
  LineSource& second() {
    throwIfInterrupted();
    if (first_->failed()) throw Failure{"cannot read " + in_};
    if (copy_ == nullptr) return *first_;
    const bool kept = first_->copied() && std::fclose(copy_) == 0;
    copy_ = nullptr;
    if (!kept) throw Failure{"cannot keep standard input in " + scratch_ + " (is the disc full?)"};
    again_ = std::fopen(scratch_.c_str(), "rb");
    if (again_ == nullptr) throw Failure{"cannot read " + scratch_ + ": " + std::strerror(errno)};
    second_ = std::make_unique<LineSource>(again_);
    return *second_;
  }

 private:
  std::string in_;
  std::string scratch_;
  std::FILE* file_ = nullptr;
  std::FILE* copy_ = nullptr;
  std::FILE* again_ = nullptr;
  std::unique_ptr<LineSource> first_;
  std::unique_ptr<LineSource> second_;
};

double defaultLabelHeight(const DxfSurvey& d) {
  if (!(d.low[0] <= d.high[0])) return 1;
  const double extent = std::max(d.high[0] - d.low[0], d.high[1] - d.low[1]);
  return extent > 0 && std::isfinite(extent) ? extent / 100 : 1;
}

}  // namespace

int dxfCommand(const std::vector<std::string>& argv) {
  const Args args(argv, {"--decimals", "--label-height", "--output", "--threads"}, {});
  if (args.has("--help")) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  const auto& pos = args.positional();
  const auto output = args.value("--output");
  if (pos.size() != (output ? 1u : 2u)) {
    throw Failure{"expected IN and OUT.dxf (see --help)", kUsage};
  }
  const std::string& in = pos[0];
  const std::string out = output ? *output : pos[1];

  if (auto d = args.value("--decimals")) {
    const auto decimals = wholeNumber(*d, 0, 12);
    if (!decimals)
      throw Failure{"--decimals wants a number from 0 to 12, not '" + *d + "'", kUsage};
    units.getMeterUnit().setPrecision(static_cast<int>(*decimals));
  }
  std::optional<double> labelHeight;
  if (auto h = args.value("--label-height")) {
    char* end = nullptr;
    const double v = std::strtod(h->c_str(), &end);
    if (end == h->c_str() || *end != '\0' || !std::isfinite(v) || v <= 0) {
      throw Failure{"--label-height wants a positive number, not '" + *h + "'", kUsage};
    }
    labelHeight = v;
  }
  unsigned threads = 0;  // the machine's
  if (auto t = args.value("--threads")) {
    const auto n = wholeNumber(*t, 1, 8);
    if (!n) throw Failure{"--threads wants a number from 1 to 8, not '" + *t + "'", kUsage};
    threads = static_cast<unsigned>(*n);
  }
  refuseSameFile(in, out);

  const InterruptGuard guard(onInterrupt, true);
  DxfSource source(in);
  const DxfSurvey survey =
      surveyDxfInput(source.first(), in == "-" ? "standard input" : in, threads);
  LineSource& again = source.second();
  const double height = labelHeight.value_or(defaultLabelHeight(survey));

  PendingFile file(out);
  bool ok = false;
  peltools::DxfStreamWriter writer(file.temp(), ok);  // file names are UTF-8 here
  if (!ok) throw Failure{"cannot write " + out + ": " + std::strerror(errno)};
  for (const DxfLayerInfo& layer : survey.layers) writer.addLayer(layer.name.c_str(), layer.colour);
  if (!writeDxfEntities(again, survey, writer, height, threads)) {
    throwIfInterrupted();
    throw Failure{"cannot read " + in};
  }
  if (!writer.finish()) throw Failure{"cannot write " + out + " (is the disc full?)"};
  file.commit();
  if (!file.toStandardOutput()) {
    std::printf("wrote %s (layers %zu, points %zu, polylines %zu, labels %zu)\n", out.c_str(),
                survey.layers.size(), survey.points, survey.polylines, survey.labels);
  }
  return 0;
}

}  // namespace peltool
