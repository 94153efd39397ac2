// The point text that peltool dxf reads, in two passes over a file: the first
// checks every line and finds the layers, the counts and the extent of the
// drawing; the second hands the entities to a DxfStreamWriter in the order
// the file is laid out in (per layer its points, its polylines, its labelled
// points). Neither pass holds more than one block of the file.
#pragma once

#include <peltools/Dxf.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace peltool {

/// Asks both passes to stop (a Ctrl-C handler sets it): each looks at it
/// before every block and then fails with "interrupted" and status 130.
void stopDxfPasses();
/// Whether stopDxfPasses() was called.
bool dxfPassesStopped();

/// Hands out the lines of a file, read in blocks of 1 MiB (a longer line
/// grows the block), without their "\n". Optionally copies every byte it
/// reads to a second stream.
class LineSource {
 public:
  /// Reads file (not closed here); copy, when given, receives each block.
  explicit LineSource(std::FILE* file, std::FILE* copy = nullptr);

  /// The next line and the offset of its first byte; false at the end or on a
  /// read error (failed()).
  bool next(std::string_view& line, std::int64_t& start);
  /// Goes on reading at offset; false when the file cannot seek there.
  bool seek(std::int64_t offset);
  /// The whole lines from here on that the block holds (at least one line,
  /// however long) into out, with 16 readable bytes after them: size bytes
  /// from the offset start. False at the end or on a read error (failed()).
  bool nextLines(std::vector<char>& out, std::size_t& size, std::int64_t& start);
  /// Reads the n bytes at offset into out, past the block; the next line
  /// handed out is the one at offset + n. False when they cannot all be read.
  bool read(std::int64_t offset, std::size_t n, char* out);
  /// A read or a copy failed.
  bool failed() const { return failed_; }
  /// The copy stream took every byte.
  bool copied() const { return !copyFailed_; }

 private:
  bool refill();

  std::FILE* file_;
  std::FILE* copy_;
  std::vector<char> buf_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  std::int64_t base_ = 0;  // offset of buf_[0] in the file
  bool eof_ = false;
  bool failed_ = false;
  bool copyFailed_ = false;
};

/// Where in the file the lines of one kind of entity lie: from the first
/// line of the first to the end of the last (empty while there is none).
struct DxfSpan {
  std::int64_t begin = 0;
  std::int64_t end = 0;
  bool empty() const { return begin >= end; }
  void add(std::int64_t from, std::int64_t to) {
    if (empty()) begin = from;
    end = to;
  }
};

/// One layer of the drawing: its name and colour, where its lines are in the
/// file, and where each kind of entity lies.
struct DxfLayerInfo {
  std::string name;
  int colour = 7;
  std::int64_t begin = 0;  // offset of the first line after its layer line
  std::int64_t end = 0;    // offset of the next layer line, or the file's end
  DxfSpan points;          // lone points without a label
  DxfSpan polylines;       // groups of two or more points
  DxfSpan labels;          // labelled points, lone or in a polyline
  std::size_t labelCount = 0;
  std::size_t labelBytes = 0;
  // Offsets, in order, where a group of points begins some way after the
  // previous one (or the layer's start): the second pass cuts the layer's
  // lines there into parts that it formats at once.
  std::vector<std::int64_t> cuts;
};

struct DxfSurvey {
  std::vector<DxfLayerInfo> layers;
  size_t points = 0;     // POINT entities: lone points and labelled vertices
  size_t polylines = 0;  // groups of two or more points
  size_t labels = 0;     // TEXT entities
  // The box around every point (low above high while there is none).
  std::array<double, 3> low{std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::infinity()};
  std::array<double, 3> high{-std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
};

/// The first pass over the text of `source` (named in messages), from the
/// start of in:
///   "layer Scan 3"      => a layer Scan of colour 3
///   "1 2 3 P1"          => a point with the label P1
///   ""                  => the end of a polyline
/// A malformed line, or a name or label that is not UTF-8, is a
/// peltool::Failure naming source and line number (the first in the file).
/// The lines are read in blocks that up to `threads` threads check at once
/// (0: as many as the machine has, up to 8), with the same result whatever
/// their number.
DxfSurvey surveyDxfInput(LineSource& in, const std::string& source, unsigned threads = 0);

/// The second pass: writes the entities of every layer of survey, read again
/// from in, through writer, whose layers are survey's in the same order.
/// Labelled points get the text height labelHeight. The lines are read in
/// parts (cut at DxfLayerInfo::cuts) that up to `threads` threads format at
/// once (0: as many as the machine has, up to 8); the file is the same
/// whatever their number. False on a read error.
bool writeDxfEntities(LineSource& in, const DxfSurvey& survey, peltools::DxfStreamWriter& writer,
                      double labelHeight, unsigned threads = 0);

/// Reads a number as std::from_chars does (the whole word, "." decimals, no
/// leading "+"), with a short path for plain decimals. False when the word is
/// no number.  "12.5" => 12.5;  "-0" => -0.0;  "1e3" => 1000;  "1,5" => false.
bool readNumber(std::string_view word, double& value);

}  // namespace peltool
