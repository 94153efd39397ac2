// The step-by-step DXF interface over one global state.
#include <peltools/Dxf.h>
#include <peltools/Units.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dxf/DxfFormat.h"
#include "platform/fs.h"

namespace peltools {
namespace {

struct FunctionLayer {
  std::string name;
  std::int32_t colour;
  std::vector<std::vector<PelVec3d>> polylines;
};

// One per process. At unload the layers are freed; a stream still set is not
// closed (the process's exit flushes it).
struct FunctionState {
  std::FILE* stream = nullptr;
  bool ownsStream = false;  // opened by DXFStart(path), so ours to close
  bool failed = false;      // some bytes since DXFStart did not reach the stream
  std::vector<FunctionLayer> layers;

  // True when the stream took everything and let go of it without error.
  bool release() {
    bool fine = stream != nullptr && !failed;
    if (stream != nullptr) {
      fine = std::ferror(stream) == 0 && fine;
      if (ownsStream) {
        fine = std::fclose(stream) == 0 && fine;
      } else {
        fine = std::fflush(stream) == 0 && fine;
      }
    }
    stream = nullptr;
    ownsStream = false;
    failed = false;
    return fine;
  }

  // Remembers whether a sink lost bytes; called as each one goes.
  void note(dxf::Sink& out) {
    out.drain();
    if (out.failed()) failed = true;
  }
};

FunctionState state;

bool isBreakPoint(const PelVec3d& p) {
  constexpr double kLimit = 0.00001;
  return p.x > -kLimit && p.x < kLimit && p.y > -kLimit && p.y < kLimit && p.z > -kLimit &&
         p.z < kLimit;
}

void writeHead(std::FILE* stream) {
  dxf::Sink out(stream);
  dxf::writeFileHead(out);
  state.note(out);
}

bool startOwned(std::FILE* stream) {
  if (stream == nullptr) return false;
  state.stream = stream;
  state.ownsStream = true;
  writeHead(stream);
  return true;
}

// Pass 1: the polylines. A break point ends the polyline and starts the next;
// the stored break point is then replaced by the point after it, which is
// written as the first vertex of the new polyline and not visited again.
void writePolylines(dxf::Sink& out, FunctionLayer& layer, const std::string& name, int decimals) {
  using namespace dxf::frag;
  const std::string head = dxf::polylineHead(name, layer.colour);
  const std::string vertexHead = dxf::vertexHead(name);
  auto vertex = [&](const PelVec3d& p) {
    out.put(vertexHead);
    out.putCoordinates(p.x, p.y, p.z, decimals);
    out.put(kVertexFlags);
  };

  for (std::vector<PelVec3d>& line : layer.polylines) {
    out.put(head);
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i].isMarker) continue;
      if (!isBreakPoint(line[i])) {
        vertex(line[i]);
        continue;
      }
      out.put(kSeqEnd);
      out.put(head);
      if (i + 1 < line.size()) {
        line[i] = line[i + 1];
        ++i;
        vertex(line[i - 1]);
        continue;
      }
      vertex(line[i]);
    }
    out.put(kSeqEnd);
  }
}

// Pass 2: marked and labelled points, colour 0, each label a TEXT entity.
void writeMarkedPoints(dxf::Sink& out, const FunctionLayer& layer, const std::string& name) {
  using namespace dxf::frag;
  const std::string pointHead = dxf::pointHead(name, 0);
  const std::string textHead = std::string(kText) + name + "\n62\n0\n";
  for (const std::vector<PelVec3d>& line : layer.polylines) {
    for (const PelVec3d& p : line) {
      if (isBreakPoint(p)) continue;
      if (p.label.empty() && !p.isMarker) continue;
      out.put(pointHead);
      out.putCoordinates(p.x, p.y, p.z, 4);
      if (p.label.empty()) continue;
      out.put(textHead);
      out.putCoordinates(p.x, p.y, p.z, 4);
      out.put(kTextAttr);
      out.put(dxf::dxfText(p.label));
      out.put("\n");
    }
  }
}

}  // namespace

bool DXFStart(std::FILE* stream) {
  if (stream == nullptr) return false;
  if (stream != state.stream) {
    static_cast<void>(state.release());
    state.stream = stream;
    state.ownsStream = false;
  }
  writeHead(stream);
  return true;
}

bool DXFStart(const char* path) {
  static_cast<void>(state.release());
  if (path == nullptr) return false;
  // Narrow paths are handed to the OS as they are (bytes, UTF-8 by convention).
  return startOwned(platform::openFile(std::string(path), "wt"));
}

bool DXFStart(const std::string& utf8Path) {
  static_cast<void>(state.release());
  return startOwned(platform::openFile(utf8Path, "wt"));
}

bool DXFStart(const std::wstring& path) {
  static_cast<void>(state.release());
  return startOwned(platform::openFile(path, "wt"));
}

void DXFAddLayer(const char* name, int colour) {
  if (state.stream == nullptr || name == nullptr) return;
  state.layers.push_back(FunctionLayer{name, colour, {}});
  dxf::Sink out(state.stream);
  out.put(dxf::frag::kLayerEntry);
  out.put("ML");
  out.putInt(colour);
  out.put("\n");
  out.put(dxf::frag::kColour);
  out.putInt(colour);
  out.put("\n");
  out.put(dxf::frag::kLineType);
  state.note(out);
}

bool DXFAddDataToLayer(const char* name, std::vector<PelVec3d>& line) {
  if (name == nullptr) return false;
  const std::string_view wanted(name);
  for (FunctionLayer& layer : state.layers) {
    if (layer.name != wanted) continue;
    layer.polylines.push_back(line);
    return true;
  }
  return false;
}

void DXFBeginData() {
  if (state.stream == nullptr) return;
  using namespace dxf::frag;
  const int decimals = units.getMeterUnit().precision();
  dxf::Sink out(state.stream);
  out.put(kEndTab);
  out.put(kEndSec);
  out.put(kSection);
  out.put(kEntities);
  for (FunctionLayer& layer : state.layers) {
    const std::string name = dxf::dxfText(layer.name);
    writePolylines(out, layer, name, decimals);
    writeMarkedPoints(out, layer, name);
  }
  state.note(out);
}

void DXFAdd(const char* text) {
  if (state.stream == nullptr || text == nullptr) return;
  if (std::fputs(text, state.stream) < 0) state.failed = true;
}

void DXFAdd(PelVec3d& /*point*/, int /*colour*/, const char* /*layer*/) {}

void DXFEnde() {
  if (state.stream == nullptr) return;
  dxf::Sink out(state.stream);
  out.put(dxf::frag::kEof);
  state.note(out);
}

void DXFClose() {
  static_cast<void>(state.release());
}

bool DXFCloseChecked() {
  return state.release();
}

void DXFDestroy() {
  state.layers.clear();
  static_cast<void>(state.release());
}

}  // namespace peltools
