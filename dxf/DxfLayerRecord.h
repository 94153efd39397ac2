// Layer records of DxfFileWriter and the point store they keep geometry in.
#pragma once

#include <peltools/Dxf.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace peltools::dxf {

/// The coordinates of a point, all the writer keeps of a plain point or vertex
/// (a PelVec3d is 64 bytes with its label and flag, these 24).
struct Xyz {
  // Left unset: a block grows by resize and is filled at once, so zeroing
  // the new room first would only write it twice.
  Xyz() {}  // NOLINT(modernize-use-equals-default): "= default" would zero in resize
  Xyz(double px, double py, double pz) : x(px), y(py), z(pz) {}
  double x;
  double y;
  double z;
};

/// A growable array of point coordinates kept in blocks. A scanner's cloud has tens of
/// millions of points: one contiguous vector would hold up to twice the memory
/// after a doubling (and three times while it moves), and each move copies
/// every point. Blocks never move; only the last one has spare room, and it is
/// small against what is stored (an eighth of the size, at most 1 MiB), so the
/// store stays within a few percent of the points it holds.
class PointStore {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  void push_back(const PelVec3d& p) {
    if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) openBlock(1);
    blocks_.back().push_back(Xyz{p.x, p.y, p.z});
    ++size_;
  }

  void append(const PelVec3d* first, std::size_t count) {
    while (count != 0) {
      if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) {
        openBlock(count);
      }
      std::vector<Xyz>& block = blocks_.back();
      const std::size_t n = std::min(count, block.capacity() - block.size());
      const std::size_t at = block.size();
      block.resize(at + n);  // within the capacity: no move, and one size update
      Xyz* out = block.data() + at;
      for (std::size_t i = 0; i < n; ++i) out[i] = Xyz{first[i].x, first[i].y, first[i].z};
      first += n;
      count -= n;
      size_ += n;
    }
  }

  /// Calls f(point) for each point's coordinates in order.
  template <class F>
  void forEach(F&& f) const {
    for (const std::vector<Xyz>& block : blocks_) {
      for (const Xyz& p : block) f(p);
    }
  }

 private:
  static constexpr std::size_t kMinBlock = 16;
  static constexpr std::size_t kMaxBlock = (std::size_t{1} << 20) / sizeof(Xyz);

  // A batch larger than the usual block gets a block of exactly its size, so
  // adding a whole cloud at once costs no spare room at all.
  void openBlock(std::size_t wanted) {
    const std::size_t grow = std::clamp(size_ / 8, kMinBlock, kMaxBlock);
    blocks_.emplace_back();
    blocks_.back().reserve(std::max(wanted, grow));
  }

  std::vector<std::vector<Xyz>> blocks_;
  std::size_t size_ = 0;
};

}  // namespace peltools::dxf

namespace peltools::detail {

struct DxfLabelRecord {
  PelVec3d point;
  double height = 1.0;
};

struct DxfLayerRecord {
  std::string name;
  std::int32_t colour = 1;
  dxf::PointStore points;
  std::vector<dxf::PointStore> polylines;
  std::vector<DxfLabelRecord> labels;
};

}  // namespace peltools::detail
