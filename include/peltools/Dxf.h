// DXF export: 3-D points and polylines in named, coloured layers, written as
// DXF text for CAD programs. Three interfaces write the same fixed fragments
// and number formats: the DxfFileWriter class, which holds everything in
// memory and writes the file when it is closed or destroyed; DxfStreamWriter,
// which writes each entity as it is given and holds nothing; and an older set
// of free functions (DXFStart ... DXFClose) that write step by step from one
// global state.
//
// Numbers are written as printf's "%.4f" / "%.*f" would write them in the C
// locale, whatever the host's LC_NUMERIC: "." is always the decimal point.
// Polyline vertex decimals come from units.getMeterUnit().precision() unless
// the writer is given its own (setPrecision).
//
// Names and labels are UTF-8. The files are R12 DXF, which has no encoding of
// its own: every character beyond ASCII is written as the \U+XXXX escape
// that DXF readers decode (DXFEscapeText), and CR or LF become
// spaces so that a value stays on its line. Layer look-up compares the names
// as given, before escaping.
#pragma once

#include <peltools/Export.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace peltools {

/// One 3-D point, a plain copyable value. The writer class writes only x, y
/// and z; the function interface also reads label (empty for none; written as
/// a TEXT entity) and isMarker (a marked point is a POINT entity, no vertex).
///   PelVec3d{"", false, 1.0, 2.0, 3.0}      => plain point (1, 2, 3)
///   PelVec3d{"P1", false, 1.0, 2.0, 3.0}    => vertex, POINT and TEXT "P1"
///   PelVec3d{"", true, 1.0, 2.0, 3.0}       => marker: POINT only
struct PelVec3d {
  std::string label;
  bool isMarker = false;
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

/// A name or label as the DXF files carry it: made one line (CR and LF become
/// spaces, the text ends at a NUL), then each character of the UTF-8 text
/// beyond ASCII written as the \U+XXXX escape of its code point, four hex
/// digits, the form DXF readers decode. A character beyond U+FFFF is written
/// as the two escapes of its UTF-16 pair: readers take exactly four digits
/// (a longer escape would be read as another character followed by a digit),
/// and those that hold text as UTF-16, AutoCAD among them, join the pair. A
/// byte that starts no well-formed UTF-8 sequence becomes \U+FFFD and clears
/// *wellFormed when it is given (it is set true otherwise).
///   "Scan 2" => "Scan 2";  "M\xC3\xBChle" (Mühle) => "M\\U+00FChle"
///   "\xF0\x9F\x93\x8D" (U+1F4CD) => "\\U+D83D\\U+DCCD";  "a\xFF" => "a\\U+FFFD"
PELTOOLS_API std::string DXFEscapeText(const std::string& utf8, bool* wellFormed = nullptr);

namespace detail {
struct DxfLayerRecord;
struct DxfStreamState;
struct DxfBatchState;
}  // namespace detail

/// Collects points and polylines in layers and writes them as one DXF file
/// when destroyed. Nothing reaches the file before destruction; the file exists,
/// empty, from construction on. A writer whose file did not open is inert: every
/// operation does nothing and nothing is written.
///
/// Layer look-up is by exact name, from the last declared layer to the first,
/// so with two layers of one name the later one receives the data. Data for a
/// name that was never declared (or a null name) is dropped.
///
/// Copies: a copy holds the geometry but never the file. A copy-constructed
/// writer has no file (isOk() false) and writes nothing; copy assignment
/// replaces the target's layers with copies of the source's and leaves the
/// target's own file and ok flag as they were. Moving hands the file over: the
/// moved-from writer is left inert and empty; move assignment first writes and
/// closes the target's own file, as its destruction would.
class PELTOOLS_API DxfFileWriter {
 public:
  /// Opens path (UTF-16, replacing an existing file) for writing. ok (and
  /// isOk()) become true when the file opened, false otherwise.
  ///   (L"/tmp/a.dxf", ok) => ok true, /tmp/a.dxf exists and is empty
  ///   (L"/no/such/dir/a.dxf", ok) => ok false, inert writer
  DxfFileWriter(const std::wstring& path, bool& ok);
  /// The same with a UTF-8 path, whatever the host's code page or locale.
  ///   ("/tmp/M\xC3\xBChle.dxf", ok) => ok true, file /tmp/Mühle.dxf
  DxfFileWriter(const std::string& utf8Path, bool& ok);
  DxfFileWriter(const DxfFileWriter& other);
  DxfFileWriter& operator=(const DxfFileWriter& other);
  DxfFileWriter(DxfFileWriter&& other) noexcept;
  DxfFileWriter& operator=(DxfFileWriter&& other) noexcept;
  /// Writes the whole file and closes it when the writer is ok (a write error
  /// goes unnoticed here: close() reports it).
  ~DxfFileWriter();

