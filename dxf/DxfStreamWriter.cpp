// DxfStreamWriter: the DXF writer that holds nothing. The head and each layer's
// table entry go out as the layers are declared, the end of the table with the
// first entity, and every entity through one dxf::Sink the moment it is given.
// The fragments and their order are DxfFileWriter's (DxfFileWriter.cpp), so
// the same entities in that writer's order give the same file.
#include <peltools/Dxf.h>
#include <peltools/Units.h>

#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dxf/DxfFormat.h"
#include "platform/fs.h"

namespace peltools {
namespace detail {

constexpr std::size_t kNoLayer = std::numeric_limits<std::size_t>::max();

// The layers as entities find them: by number, or by name the last declared
// of that name. Hosts send long runs to one layer: the layer found last
// (hint) is tried first. It is the last of its name, since no layer can be
// declared once entities are written or batches made.
struct DxfLayerSet {
  std::vector<std::string> names;  // as declared
  std::vector<dxf::LayerHeads> heads;

  const dxf::LayerHeads* find(const char* name, std::size_t& hint) const {
    if (name == nullptr) return nullptr;
    const std::string_view wanted(name);
    if (hint != kNoLayer && names[hint] == wanted) return &heads[hint];
    for (std::size_t i = names.size(); i-- > 0;) {
      if (names[i] != wanted) continue;
      hint = i;
      return &heads[i];
    }
    return nullptr;
  }

  const dxf::LayerHeads* find(int layer, std::size_t& /*hint*/) const {
    if (layer < 0 || static_cast<std::size_t>(layer) >= heads.size()) return nullptr;
    return &heads[static_cast<std::size_t>(layer)];
  }
};

// The entities' bytes, into a file's sink or a batch's memory: the fragments
// and their order of DxfFileWriter.
struct DxfEntityOut {
  explicit DxfEntityOut(dxf::Sink& sink) : out(sink) {}

  dxf::Sink& out;
  const dxf::LayerHeads* polyline = nullptr;  // the open polyline's layer
  int vertexDecimals = 4;

  void endPolyline() {
    if (polyline == nullptr) return;
    out.put(dxf::frag::kSeqEnd);
    polyline = nullptr;
  }

  void point(const dxf::LayerHeads& h, const PelVec3d& p) {
    out.put(h.point);
    out.putCoordinates(p.x, p.y, p.z, 4);
  }

  void beginPolyline(const dxf::LayerHeads& h, int decimals) {
    vertexDecimals = decimals;
    out.put(h.polyline);
    polyline = &h;
  }

  void vertex(const PelVec3d& p) {
    out.put(polyline->vertex);
    out.putCoordinates(p.x, p.y, p.z, vertexDecimals);
    out.put(dxf::frag::kVertexFlags);
  }

  void labelledPoint(const dxf::LayerHeads& h, const PelVec3d& p, double textHeight) {
    dxf::writeLabelledPoint(out, h, p.x, p.y, p.z, p.label, dxf::usableTextHeight(textHeight));
  }
};

// The entity members of the writer and of its batches, on their state S:
// S gives layers(), hint, entities, beginEntity() and vertexDecimals().
template <class S>
struct DxfEntities {
  template <class Layer>
  static void points(S& s, const PelVec3d* pts, std::size_t count, Layer layer) {
    const dxf::LayerHeads* h = s.layers().find(layer, s.hint);
    if (h == nullptr) return;
    s.beginEntity();
    for (std::size_t i = 0; i < count; ++i) s.entities.point(*h, pts[i]);
  }

  // A polyline of the layer, or (not found) only the end of an open one.
  template <class Layer>
  static void beginPolyline(S& s, Layer layer) {
    const dxf::LayerHeads* h = s.layers().find(layer, s.hint);
    if (h == nullptr) {
      s.entities.endPolyline();
      return;
    }
    s.beginEntity();
    s.entities.beginPolyline(*h, s.vertexDecimals());
  }

  static void vertices(S& s, const PelVec3d* pts, std::size_t count) {
    if (s.entities.polyline == nullptr) return;
    for (std::size_t i = 0; i < count; ++i) s.entities.vertex(pts[i]);
  }

  static void polyline(S& s, const std::vector<PelVec3d>& line, const char* layer) {
    beginPolyline(s, layer);
    if (s.entities.polyline == nullptr) return;
    vertices(s, line.data(), line.size());
    s.entities.endPolyline();
  }

  template <class Layer>
  static void labelledPoint(S& s, const PelVec3d& p, Layer layer, double textHeight) {
    const dxf::LayerHeads* h = s.layers().find(layer, s.hint);
    if (h == nullptr) return;
    s.beginEntity();
    s.entities.labelledPoint(*h, p, textHeight);
  }
};

struct DxfStreamState {
  DxfStreamState(std::FILE* stream, bool ownsStream)
      : file(stream), owns(ownsStream), out(stream), entities(out) {
    dxf::writeFileHead(out);
  }

