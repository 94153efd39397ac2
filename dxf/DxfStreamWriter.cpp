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

struct DxfStreamState {
  DxfStreamState(std::FILE* stream, bool ownsStream) : file(stream), owns(ownsStream), out(stream) {
    dxf::writeFileHead(out);
  }

  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

  std::FILE* file;
  bool owns;  // opened here, so closed here
  dxf::Sink out;
  std::vector<std::string> names;  // as declared, for the look-up
  std::vector<dxf::LayerHeads> heads;
  bool entitiesBegun = false;
  const dxf::LayerHeads* polyline = nullptr;  // the open polyline's layer
  int precision = -1;
  int vertexDecimals = 4;
  std::size_t lastFound = kNone;

  // The last declared layer of that name. Hosts send long runs to one layer:
  // the layer found last is tried first. It is the last of its name, since
  // no layer can be declared once entities are written.
  const dxf::LayerHeads* find(const char* name) {
    if (name == nullptr) return nullptr;
    const std::string_view wanted(name);
    if (lastFound != kNone && names[lastFound] == wanted) return &heads[lastFound];
    for (std::size_t i = names.size(); i-- > 0;) {
      if (names[i] != wanted) continue;
      lastFound = i;
      return &heads[i];
    }
    return nullptr;
  }

  const dxf::LayerHeads* find(int layer) const {
    if (layer < 0 || static_cast<std::size_t>(layer) >= heads.size()) return nullptr;
    return &heads[static_cast<std::size_t>(layer)];
  }

  void endPolyline() {
    if (polyline == nullptr) return;
    out.put(dxf::frag::kSeqEnd);
    polyline = nullptr;
  }

  // Everything an entity needs first: the end of an open polyline, and the
  // end of the layer table before the first entity.
  void beginEntity() {
    endPolyline();
    if (!entitiesBegun) {
      dxf::writeTableEnd(out);
      entitiesBegun = true;
    }
  }

  void point(const dxf::LayerHeads& h, const PelVec3d& p) {
    out.put(h.point);
    out.putCoordinates(p.x, p.y, p.z, 4);
  }

  // A polyline of the layer h, or (h null) only the end of an open one.
  void beginPolyline(const dxf::LayerHeads* h) {
    if (h == nullptr) {
      endPolyline();
      return;
    }
    beginEntity();
    vertexDecimals = precision >= 0 ? precision : units.getMeterUnit().precision();
    out.put(h->polyline);
    polyline = h;
  }

  void labelledPoint(const dxf::LayerHeads& h, const PelVec3d& p, double textHeight) {
    beginEntity();
    dxf::writeLabelledPoint(out, h, p.x, p.y, p.z, p.label, dxf::usableTextHeight(textHeight));
  }

  void vertex(const PelVec3d& p) {
    out.put(polyline->vertex);
    out.putCoordinates(p.x, p.y, p.z, vertexDecimals);
    out.put(dxf::frag::kVertexFlags);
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
  if (!state_ || name == nullptr || state_->entitiesBegun) return -1;
  if (colour < 1 || colour > 255) colour = 1;
  state_->names.emplace_back(name);
  state_->heads.emplace_back(state_->names.back(), colour);
  state_->out.put(state_->heads.back().tableEntry);
  return static_cast<int>(state_->heads.size() - 1);
}

namespace {

template <class Layer>
const dxf::LayerHeads* findIn(detail::DxfStreamState* state, Layer layer) {
  return state == nullptr ? nullptr : state->find(layer);
}

}  // namespace

// Each member below comes in a by-name and a by-number form; both find the
// layer's heads and share the rest.

void DxfStreamWriter::addPoint(const PelVec3d& p, const char* layer) {
  addPoints(&p, 1, layer);
}

void DxfStreamWriter::addPoint(const PelVec3d& p, int layer) {
  addPoints(&p, 1, layer);
}

void DxfStreamWriter::addPoints(const PelVec3d* pts, std::size_t count, const char* layer) {
  const dxf::LayerHeads* h = findIn(state_.get(), layer);
  if (h == nullptr) return;
  state_->beginEntity();
  for (std::size_t i = 0; i < count; ++i) state_->point(*h, pts[i]);
}

void DxfStreamWriter::addPoints(const PelVec3d* pts, std::size_t count, int layer) {
  const dxf::LayerHeads* h = findIn(state_.get(), layer);
  if (h == nullptr) return;
  state_->beginEntity();
  for (std::size_t i = 0; i < count; ++i) state_->point(*h, pts[i]);
}

void DxfStreamWriter::beginPolyline(const char* layer) {
  if (!state_) return;
  state_->beginPolyline(state_->find(layer));
}

void DxfStreamWriter::beginPolyline(int layer) {
  if (!state_) return;
  state_->beginPolyline(state_->find(layer));
}

void DxfStreamWriter::addVertex(const PelVec3d& p) {
  if (state_ && state_->polyline != nullptr) state_->vertex(p);
}

void DxfStreamWriter::addVertices(const PelVec3d* pts, std::size_t count) {
  if (!state_ || state_->polyline == nullptr) return;
  for (std::size_t i = 0; i < count; ++i) state_->vertex(pts[i]);
}

void DxfStreamWriter::endPolyline() {
  if (state_) state_->endPolyline();
}

void DxfStreamWriter::addPolyline(const std::vector<PelVec3d>& line, const char* layer) {
  if (!state_) return;
  beginPolyline(layer);
  if (state_->polyline == nullptr) return;
  addVertices(line.data(), line.size());
  state_->endPolyline();
}

void DxfStreamWriter::addLabelledPoint(const PelVec3d& p, const char* layer, double textHeight) {
  const dxf::LayerHeads* h = findIn(state_.get(), layer);
  if (h == nullptr) return;
  state_->labelledPoint(*h, p, textHeight);
}

void DxfStreamWriter::addLabelledPoint(const PelVec3d& p, int layer, double textHeight) {
  const dxf::LayerHeads* h = findIn(state_.get(), layer);
  if (h == nullptr) return;
  state_->labelledPoint(*h, p, textHeight);
}

bool DxfStreamWriter::finish() {
  if (!state_) return false;
  const bool written = state_->finish();
  state_.reset();
  return written;
}

}  // namespace peltools
