// DxfFileWriter: the DXF writer class. It keeps layers, points, polylines and
// labels in memory and writes the whole file (layer table, then each layer's
// entities) through dxf::Sink when it is closed or destroyed. The free
// functions are in DxfFunctions.cpp, the shared fragments in DxfFormat.cpp.
#include <peltools/Dxf.h>
#include <peltools/Units.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "dxf/DxfFormat.h"
#include "dxf/DxfLayerRecord.h"
#include "platform/fs.h"

namespace peltools {
namespace {

constexpr std::uint64_t kNoLayer = std::numeric_limits<std::uint64_t>::max();

}  // namespace

DxfFileWriter::DxfFileWriter(const std::wstring& path, bool& ok) {
  init();
  ok = false;
  file_ = platform::openFile(path, "wt");
  if (file_ == nullptr) return;
  ok_ = true;
  ok = true;
}

DxfFileWriter::DxfFileWriter(const std::string& utf8Path, bool& ok) {
  init();
  ok = false;
  file_ = platform::openFile(utf8Path, "wt");
  if (file_ == nullptr) return;
  ok_ = true;
  ok = true;
}

// A copy takes the geometry only: two writers flushing and closing one FILE
// would write the data twice and close the stream twice.
DxfFileWriter::DxfFileWriter(const DxfFileWriter& other)
    : file_(nullptr),
      ok_(false),
      layers_(other.layers_),
      defaultColour_(other.defaultColour_),
      precision_(other.precision_) {}

DxfFileWriter& DxfFileWriter::operator=(const DxfFileWriter& other) {
  if (this == &other) return *this;
  layers_ = other.layers_;
  defaultColour_ = other.defaultColour_;
  precision_ = other.precision_;
  return *this;
}

DxfFileWriter::DxfFileWriter(DxfFileWriter&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      ok_(std::exchange(other.ok_, false)),
      layers_(std::move(other.layers_)),
      defaultColour_(other.defaultColour_),
      precision_(other.precision_) {
  other.layers_.clear();
}

DxfFileWriter& DxfFileWriter::operator=(DxfFileWriter&& other) noexcept {
  if (this == &other) return *this;
  closeFile();
  file_ = std::exchange(other.file_, nullptr);
  ok_ = std::exchange(other.ok_, false);
  layers_ = std::move(other.layers_);
  other.layers_.clear();
  defaultColour_ = other.defaultColour_;
  precision_ = other.precision_;
  return *this;
}

DxfFileWriter::~DxfFileWriter() {
  closeFile();
}

void DxfFileWriter::init() {
  file_ = nullptr;
  ok_ = false;
  defaultColour_ = 1;
}

bool DxfFileWriter::closeFile() {
  bool written = false;
  if (ok_) {
    written = flushDataToFile();
    // fclose flushes the stream's own buffer: a full disc may show only here.
    written = std::ferror(file_) == 0 && written;
    written = std::fclose(file_) == 0 && written;
  }
  file_ = nullptr;
  ok_ = false;
  return written;
}

bool DxfFileWriter::isOk() const {
  return ok_;
}

bool DxfFileWriter::close() {
  return closeFile();
}

void DxfFileWriter::setPrecision(int decimals) {
  precision_ = decimals < 0 ? -1 : decimals;
}

int DxfFileWriter::precision() const {
  return precision_;
}

void DxfFileWriter::addLayer(const char* name, int colour) {
  if (!ok_ || name == nullptr) return;
  detail::DxfLayerRecord layer;
  layer.name = name;
  layer.colour = (colour < 1 || colour > 255) ? defaultColour_ : colour;
  layers_.push_back(std::move(layer));
}

std::uint64_t DxfFileWriter::getLayerIndexForNewOrExistingLayer(const char* name) const {
  const std::string_view wanted(name);
  for (std::size_t i = layers_.size(); i-- > 0;) {
    if (layers_[i].name == wanted) return i;
  }
  return kNoLayer;
}

detail::DxfLayerRecord* DxfFileWriter::findLayer(const char* name) {
  if (!ok_ || name == nullptr) return nullptr;
  const std::uint64_t i = getLayerIndexForNewOrExistingLayer(name);
  if (i == kNoLayer) return nullptr;
  return &layers_[static_cast<std::size_t>(i)];
}

void DxfFileWriter::addPointToLayer(const PelVec3d& p, const char* layer) {
  if (detail::DxfLayerRecord* l = findLayer(layer)) l->points.push_back(p);
}

void DxfFileWriter::addPointsToLayer(const std::vector<PelVec3d>& pts, const char* layer) {
  if (detail::DxfLayerRecord* l = findLayer(layer)) l->points.append(pts.data(), pts.size());
}

void DxfFileWriter::addPolygonalLineToLayer(const std::vector<PelVec3d>& line, const char* layer) {
  detail::DxfLayerRecord* l = findLayer(layer);
  if (l == nullptr) return;
  l->polylines.emplace_back();
  l->polylines.back().append(line.data(), line.size());
}

void DxfFileWriter::addPointToPolygonalLine(const PelVec3d& p, const char* layer) {
  detail::DxfLayerRecord* l = findLayer(layer);
  if (l == nullptr) return;
  if (l->polylines.empty()) l->polylines.emplace_back();
  l->polylines.back().push_back(p);
}

void DxfFileWriter::addLabelledPointToLayer(const PelVec3d& p, const char* layer,
                                            double textHeight) {
  detail::DxfLayerRecord* l = findLayer(layer);
  if (l == nullptr) return;
  l->labels.push_back(detail::DxfLabelRecord{p, dxf::usableTextHeight(textHeight)});
}

bool DxfFileWriter::flushDataToFile() {
  if (!ok_) return false;
  using namespace dxf::frag;
  const int decimals = precision_ >= 0 ? precision_ : units.getMeterUnit().precision();
  dxf::Sink out(file_);

  std::vector<dxf::LayerHeads> heads;
  heads.reserve(layers_.size());
  dxf::writeFileHead(out);
  for (const detail::DxfLayerRecord& layer : layers_) {
    heads.emplace_back(layer.name, layer.colour);
    out.put(heads.back().tableEntry);
  }
  dxf::writeTableEnd(out);

  for (std::size_t i = 0; i < layers_.size(); ++i) {
    const detail::DxfLayerRecord& layer = layers_[i];
    const dxf::LayerHeads& h = heads[i];
    layer.points.forEach([&](const dxf::Xyz& p) {
      out.put(h.point);
      out.putCoordinates(p.x, p.y, p.z, 4);
    });
    for (const dxf::PointStore& line : layer.polylines) {
      out.put(h.polyline);
      line.forEach([&](const dxf::Xyz& p) {
        out.put(h.vertex);
        out.putCoordinates(p.x, p.y, p.z, decimals);
        out.put(kVertexFlags);
      });
      out.put(kSeqEnd);
    }
    for (const detail::DxfLabelRecord& label : layer.labels) {
      const PelVec3d& p = label.point;
      dxf::writeLabelledPoint(out, h, p.x, p.y, p.z, p.label, label.height);
    }
  }
  out.put(kEof);
  out.drain();
  return !out.failed();
}

}  // namespace peltools
