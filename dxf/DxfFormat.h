// Output helpers shared by the DXF writer class and the DXF function
// interface: the fixed fragments of the format, printf-identical number
// formatting that ignores the locale, and a buffered sink over a FILE.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace peltools::dxf {

// The fixed texts, each one formatted write of the format's own description;
// "%s", "%d" and "%.4f" / "%.*f" mark where values go. Both interfaces write
// exactly these bytes, composed in the same order.
namespace frag {
inline constexpr std::string_view kSection = "0\nSECTION\n";
inline constexpr std::string_view kTables = "2\nTABLES\n";
inline constexpr std::string_view kTable = "0\nTABLE\n";
// The 70 group (maximum number of table entries) is always 2: readers treat it
// as a hint, and files written so far carry 2.
inline constexpr std::string_view kLayerTable = "2\nLAYER\n70\n2\n";
inline constexpr std::string_view kLayerEntry = "0\nLAYER\n2\n";  // + name "\n"
inline constexpr std::string_view kColour = "62\n";               // + %d "\n"
inline constexpr std::string_view kLineType = "6\nCONTINUOUS\n70\n0\n";
inline constexpr std::string_view kEndTab = "0\nENDTAB\n";
inline constexpr std::string_view kEndSec = "0\nENDSEC\n";
inline constexpr std::string_view kEntities = "2\nENTITIES\n";
inline constexpr std::string_view kPoint = "0\nPOINT\n";
inline constexpr std::string_view kLayerRef = "8\n";  // + name "\n"
inline constexpr std::string_view kX = "10\n";
inline constexpr std::string_view kY = "\n20\n";
inline constexpr std::string_view kZ = "\n30\n";
inline constexpr std::string_view kPolyline = "0\nPOLYLINE\n";
inline constexpr std::string_view kPolylineAttr = "66\n1\n70\n8\n40\n0.003\n41\n0.003\n";
// Entity names are upper case in DXF; strict readers reject (or silently drop)
// a mixed-case "Vertex".
inline constexpr std::string_view kVertex = "0\nVERTEX\n";
inline constexpr std::string_view kVertexFlags = "70\n32\n";
inline constexpr std::string_view kSeqEnd = "0\nSEQEND\n";
inline constexpr std::string_view kEof = "0\nENDSEC\n0\nEOF\n";
inline constexpr std::string_view kText = "0\nTEXT\n8\n";
inline constexpr std::string_view kTextAttr = "40\n0.01\n50\n0\n1\n";
}  // namespace frag

/// A DXF value must stay on one line: CR and LF become spaces, and the text
/// ends at the first NUL (as a C string would). "a\r\nb" => "a  b".
[[nodiscard]] std::string oneLine(std::string_view text);

/// A name or label as the file carries it: made one line (oneLine), then each
/// character beyond ASCII of the UTF-8 text written as the \U+XXXX escape of
/// its code point, four hex digits; beyond U+FFFF, the two escapes of its
/// UTF-16 pair. A byte that starts no well-formed sequence becomes \U+FFFD
/// and clears *wellFormed when given.
///   "Scan" => "Scan";  "M\xC3\xBChle" => "M\\U+00FChle"
///   "\xF0\x9F\x93\x8D" => "\\U+D83D\\U+DCCD";  "a\xFF" "b" => "a\\U+FFFDb"
[[nodiscard]] std::string dxfText(std::string_view utf8, bool* wellFormed = nullptr);

/// The fixed text in front of every entity of one layer, composed once per
/// layer so that each entity costs one copy and its numbers. name is a value
/// already made one line (oneLine).
///   pointHead("A", 7)    => "0\nPOINT\n8\nA\n62\n7\n"
///   polylineHead("A", 7) => "0\nPOLYLINE\n8\nA\n62\n7\n66\n1\n70\n8\n40\n0.003\n41\n0.003\n"
///   vertexHead("A")      => "0\nVERTEX\n8\nA\n"
[[nodiscard]] std::string pointHead(std::string_view name, long colour);
[[nodiscard]] std::string polylineHead(std::string_view name, long colour);
[[nodiscard]] std::string vertexHead(std::string_view name);

class Sink;

/// The texts in front of each entity of one layer and its table entry,
/// composed once per layer from the name as given (escaped with dxfText).
struct LayerHeads {
  LayerHeads(std::string_view name, long colour);

