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

// The fixed text in front of each entity of one layer, composed once per layer.
struct LayerHeads {
  std::string point;
  std::string polyline;
  std::string vertex;
  std::string text;

  explicit LayerHeads(const detail::DxfLayerRecord& layer) {
    const std::string name = dxf::oneLine(layer.name);
    point = dxf::pointHead(name, layer.colour);
    text = std::string(dxf::frag::kText) + name + "\n62\n" + std::to_string(layer.colour) + "\n";
    polyline = dxf::polylineHead(name, layer.colour);
    vertex = dxf::vertexHead(name);
  }
};

}  // namespace

DxfFileWriter::DxfFileWriter(const std::wstring& path, bool& ok) {
  init();
  ok = false;
  file_ = platform::openFile(path, "wt");
  if (file_ == nullptr) return;
  ok_ = true;
  ok = true;
}

// A copy takes the geometry only: two writers flushing and closing one FILE
// would write the data twice and close the stream twice.
DxfFileWriter::DxfFileWriter(const DxfFileWriter& other)
    : file_(nullptr), ok_(false), layers_(other.layers_), defaultColour_(other.defaultColour_) {}

DxfFileWriter& DxfFileWriter::operator=(const DxfFileWriter& other) {
  if (this == &other) return *this;
  layers_ = other.layers_;
  defaultColour_ = other.defaultColour_;
  return *this;
}

DxfFileWriter::DxfFileWriter(DxfFileWriter&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      ok_(std::exchange(other.ok_, false)),
      layers_(std::move(other.layers_)),
      defaultColour_(other.defaultColour_) {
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

void DxfFileWriter::closeFile() {
  if (ok_) {
    flushDataToFile();
    std::fclose(file_);
  }
  file_ = nullptr;
  ok_ = false;
}

bool DxfFileWriter::isOk() const {
  return ok_;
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
  const bool usable = std::isfinite(textHeight) && textHeight > 0;
  l->labels.push_back(detail::DxfLabelRecord{p, usable ? textHeight : 1.0});
}

void DxfFileWriter::flushDataToFile() {
  if (!ok_) return;
  using namespace dxf::frag;
  const int decimals = units.getMeterUnit().precision();
  dxf::Sink out(file_);

  out.put(kSection);
  out.put(kTables);
  out.put(kTable);
  out.put(kLayerTable);
  for (const detail::DxfLayerRecord& layer : layers_) {
    out.put(kLayerEntry);
    out.put(dxf::oneLine(layer.name));
    out.put("\n");
    out.put(kColour);
    out.putInt(layer.colour);
    out.put("\n");
    out.put(kLineType);
  }
  out.put(kEndTab);
  out.put(kEndSec);
  out.put(kSection);
  out.put(kEntities);

  for (const detail::DxfLayerRecord& layer : layers_) {
    const LayerHeads heads(layer);
    layer.points.forEach([&](const PelVec3d& p) {
      out.put(heads.point);
      out.putCoordinates(p.x, p.y, p.z, 4);
    });
    for (const dxf::PointStore& line : layer.polylines) {
      out.put(heads.polyline);
      line.forEach([&](const PelVec3d& p) {
        out.put(heads.vertex);
        out.putCoordinates(p.x, p.y, p.z, decimals);
        out.put(kVertexFlags);
      });
      out.put(kSeqEnd);
    }
    for (const detail::DxfLabelRecord& label : layer.labels) {
      const PelVec3d& p = label.point;
      out.put(heads.point);
      out.putCoordinates(p.x, p.y, p.z, 4);
      if (p.label.empty()) continue;
      out.put(heads.text);
      out.putCoordinates(p.x, p.y, p.z, 4);
      // Height, rotation 0, then the text itself.
      out.put("40\n");
      out.put(dxf::formatFixed(label.height, label.height >= 0.01 ? 4 : 8));
      out.put("\n50\n0\n1\n");
      out.put(dxf::oneLine(p.label));
      out.put("\n");
    }
  }
  out.put(kEof);
}

}  // namespace peltools