  /// True when the writer owns an open file.
  bool isOk() const;

  /// Writes the whole file now and closes it. True when every byte reached
  /// the file and it closed without error; false on a write error (a full
  /// disc among them) and when the writer was not ok. Afterwards the writer
  /// is inert (isOk() false): adds do nothing and destruction writes nothing.
  ///   ok writer on a disc with room => true;  on a full disc => false
  ///   second close() => false
  bool close();

  /// Decimals of the polyline vertices (points keep four): from 0 up; a
  /// negative value, the default, follows units.getMeterUnit().precision()
  /// read when the file is written.
  ///   setPrecision(2) => vertex 1.5 written as 1.50
  void setPrecision(int decimals);
  /// The decimals set by setPrecision, -1 when following the metre unit.
  int precision() const;

  /// Declares a layer (a copy of name) at the end of the layer list. A colour
  /// outside 1 to 255 becomes 1. Duplicate names make two layers.
  ///   ("Scan", 7) => layer Scan, colour 7
  ///   ("Scan", 0) => layer Scan, colour 1;  ("Scan", 256) => colour 1
  ///   (nullptr, 7) => nothing
  void addLayer(const char* name, int colour);
  /// Appends a copy of p to the layer's points.
  void addPointToLayer(const PelVec3d& p, const char* layer);
  /// Appends copies of pts, in order, to the layer's points.
  void addPointsToLayer(const std::vector<PelVec3d>& pts, const char* layer);
  /// Starts a new polyline in the layer holding copies of line (an empty line
  /// starts an empty polyline).
  void addPolygonalLineToLayer(const std::vector<PelVec3d>& line, const char* layer);
  /// Appends a copy of p to the layer's last polyline, starting one first when
  /// the layer has none.
  void addPointToPolygonalLine(const PelVec3d& p, const char* layer);
  /// Appends a labelled point to the layer: written as a POINT and, when
  /// p.label is not empty, a TEXT entity of p.label (made one line, bytes as
  /// given) at the point with the height textHeight (drawing units; a height
  /// that is not positive and finite becomes 1). Both carry the layer's name
  /// and colour and come after the layer's points and polylines. isMarker is
  /// not read; no break-point rule applies (0 0 0 is a point like any other).
  ///   ({"P1", false, 1, 2, 3}, "Scan", 0.5) => POINT (1, 2, 3), TEXT "P1" of height 0.5
  void addLabelledPointToLayer(const PelVec3d& p, const char* layer, double textHeight);

 private:
  void init();
  /// Index of the last declared layer named name, all ones when none is.
  std::uint64_t getLayerIndexForNewOrExistingLayer(const char* name) const;
  detail::DxfLayerRecord* findLayer(const char* name);
  /// Writes everything; false when a byte did not reach the stream.
  bool flushDataToFile();
  bool closeFile();