  std::string tableEntry;
  std::string point;
  std::string polyline;
  std::string vertex;
  std::string text;
};

/// The head of the file up to the layer entries: "0\nSECTION\n" ... "70\n2\n".
void writeFileHead(Sink& out);
/// The end of the layer table and the start of the entity section.
void writeTableEnd(Sink& out);
/// A labelled point of the writer classes: POINT, then (label not empty) its
/// TEXT of the given height. height must be positive and finite.
void writeLabelledPoint(Sink& out, const LayerHeads& heads, double x, double y, double z,
                        const std::string& label, double height);
/// The text height a labelled point is given: height when positive and
/// finite, else 1.
double usableTextHeight(double height);

/// Longest output of formatFixed for precisions up to kMaxFastPrecision
/// (sign, 20 integer digits, point, decimals).
inline constexpr int kMaxFastPrecision = 19;
inline constexpr std::size_t kMaxFastLength = 1 + 20 + 1 + kMaxFastPrecision;

/// Writes value as printf("%.*f", precision, value) does in the C locale and
/// returns the end; out must hold kMaxFastLength chars. Returns null without
/// writing when the value needs the general path (precision outside 0 to 19,
/// |value| * 10^precision of 2^64 or more, infinity, NaN).
///   (1.0, 4) => "1.0000";  (-0.0, 2) => "-0.00";  (2.5, 0) => "2"
char* formatFixedFast(char* out, double value, int precision) noexcept;

/// printf("%.*f", precision, value) in the C locale, for any value and
/// precision (a negative precision means 6, as in printf).
///   (0.125, 2) => "0.12";  (1e20, 1) => "100000000000000000000.0"
[[nodiscard]] std::string formatFixed(double value, int precision);

/// Collects output in a large buffer and hands it to the stream in big
/// blocks. A short write is remembered (failed()); the bytes after it are
/// still handed on, so the stream's own error state stays the one to trust.
/// Made without a stream, it keeps everything in memory instead (the buffer
/// grows), for bytes that are formatted on one thread and written on another.
class Sink {
 public:
  explicit Sink(std::FILE* stream);
  /// A sink into memory: bytes() holds everything put since the last clear().
  Sink();
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  /// Hands what is left to the stream (no fflush).
  ~Sink();

  void put(std::string_view text) {
    if (text.size() > capacity_ - used_) {
      putSlow(text);
      return;
    }
    text.copy(buf_.get() + used_, text.size());
    used_ += text.size();
  }
  void putInt(long value);
  void putFixed(double value, int precision) {
    if (capacity_ - used_ < kMaxFastLength) makeRoom(kMaxFastLength);
    if (char* end = formatFixedFast(buf_.get() + used_, value, precision)) {
      used_ = static_cast<std::size_t>(end - buf_.get());
      return;
    }
    put(formatFixed(value, precision));
  }
  /// "10\n<x>\n20\n<y>\n30\n<z>\n" with each coordinate at precision decimals.
  void putCoordinates(double x, double y, double z, int precision);
  /// Hands the buffered bytes to the stream (a memory sink keeps them).
  void drain();
  /// Some bytes did not reach the stream.
  bool failed() const { return failed_; }
  /// A memory sink's bytes.
  std::string_view bytes() const { return {buf_.get(), used_}; }
  /// Empties a memory sink, keeping its buffer.
  void clear() { used_ = 0; }
  /// Room in a memory sink for bytes in all.
  void reserve(std::size_t bytes) {
    if (bytes > used_) makeRoom(bytes - used_);
  }

 private:
  static constexpr std::size_t kCapacity = std::size_t{1} << 17;
  // Room for n more bytes: the stream takes the buffer, or a memory sink's
  // buffer grows.
  void makeRoom(std::size_t n);
  void putSlow(std::string_view text);
  template <int P>
  void putCoordinatesAt(double x, double y, double z);
  void putCoordinatesSlow(double x, double y, double z, int precision);

  std::FILE* stream_;
  bool memory_ = false;
  std::unique_ptr<char[]> buf_;
  std::size_t capacity_ = kCapacity;
  std::size_t used_ = 0;
  bool failed_ = false;
};

}  // namespace peltools::dxf