  std::FILE* file;
  bool owns;  // opened here, so closed here
  dxf::Sink out;
  DxfEntityOut entities;
  DxfLayerSet declared;
  // The layers as batches see them, made with the first batch; from then on
  // no layer can be declared.
  std::shared_ptr<const DxfLayerSet> shared;
  bool entitiesBegun = false;
  int precision = -1;
  std::size_t hint = kNoLayer;

  const DxfLayerSet& layers() const { return shared ? *shared : declared; }

  int vertexDecimals() const {
    return precision >= 0 ? precision : units.getMeterUnit().precision();
  }

  // Everything an entity needs first: the end of an open polyline, and the
  // end of the layer table before the first entity.
  void beginEntity() {
    entities.endPolyline();
    if (!entitiesBegun) {
      dxf::writeTableEnd(out);
      entitiesBegun = true;
    }
  }

  // The end of the file; true when every byte reached the stream and it was
  // closed (or, for a caller's stream, flushed) without error.
  bool finish() {
    beginEntity();
    out.put(dxf::frag::kEof);
    out.drain();
    bool written = !out.failed() && std::ferror(file) == 0;
    // The stream's own buffer is written by fclose or fflush: a full disc may
    // show only there.
    if (owns) {
      written = std::fclose(file) == 0 && written;
    } else {
      written = std::fflush(file) == 0 && written;
    }
    file = nullptr;
    return written;
  }
};

struct DxfBatchState {
  DxfBatchState(std::shared_ptr<const DxfLayerSet> layerSet, int vertexPlaces)
      : set(std::move(layerSet)), entities(out), decimals(vertexPlaces) {}

  std::shared_ptr<const DxfLayerSet> set;
  dxf::Sink out;  // in memory
  DxfEntityOut entities;
  int decimals;
  std::size_t hint = kNoLayer;