  std::FILE* file_;
  bool ok_;
  std::vector<detail::DxfLayerRecord> layers_;
  std::int32_t defaultColour_;
  int precision_ = -1;
};

class DxfEntityBatch;

/// Writes a DXF file as it goes: the layers are declared first, then points,
/// polylines and labelled points are written the moment they are given, so
/// memory stays the same whatever the number of points (one output buffer of
/// 128 KiB). For the same layers and entities given in the order the
/// DxfFileWriter writes them (each layer's points, then its polylines, then
/// its labelled points) the file holds the same bytes as DxfFileWriter's.
///
/// Each layer's table entry goes out as it is declared, and the table ends
/// with the first entity (or at finish()); addLayer after that is refused. Layer look-up is
/// DxfFileWriter's: exact name, the last declared layer of that name, data for an undeclared or
/// null name dropped; colours outside 1 to 255 become 1. A polyline is begun with beginPolyline and
/// ends with endPolyline, the next entity, the next beginPolyline or finish(). finish() writes the
/// end of the file, closes it and reports whether everything reached it; destruction finishes a
/// writer that was not finished, without a report. Not copyable; moving hands the file over.
///
///   DxfStreamWriter w("/tmp/a.dxf", ok);
///   w.addLayer("Scan", 7);
///   w.addPoints(cloud.data(), cloud.size(), "Scan");
///   w.beginPolyline("Scan");  w.addVertex(p1);  w.addVertex(p2);
///   if (!w.finish()) { /* the disc is full */ }
class PELTOOLS_API DxfStreamWriter {
 public:
  /// Opens path (UTF-16, replacing an existing file) for writing; ok (and
  /// isOk()) say whether it opened. A writer whose file did not open is inert.
  DxfStreamWriter(const std::wstring& path, bool& ok);
  /// The same with a UTF-8 path.
  DxfStreamWriter(const std::string& utf8Path, bool& ok);
  /// Writes to stream, which stays the caller's: finish() flushes it and lets
  /// it go, open. A null stream gives an inert writer.
  explicit DxfStreamWriter(std::FILE* stream);
  DxfStreamWriter(const DxfStreamWriter&) = delete;
  DxfStreamWriter& operator=(const DxfStreamWriter&) = delete;
  DxfStreamWriter(DxfStreamWriter&& other) noexcept;
  DxfStreamWriter& operator=(DxfStreamWriter&& other) noexcept;
  /// Finishes the file when that was not done (a write error goes unnoticed).
  ~DxfStreamWriter();

  /// True while the writer has its stream (until finish()).
  bool isOk() const;

  /// Decimals of polyline vertices, as DxfFileWriter::setPrecision; read when
  /// a polyline begins. The default follows units.getMeterUnit().precision().
  void setPrecision(int decimals);

  /// Declares a layer (name copied) and returns its number: 0 for the first
  /// declared, 1 for the next... -1, nothing declared, for a null name, an
  /// inert writer, or once an entity has been written. The entity members
  /// take the layer by name (the last declared of that name, as
  /// DxfFileWriter finds it) or by this number (any layer, duplicates
  /// included; a number that names no layer drops the data).
  ///   ("Scan", 7) => 0;  ("Scan", 0) => 1, colour 1;  (nullptr, 7) => -1
  int addLayer(const char* name, int colour);
  /// Writes a POINT of p's coordinates (four decimals) in the layer.
  void addPoint(const PelVec3d& p, const char* layer);
  void addPoint(const PelVec3d& p, int layer);
  /// Writes count POINTs from pts, in order, in the layer.
  void addPoints(const PelVec3d* pts, std::size_t count, const char* layer);
  void addPoints(const PelVec3d* pts, std::size_t count, int layer);
  /// Ends an open polyline and begins a new one in the layer (nothing, and no
  /// polyline open, when the layer is not found).
  void beginPolyline(const char* layer);
  void beginPolyline(int layer);
  /// Writes a vertex of the open polyline; nothing when none is open.
  void addVertex(const PelVec3d& p);
  /// Writes count vertices of the open polyline.
  void addVertices(const PelVec3d* pts, std::size_t count);
  /// Ends the open polyline (SEQEND); nothing when none is open. The next
  /// entity, beginPolyline and finish() end it as well.
  void endPolyline();
  /// A whole polyline: beginPolyline, its vertices, and its end.
  void addPolyline(const std::vector<PelVec3d>& line, const char* layer);
  /// Writes a labelled point as DxfFileWriter::addLabelledPointToLayer does:
  /// a POINT and, when p.label is not empty, its TEXT of height textHeight.
  void addLabelledPoint(const PelVec3d& p, const char* layer, double textHeight);
  void addLabelledPoint(const PelVec3d& p, int layer, double textHeight);

