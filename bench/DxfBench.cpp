// DXF export of a scanner-sized cloud: 10 million points and 1 million
// polyline vertices in 4 layers, written to a file in /tmp.
//
//   DxfWriter/total  adding everything to a DxfFileWriter and destroying it
//   DxfWriter/flush  destruction only: the file written from memory
//   DxfStreamWriter  the same data through DxfStreamWriter, which writes each
//                    entity as it is given and holds nothing
//   FprintfBaseline  the same bytes from the same data with one fprintf per
//                    fixed text or value group
//
// Counters: points_per_s counts points and vertices (11 million per file),
// MB_per_s the file's bytes (10^6 per MB), mem_ratio the writer's peak heap
// over the bytes of the points it holds, allocs the writer's heap
// allocations (mem_MB for the stream writer: its peak heap in 10^6 bytes).
// After the run the three files are compared byte for byte.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <peltools/Dxf.h>
#include <peltools/Units.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

// --- heap accounting: live bytes, peak and number of allocations -------------

namespace {
std::atomic<std::int64_t> gLive{0};
std::atomic<std::int64_t> gPeak{0};
std::atomic<std::int64_t> gAllocs{0};

void* countedAlloc(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  const auto live = gLive.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
                    static_cast<std::int64_t>(malloc_usable_size(p));
  gAllocs.fetch_add(1);
  auto peak = gPeak.load();
  while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
  }
  return p;
}

void countedFree(void* p) noexcept {
  if (p == nullptr) return;
  gLive.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
  std::free(p);
}
}  // namespace