  const DxfLayerSet& layers() const { return *set; }
  int vertexDecimals() const { return decimals; }
  void beginEntity() { entities.endPolyline(); }
};

}  // namespace detail

namespace {

std::unique_ptr<detail::DxfStreamState> openState(std::FILE* file, bool owns, bool& ok) {
  ok = file != nullptr;
  if (file == nullptr) return nullptr;
  return std::make_unique<detail::DxfStreamState>(file, owns);
}

}  // namespace

DxfStreamWriter::DxfStreamWriter(const std::wstring& path, bool& ok)
    : state_(openState(platform::openFile(path, "wt"), true, ok)) {}

DxfStreamWriter::DxfStreamWriter(const std::string& utf8Path, bool& ok)
    : state_(openState(platform::openFile(utf8Path, "wt"), true, ok)) {}

DxfStreamWriter::DxfStreamWriter(std::FILE* stream) {
  bool ok = false;
  state_ = openState(stream, false, ok);
}

DxfStreamWriter::DxfStreamWriter(DxfStreamWriter&& other) noexcept = default;

DxfStreamWriter& DxfStreamWriter::operator=(DxfStreamWriter&& other) noexcept {
  if (this == &other) return *this;
  if (state_) static_cast<void>(state_->finish());
  state_ = std::move(other.state_);
  return *this;
}

DxfStreamWriter::~DxfStreamWriter() {
  if (state_) static_cast<void>(state_->finish());
}

bool DxfStreamWriter::isOk() const {
  return state_ != nullptr;
}

void DxfStreamWriter::setPrecision(int decimals) {
  if (state_) state_->precision = decimals < 0 ? -1 : decimals;
}

int DxfStreamWriter::addLayer(const char* name, int colour) {
  if (!state_ || name == nullptr || state_->entitiesBegun || state_->shared) return -1;
  if (colour < 1 || colour > 255) colour = 1;
  detail::DxfLayerSet& set = state_->declared;
  set.names.emplace_back(name);
  set.heads.emplace_back(set.names.back(), colour);
  state_->out.put(set.heads.back().tableEntry);
  return static_cast<int>(set.heads.size() - 1);
}

// Each entity member comes in a by-name and a by-number form; both share
// DxfEntities with the batch's members.
using WriterEntities = detail::DxfEntities<detail::DxfStreamState>;
using BatchEntities = detail::DxfEntities<detail::DxfBatchState>;

void DxfStreamWriter::addPoint(const PelVec3d& p, const char* layer) {
  addPoints(&p, 1, layer);
}

void DxfStreamWriter::addPoint(const PelVec3d& p, int layer) {
  addPoints(&p, 1, layer);
}

void DxfStreamWriter::addPoints(const PelVec3d* pts, std::size_t count, const char* layer) {
  if (state_) WriterEntities::points(*state_, pts, count, layer);
}

void DxfStreamWriter::addPoints(const PelVec3d* pts, std::size_t count, int layer) {
  if (state_) WriterEntities::points(*state_, pts, count, layer);
}

void DxfStreamWriter::beginPolyline(const char* layer) {
  if (state_) WriterEntities::beginPolyline(*state_, layer);
}

void DxfStreamWriter::beginPolyline(int layer) {
  if (state_) WriterEntities::beginPolyline(*state_, layer);
}

void DxfStreamWriter::addVertex(const PelVec3d& p) {
  addVertices(&p, 1);
}

void DxfStreamWriter::addVertices(const PelVec3d* pts, std::size_t count) {
  if (state_) WriterEntities::vertices(*state_, pts, count);
}

void DxfStreamWriter::endPolyline() {
  if (state_) state_->entities.endPolyline();
}

void DxfStreamWriter::addPolyline(const std::vector<PelVec3d>& line, const char* layer) {
  if (state_) WriterEntities::polyline(*state_, line, layer);
}

void DxfStreamWriter::addLabelledPoint(const PelVec3d& p, const char* layer, double textHeight) {
  if (state_) WriterEntities::labelledPoint(*state_, p, layer, textHeight);
}

void DxfStreamWriter::addLabelledPoint(const PelVec3d& p, int layer, double textHeight) {
  if (state_) WriterEntities::labelledPoint(*state_, p, layer, textHeight);
}

DxfEntityBatch DxfStreamWriter::makeBatch() {
  if (!state_) return DxfEntityBatch();
  if (!state_->shared) {
    state_->shared = std::make_shared<const detail::DxfLayerSet>(std::move(state_->declared));
    state_->declared = detail::DxfLayerSet{};
    state_->hint = detail::kNoLayer;
  }
  return DxfEntityBatch(
      std::make_unique<detail::DxfBatchState>(state_->shared, state_->vertexDecimals()));
}

bool DxfStreamWriter::addBatch(const DxfEntityBatch& batch) {
  if (!state_ || !batch.state_ || batch.state_->set != state_->shared) return false;
  state_->beginEntity();
  state_->out.put(batch.state_->out.bytes());
  if (batch.state_->entities.polyline != nullptr) state_->out.put(dxf::frag::kSeqEnd);
  return true;
}

bool DxfStreamWriter::finish() {
  if (!state_) return false;
  const bool written = state_->finish();
  state_.reset();
  return written;
}

DxfEntityBatch::DxfEntityBatch() = default;
DxfEntityBatch::DxfEntityBatch(std::unique_ptr<detail::DxfBatchState> state)
    : state_(std::move(state)) {}
DxfEntityBatch::DxfEntityBatch(DxfEntityBatch&& other) noexcept = default;
DxfEntityBatch& DxfEntityBatch::operator=(DxfEntityBatch&& other) noexcept = default;
DxfEntityBatch::~DxfEntityBatch() = default;

void DxfEntityBatch::addPoint(const PelVec3d& p, const char* layer) {
  addPoints(&p, 1, layer);
}

void DxfEntityBatch::addPoint(const PelVec3d& p, int layer) {
  addPoints(&p, 1, layer);
}

void DxfEntityBatch::addPoints(const PelVec3d* pts, std::size_t count, const char* layer) {
  if (state_) BatchEntities::points(*state_, pts, count, layer);
}

void DxfEntityBatch::addPoints(const PelVec3d* pts, std::size_t count, int layer) {
  if (state_) BatchEntities::points(*state_, pts, count, layer);
}

void DxfEntityBatch::beginPolyline(const char* layer) {
  if (state_) BatchEntities::beginPolyline(*state_, layer);
}

void DxfEntityBatch::beginPolyline(int layer) {
  if (state_) BatchEntities::beginPolyline(*state_, layer);
}

void DxfEntityBatch::addVertex(const PelVec3d& p) {
  addVertices(&p, 1);
}

void DxfEntityBatch::addVertices(const PelVec3d* pts, std::size_t count) {
  if (state_) BatchEntities::vertices(*state_, pts, count);
}

void DxfEntityBatch::endPolyline() {
  if (state_) state_->entities.endPolyline();
}

void DxfEntityBatch::addPolyline(const std::vector<PelVec3d>& line, const char* layer) {
  if (state_) BatchEntities::polyline(*state_, line, layer);
}

void DxfEntityBatch::addLabelledPoint(const PelVec3d& p, const char* layer, double textHeight) {
  if (state_) BatchEntities::labelledPoint(*state_, p, layer, textHeight);
}

void DxfEntityBatch::addLabelledPoint(const PelVec3d& p, int layer, double textHeight) {
  if (state_) BatchEntities::labelledPoint(*state_, p, layer, textHeight);
}

std::size_t DxfEntityBatch::size() const {
  return state_ ? state_->out.bytes().size() : 0;
}

void DxfEntityBatch::reserve(std::size_t bytes) {
  if (state_) state_->out.reserve(bytes);
}

void DxfEntityBatch::clear() {
  if (!state_) return;
  state_->out.clear();
  state_->entities.polyline = nullptr;
}

}  // namespace peltools