  /// A batch for entities of this file, to be filled on any thread (see
  /// DxfEntityBatch). It takes the layers declared so far and the polyline
  /// decimals of this moment (setPrecision, or the metre unit's); layers can
  /// no longer be declared, as after an entity. An inert writer's batch is
  /// inert.
  DxfEntityBatch makeBatch();
  /// Writes the entities of batch, as this writer writes them itself, after
  /// ending an open polyline (and the layer table before the first entity);
  /// a polyline left open in the batch is ended after them. The batch keeps
  /// its entities (clear() it for the next part). False, nothing written, for
  /// a batch of another writer and on an inert or finished writer.
  bool addBatch(const DxfEntityBatch& batch);

  /// Ends an open polyline, writes the layer table if no entity did yet, the
  /// end of the file, and closes the file (a caller's stream is flushed).
  /// True when every byte reached the stream and it closed without error;
  /// false on a write error (a full disc) and on an inert or finished writer.
  bool finish();

 private:
  std::unique_ptr<detail::DxfStreamState> state_;
};

/// Entities of one DxfStreamWriter's file formatted in memory, so that a host
/// can format parts of a large cloud on several threads at once and have the
/// writer write them in order (DxfStreamWriter::addBatch). The file then
/// holds the bytes the writer writes when given the same entities itself, in
/// the order the batches are added. A batch comes from its writer
/// (makeBatch) and knows that writer's layers and polyline decimals from then
/// on; one thread at a time uses a batch, different batches may be filled on
/// different threads at once. The members are the writer's entity members,
/// with its layer look-up; a polyline ends with endPolyline, the next entity,
/// the next beginPolyline or the end of the batch. A default-made batch, or
/// one of an inert writer, holds nothing. Movable, not copyable.
///
///   DxfEntityBatch b = w.makeBatch();          // the writer's thread
///   b.addPoints(part.data(), part.size(), 0);  // a worker thread
///   w.addBatch(b);  b.clear();                 // the writer's thread, in order
class PELTOOLS_API DxfEntityBatch {
 public:
  DxfEntityBatch();
  DxfEntityBatch(const DxfEntityBatch&) = delete;
  DxfEntityBatch& operator=(const DxfEntityBatch&) = delete;
  DxfEntityBatch(DxfEntityBatch&& other) noexcept;
  DxfEntityBatch& operator=(DxfEntityBatch&& other) noexcept;
  ~DxfEntityBatch();

  void addPoint(const PelVec3d& p, const char* layer);
  void addPoint(const PelVec3d& p, int layer);
  void addPoints(const PelVec3d* pts, std::size_t count, const char* layer);
  void addPoints(const PelVec3d* pts, std::size_t count, int layer);
  void beginPolyline(const char* layer);
  void beginPolyline(int layer);
  void addVertex(const PelVec3d& p);
  void addVertices(const PelVec3d* pts, std::size_t count);
  void endPolyline();
  void addPolyline(const std::vector<PelVec3d>& line, const char* layer);
  void addLabelledPoint(const PelVec3d& p, const char* layer, double textHeight);
  void addLabelledPoint(const PelVec3d& p, int layer, double textHeight);

  /// Bytes formatted so far (an open polyline's end not counted).
  std::size_t size() const;
  /// Makes room for bytes of entities in all, so that formatting them does
  /// not grow the batch's memory on the way.
  void reserve(std::size_t bytes);
  /// Drops the entities (an open polyline with them), keeping the layers and
  /// the memory, for the next part.
  void clear();