void* operator new(std::size_t n) {
  return countedAlloc(n);
}
void* operator new[](std::size_t n) {
  return countedAlloc(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return countedAlloc(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept {
  return operator new(n, t);
}
void operator delete(void* p) noexcept {
  countedFree(p);
}
void operator delete[](void* p) noexcept {
  countedFree(p);
}
void operator delete(void* p, std::size_t) noexcept {
  countedFree(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  countedFree(p);
}

namespace {

using peltools::PelVec3d;

constexpr int kLayers = 4;
constexpr std::size_t kPoints = 10'000'000;
constexpr std::size_t kVertices = 1'000'000;
constexpr std::size_t kPolylineLength = 1000;
constexpr std::size_t kBatch = 10'000;  // one scan line
const char* const kLayerNames[kLayers] = {"Scan 1", "Scan 2", "Ground", "Edges"};

std::string outPath(const char* what) {
  return "/tmp/peltools-dxf-bench-" + std::to_string(::getpid()) + "-" + what + ".dxf";
}

// Scanner-like coordinates: a few tens of metres around the instrument, full
// double precision, reproducible.
struct Cloud {
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  double next(double span) {
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return (static_cast<double>(z >> 11) / 9007199254740992.0 - 0.5) * span;
  }
  PelVec3d point() {
    const double x = next(80.0);
    const double y = next(80.0);
    const double z = next(12.0);
    return PelVec3d{"", false, x, y, z};
  }
};

// The whole data set in plain vectors, layer by layer.
struct Data {
  std::vector<std::vector<PelVec3d>> points;
  std::vector<std::vector<std::vector<PelVec3d>>> polylines;
};

Data makeData() {
  Cloud cloud;
  Data d;
  d.points.resize(kLayers);
  d.polylines.resize(kLayers);
  for (int l = 0; l < kLayers; ++l) {
    d.points[l].reserve(kPoints / kLayers);
    for (std::size_t i = 0; i < kPoints / kLayers; ++i) d.points[l].push_back(cloud.point());
    for (std::size_t k = 0; k < kVertices / kLayers / kPolylineLength; ++k) {
      std::vector<PelVec3d> line;
      line.reserve(kPolylineLength);
      for (std::size_t i = 0; i < kPolylineLength; ++i) line.push_back(cloud.point());
      d.polylines[l].push_back(std::move(line));
    }
  }
  return d;
}

std::uintmax_t fileSize(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return 0;
  std::fseek(f, 0, SEEK_END);
  const long n = std::ftell(f);
  std::fclose(f);
  return n < 0 ? 0 : static_cast<std::uintmax_t>(n);
}

void setCounters(benchmark::State& state, const std::string& path) {
  const double bytes = static_cast<double>(fileSize(path));
  state.counters["points_per_s"] = benchmark::Counter(
      static_cast<double>(kPoints + kVertices) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
  state.counters["MB_per_s"] = benchmark::Counter(
      bytes / 1e6 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["file_MB"] = bytes / 1e6;
}

// Feeds the writer the way a scanner host does: scan lines of points, and
// polylines as they are traced.
void fill(peltools::DxfFileWriter& w, Cloud& cloud, std::vector<PelVec3d>& batch) {
  for (int l = 0; l < kLayers; ++l) w.addLayer(kLayerNames[l], l + 1);
  for (int l = 0; l < kLayers; ++l) {
    for (std::size_t done = 0; done < kPoints / kLayers; done += kBatch) {
      batch.clear();
      for (std::size_t i = 0; i < kBatch; ++i) batch.push_back(cloud.point());
      w.addPointsToLayer(batch, kLayerNames[l]);
    }
    for (std::size_t k = 0; k < kVertices / kLayers / kPolylineLength; ++k) {
      batch.clear();
      for (std::size_t i = 0; i < kPolylineLength; ++i) batch.push_back(cloud.point());
      w.addPolygonalLineToLayer(batch, kLayerNames[l]);
    }
  }
}

void runWriter(benchmark::State& state, bool flushOnly) {
  const std::string path = outPath("writer");
  const std::wstring wpath(path.begin(), path.end());
  double ratio = 0.0;
  double allocs = 0.0;
  for (auto _ : state) {
    if (flushOnly) state.PauseTiming();
    Cloud cloud;
    std::vector<PelVec3d> batch;
    batch.reserve(kBatch);
    const std::int64_t before = gLive.load();
    gPeak.store(before);
    const std::int64_t allocsBefore = gAllocs.load();
    {
      bool ok = false;
      peltools::DxfFileWriter w(wpath, ok);
      if (!ok) {
        state.SkipWithError("cannot open the output file");
        break;
      }
      fill(w, cloud, batch);
      if (flushOnly) state.ResumeTiming();
    }
    const double held = static_cast<double>((kPoints + kVertices) * sizeof(PelVec3d));
    ratio = static_cast<double>(gPeak.load() - before) / held;
    allocs = static_cast<double>(gAllocs.load() - allocsBefore);
  }
  setCounters(state, path);
  state.counters["mem_ratio"] = ratio;
  state.counters["allocs"] = allocs;
}

// The same entities in the same order through the stream writer: the layers
// first, then each layer's scan lines of points and its polylines.
void BM_DxfStreamWriter(benchmark::State& state) {
  const std::string path = outPath("stream");
  double peak = 0.0;
  for (auto _ : state) {
    Cloud cloud;
    std::vector<PelVec3d> batch;
    batch.reserve(kBatch);
    const std::int64_t before = gLive.load();
    gPeak.store(before);
    bool ok = false;
    peltools::DxfStreamWriter w(path, ok);
    if (!ok) {
      state.SkipWithError("cannot open the output file");
      break;
    }
    for (int l = 0; l < kLayers; ++l) w.addLayer(kLayerNames[l], l + 1);
    for (int l = 0; l < kLayers; ++l) {
      for (std::size_t done = 0; done < kPoints / kLayers; done += kBatch) {
        batch.clear();
        for (std::size_t i = 0; i < kBatch; ++i) batch.push_back(cloud.point());
        w.addPoints(batch.data(), batch.size(), l);
      }
      for (std::size_t k = 0; k < kVertices / kLayers / kPolylineLength; ++k) {
        batch.clear();
        for (std::size_t i = 0; i < kPolylineLength; ++i) batch.push_back(cloud.point());
        w.addPolyline(batch, kLayerNames[l]);
      }
    }
    if (!w.finish()) state.SkipWithError("the file was not written whole");
    peak = static_cast<double>(gPeak.load() - before);
  }
  setCounters(state, path);
  state.counters["mem_MB"] = peak / 1e6;
}

void BM_DxfWriterTotal(benchmark::State& state) {
  runWriter(state, false);
}
void BM_DxfWriterFlush(benchmark::State& state) {
  runWriter(state, true);
}

// The plain writer: one fprintf per fixed text or value group, as the format
// is described, writing the same bytes as DxfFileWriter.
void writeWithFprintf(const std::string& path, const Data& d, int decimals) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return;
  std::fprintf(f, "0\nSECTION\n");
  std::fprintf(f, "2\nTABLES\n");
  std::fprintf(f, "0\nTABLE\n");
  std::fprintf(f, "2\nLAYER\n70\n2\n");
  for (int l = 0; l < kLayers; ++l) {
    std::fprintf(f, "0\nLAYER\n2\n%s\n", kLayerNames[l]);
    std::fprintf(f, "62\n%d\n", l + 1);
    std::fprintf(f, "6\nCONTINUOUS\n70\n0\n");
  }
  std::fprintf(f, "0\nENDTAB\n");
  std::fprintf(f, "0\nENDSEC\n");
  std::fprintf(f, "0\nSECTION\n");
  std::fprintf(f, "2\nENTITIES\n");
  for (int l = 0; l < kLayers; ++l) {
    for (const PelVec3d& p : d.points[l]) {
      std::fprintf(f, "0\nPOINT\n");
      std::fprintf(f, "8\n%s\n", kLayerNames[l]);
      std::fprintf(f, "62\n%d\n", l + 1);
      std::fprintf(f, "10\n%.4f\n20\n%.4f\n30\n%.4f\n", p.x, p.y, p.z);
    }
    for (const std::vector<PelVec3d>& line : d.polylines[l]) {
      std::fprintf(f, "0\nPOLYLINE\n");
      std::fprintf(f, "8\n%s\n62\n%d\n", kLayerNames[l], l + 1);
      std::fprintf(f, "66\n1\n70\n8\n40\n0.003\n41\n0.003\n");
      for (const PelVec3d& p : line) {
        std::fprintf(f, "0\nVERTEX\n");
        std::fprintf(f, "8\n%s\n", kLayerNames[l]);
        std::fprintf(f, "10\n%.*f\n20\n%.*f\n30\n%.*f\n", decimals, p.x, decimals, p.y, decimals,
                     p.z);
        std::fprintf(f, "70\n32\n");
      }
      std::fprintf(f, "0\nSEQEND\n");
    }
  }
  std::fprintf(f, "0\nENDSEC\n0\nEOF\n");
  std::fclose(f);
}

void BM_FprintfBaseline(benchmark::State& state) {
  const std::string path = outPath("fprintf");
  const Data d = makeData();
  const int decimals = units.getMeterUnit().precision();
  for (auto _ : state) writeWithFprintf(path, d, decimals);
  setCounters(state, path);
}

BENCHMARK(BM_DxfWriterTotal)
    ->Name("DxfWriter/total")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK(BM_DxfWriterFlush)
    ->Name("DxfWriter/flush")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK(BM_DxfStreamWriter)
    ->Name("DxfStreamWriter")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK(BM_FprintfBaseline)
    ->Name("FprintfBaseline")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

// Compares the two files in blocks; true when both exist and are equal.
bool sameFiles(const std::string& a, const std::string& b) {
  std::FILE* fa = std::fopen(a.c_str(), "rb");
  std::FILE* fb = std::fopen(b.c_str(), "rb");
  bool same = fa != nullptr && fb != nullptr;
  std::vector<char> ba(1 << 20), bb(1 << 20);
  while (same) {
    const std::size_t na = std::fread(ba.data(), 1, ba.size(), fa);
    const std::size_t nb = std::fread(bb.data(), 1, bb.size(), fb);
    same = na == nb && std::equal(ba.begin(), ba.begin() + static_cast<long>(na), bb.begin());
    if (na == 0) break;
  }
  if (fa != nullptr) std::fclose(fa);
  if (fb != nullptr) std::fclose(fb);
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const std::string writer = outPath("writer");
  const std::string stream = outPath("stream");
  const std::string baseline = outPath("fprintf");
  int rc = 0;
  if (fileSize(writer) != 0 && fileSize(baseline) != 0) {
    const bool same = sameFiles(writer, baseline);
    std::printf("writer and fprintf files identical: %s (%ju bytes)\n", same ? "yes" : "NO",
                fileSize(writer));
    rc = same ? rc : 1;
  }
  if (fileSize(writer) != 0 && fileSize(stream) != 0) {
    const bool same = sameFiles(writer, stream);
    std::printf("writer and stream writer files identical: %s (%ju bytes)\n", same ? "yes" : "NO",
                fileSize(stream));
    rc = same ? rc : 1;
  }
  std::remove(writer.c_str());
  std::remove(stream.c_str());
  std::remove(baseline.c_str());
  return rc;
}