 private:
  friend class DxfStreamWriter;
  explicit DxfEntityBatch(std::unique_ptr<detail::DxfBatchState> state);
  std::unique_ptr<detail::DxfBatchState> state_;
};

// ---------------------------------------------------------------------------
// Function interface over one global state (one thread at a time). Call order:
// DXFStart, DXFAddLayer for each layer, DXFAddDataToLayer as often as wanted,
// DXFBeginData, optional DXFAdd(text), DXFEnde, DXFClose, and DXFDestroy to
// discard the collected layers. Layers stay across files until DXFDestroy.
//
// Differences from DxfFileWriter: the table entry of a layer is named "ML"
// followed by its colour and is written at once; colours are kept unchanged;
// look-up runs from the first layer to the last; points come from the
// polylines (marked or labelled points, colour 0) and each label is a TEXT
// entity; a point whose three coordinates lie strictly between -0.00001 and
// 0.00001 is a break point that ends the polyline and starts the next.
// ---------------------------------------------------------------------------

/// Writes the file head to stream, which stays the caller's: the interface
/// never closes it (DXFClose flushes it and lets it go). A stream the interface
/// opened itself and still holds is closed first.
///   (nullptr) => false, nothing changes;  (stdout) => true, head written
PELTOOLS_API bool DXFStart(std::FILE* stream);
/// Closes a stream the interface opened itself (a caller's stream is only let
/// go), then opens path (OS bytes, replacing an existing file) and writes the
/// head. False when the file cannot be opened (or path is null); the previous
/// stream is gone all the same.
///   ("/tmp/a.dxf") => true;  ("/no/such/dir/a.dxf") => false, no stream
PELTOOLS_API bool DXFStart(const char* path);
/// DXFStart(path) with a UTF-8 path, whatever the host's code page.
PELTOOLS_API bool DXFStart(const std::string& utf8Path);
/// DXFStart(path) with a UTF-16 path.
PELTOOLS_API bool DXFStart(const std::wstring& path);
/// With a stream set and a name: appends a layer (name copied, colour kept as
/// it is) and writes its table entry "ML<colour>" at once.
///   ("Scan", 3) => table entry ML3 of colour 3; entities carry layer Scan
PELTOOLS_API void DXFAddLayer(const char* name, int colour);
/// Stores a copy of line as a new polyline of the first layer named name.
/// Needs no stream. False, nothing stored, when no layer has that name.
///   ("Scan", line) => true when Scan was declared;  ("Nope", line) => false
PELTOOLS_API bool DXFAddDataToLayer(const char* name, std::vector<PelVec3d>& line);
/// Ends the table section and writes the entities of every layer: polylines
/// (split at break points; the stored break point is overwritten by the point
/// after it), then the marked and labelled points with their TEXT entities.
PELTOOLS_API void DXFBeginData();
/// Writes text to the stream unchanged (no line end added); null does nothing.
PELTOOLS_API void DXFAdd(const char* text);
/// Writes nothing and changes nothing.
PELTOOLS_API void DXFAdd(PelVec3d& point, int colour, const char* layer);
/// Writes the end of the entity section and of the file; the stream stays set.
PELTOOLS_API void DXFEnde();
/// Closes a stream the interface opened (a caller's stream is flushed and let
/// go, still open) and clears it.
PELTOOLS_API void DXFClose();
/// DXFClose, reporting: true when everything written since DXFStart reached
/// the stream and the stream was flushed and (when the interface opened it)
/// closed without error; false on a write error (a full disc among them) and
/// when no stream was set.
///   DXFStart("/tmp/a.dxf") ... DXFEnde(), DXFCloseChecked() => true
///   DXFStart("/dev/full") ... DXFCloseChecked() => false
PELTOOLS_API bool DXFCloseChecked();
/// Discards every layer and clears the stream; a stream the interface opened
/// itself is closed, a caller's stream is left open.
PELTOOLS_API void DXFDestroy();

}  // namespace peltools
