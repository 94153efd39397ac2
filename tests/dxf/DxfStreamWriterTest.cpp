// DxfStreamWriter: the same bytes as DxfFileWriter for the same entities in
// that writer's order, the rules of a writer that cannot go back (layers
// first, polylines ended by what follows), and write errors from finish().
// DxfEntityBatch: the same bytes again when the entities are formatted in
// batches, on several threads at once, and added in order.
#include <gtest/gtest.h>
#include <peltools/Dxf.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dxf/DxfTestSupport.h"

namespace peltools {
namespace {

using dxftest::kFileEnd;
using dxftest::kHead;
using dxftest::kTableEnd;
using dxftest::lines;

PelVec3d pt(double x, double y, double z) {
  return PelVec3d{"", false, x, y, z};
}

// One drawing, as a host holds it: layers, and per layer its points,
// polylines and labelled points. Both writers get it in DxfFileWriter's
// output order.
struct Layer {
  std::string name;
  int colour;
  std::vector<PelVec3d> points;
  std::vector<std::vector<PelVec3d>> polylines;
  std::vector<std::pair<PelVec3d, double>> labels;
};

struct Drawing {
  const char* what;
  std::vector<Layer> layers;
  int precision = -1;  // the writer's own, -1 for the metre unit's
};

void writeHeld(const std::filesystem::path& path, const Drawing& d) {
  bool ok = false;
  DxfFileWriter w(path.wstring(), ok);
  ASSERT_TRUE(ok);
  w.setPrecision(d.precision);
  for (const Layer& l : d.layers) w.addLayer(l.name.c_str(), l.colour);
  for (const Layer& l : d.layers) {
    w.addPointsToLayer(l.points, l.name.c_str());
    for (const auto& line : l.polylines) w.addPolygonalLineToLayer(line, l.name.c_str());
    for (const auto& [p, height] : l.labels) w.addLabelledPointToLayer(p, l.name.c_str(), height);
  }
  EXPECT_TRUE(w.close());
}

// The stream writer fed one entity at a time, polylines vertex by vertex.
void writeStreamed(const std::filesystem::path& path, const Drawing& d) {
  bool ok = false;
  DxfStreamWriter w(path.string(), ok);
  ASSERT_TRUE(ok);
  w.setPrecision(d.precision);
  for (const Layer& l : d.layers) EXPECT_GE(w.addLayer(l.name.c_str(), l.colour), 0);
  for (const Layer& l : d.layers) {
    for (const PelVec3d& p : l.points) w.addPoint(p, l.name.c_str());
    for (const auto& line : l.polylines) {
      w.beginPolyline(l.name.c_str());
      for (const PelVec3d& p : line) w.addVertex(p);
    }
    for (const auto& [p, height] : l.labels) w.addLabelledPoint(p, l.name.c_str(), height);
  }
  EXPECT_TRUE(w.finish());
}

std::vector<PelVec3d> cloud(int n, double scale) {
  std::vector<PelVec3d> out;
  for (int i = 0; i < n; ++i) {
    out.push_back(pt(std::sin(i) * scale, std::cos(i * 0.7) * scale, i * 1e-3 - 0.5));
  }
  return out;
}

// Drawings that reach every fragment and number form of the format.
std::vector<Drawing> drawings() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  return {
      {"nothing", {}},
      {"a layer without entities", {{"Empty", 3, {}, {}, {}}}},
      {"points, polylines and labels in three layers",
       {{"Scan 1", 7, cloud(50, 40.0), {cloud(5, 2.0), {}, cloud(3, 1e6)}, {}},
        {"Edges", 1, {}, {cloud(20, 0.001)}, {{PelVec3d{"P1", false, 1, 2, 3}, 0.5}}},
        {"Marks",
         250,
         {pt(-0.0, 1e-9, -1e-5)},
         {},
         {{PelVec3d{"", false, 4, 5, 6}, 2.0},
          {PelVec3d{"tiny", false, 7, 8, 9}, 0.001},
          {PelVec3d{"bad", false, 7, 8, 9}, nan}}}}},
      {"colours outside the range, a name with a line break",
       {{"A\r\nB", 0, {pt(1, 2, 3)}, {}, {}}, {"C", 256, {pt(4, 5, 6)}, {}, {}}}},
      {"names and labels beyond ASCII",
       {{"M\xC3\xBChle",
         5,
         {pt(1, 1, 1)},
         {cloud(2, 1.0)},
         {{PelVec3d{"\xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x93\x8D", false, 1, 1, 1}, 1.0}}}}},
      {"vertices with the writer's own two decimals",
       {{"A", 7, {pt(1.23456, 0, 0)}, {cloud(4, 3.0)}, {}}},
       2},
      {"vertices with nine decimals and huge coordinates",
       {{"A", 7, {pt(1e300, -1e19, 5e-324)}, {{pt(1e300, 1e-300, 123456789.123456789)}}, {}}},
       9},
  };
}

void writeBatched(const std::filesystem::path& path, const Drawing& d);

// The stream writer, given the entities itself or in batches, writes what
// the file writer does.
TEST(DxfStreamWriter, WritesTheSameBytesAsTheFileWriter) {
  for (const Drawing& d : drawings()) {
    SCOPED_TRACE(d.what);
    dxftest::TempDir dir;
    writeHeld(dir.file("held.dxf"), d);
    writeStreamed(dir.file("streamed.dxf"), d);
    writeBatched(dir.file("batched.dxf"), d);
    const std::string held = peltools::test::ReadFile(dir.file("held.dxf"));
    EXPECT_FALSE(held.empty());
    EXPECT_EQ(peltools::test::ReadFile(dir.file("streamed.dxf")), held);
    EXPECT_EQ(peltools::test::ReadFile(dir.file("batched.dxf")), held);
  }
}

TEST(DxfStreamWriter, SameBytesForALargeCloudInBatches) {
  // More than the output buffer holds, so the file is written in many blocks.
  Drawing d{"cloud", {{"Cloud", 7, cloud(30000, 80.0), {cloud(5000, 10.0)}, {}}}};
  dxftest::TempDir dir;
  writeHeld(dir.file("held.dxf"), d);
  {
    bool ok = false;
    DxfStreamWriter w(dir.file("streamed.dxf").wstring(), ok);
    ASSERT_TRUE(ok);
    w.addLayer("Cloud", 7);
    const auto& points = d.layers[0].points;
    w.addPoints(points.data(), 10000, "Cloud");
    w.addPoints(points.data() + 10000, points.size() - 10000, "Cloud");
    w.addPolyline(d.layers[0].polylines[0], "Cloud");
    EXPECT_TRUE(w.finish());
  }
  // Compared by hand: the files are too large for a diff of the two.
  const std::string streamed = peltools::test::ReadFile(dir.file("streamed.dxf"));
  const std::string held = peltools::test::ReadFile(dir.file("held.dxf"));
  EXPECT_EQ(streamed.size(), held.size());
  EXPECT_TRUE(streamed == held);
}

// What a writer that gets calls leaves in its file.
std::string written(const std::function<void(DxfStreamWriter&)>& calls) {
  dxftest::TempDir dir;
  {
    bool ok = false;
    DxfStreamWriter w(dir.file("out.dxf").string(), ok);
    EXPECT_TRUE(ok);
    if (!ok) return "";
    calls(w);
    EXPECT_TRUE(w.finish());
  }
  return dxftest::readFile(dir.file("out.dxf"));
}

// What the writer does with calls a writer that cannot go back must answer.
TEST(DxfStreamWriter, OrderRules) {
  const std::string a = lines({"0", "LAYER", "2", "A", "62", "7", "6", "CONTINUOUS", "70", "0"});
  const std::string b = lines({"0", "LAYER", "2", "B", "62", "1", "6", "CONTINUOUS", "70", "0"});
  const auto poly = [](const char* layer, int colour) {
    return lines({"0", "POLYLINE", "8", layer, "62", std::to_string(colour), "66", "1", "70", "8",
                  "40", "0.003", "41", "0.003"});
  };
  const auto vertex = [](const char* layer, const char* x) {
    return lines({"0", "VERTEX", "8", layer, "10", x, "20", "0.0000", "30", "0.0000", "70", "32"});
  };
  const auto point = [](const char* layer, int colour, const char* x) {
    return lines({"0", "POINT", "8", layer, "62", std::to_string(colour), "10", x, "20", "0.0000",
                  "30", "0.0000"});
  };
  const std::string seqEnd = lines({"0", "SEQEND"});
  struct {
    const char* what;
    std::function<void(DxfStreamWriter&)> calls;
    std::string expected;
  } cases[] = {
      {"a layer after the first entity is refused",
       [](DxfStreamWriter& w) {
         w.addLayer("A", 7);
         w.addPoint(pt(1, 0, 0), "A");
         EXPECT_EQ(w.addLayer("B", 1), -1);
         w.addPoint(pt(2, 0, 0), "B");
       },
       kHead + a + kTableEnd + point("A", 7, "1.0000") + kFileEnd},
      {"an entity ends the open polyline",
       [](DxfStreamWriter& w) {
         w.addLayer("A", 7);
         w.beginPolyline("A");
         w.addVertex(pt(1, 0, 0));
         w.addPoint(pt(2, 0, 0), "A");
         w.addVertex(pt(3, 0, 0));  // no polyline open any more
       },
       kHead + a + kTableEnd + poly("A", 7) + vertex("A", "1.0000") + seqEnd +
           point("A", 7, "2.0000") + kFileEnd},
      {"a polyline for an unknown layer ends the open one and opens none",
       [](DxfStreamWriter& w) {
         w.addLayer("A", 7);
         w.beginPolyline("A");
         w.beginPolyline("Nope");
         w.addVertex(pt(1, 0, 0));
       },
       kHead + a + kTableEnd + poly("A", 7) + seqEnd + kFileEnd},
      {"finish ends an open polyline; duplicates go to the last declared",
       [](DxfStreamWriter& w) {
         w.addLayer("A", 7);
         w.addLayer("B", 1);
         w.addLayer("A", 3);
         w.beginPolyline("A");
         w.addVertex(pt(1, 0, 0));
         w.addPoint(pt(2, 0, 0), "B");
         w.addPoint(pt(3, 0, 0), "A");
       },
       kHead + a + b + lines({"0", "LAYER", "2", "A", "62", "3", "6", "CONTINUOUS", "70", "0"}) +
           kTableEnd + poly("A", 3) + vertex("A", "1.0000") + seqEnd + point("B", 1, "2.0000") +
           point("A", 3, "3.0000") + kFileEnd},
      {"by number, the first of two layers of one name; endPolyline",
       [](DxfStreamWriter& w) {
         EXPECT_EQ(w.addLayer("A", 7), 0);
         EXPECT_EQ(w.addLayer("B", 1), 1);
         EXPECT_EQ(w.addLayer("A", 3), 2);
         w.beginPolyline(0);
         w.addVertex(pt(1, 0, 0));
         w.endPolyline();
         w.endPolyline();  // none open: nothing
         w.addPoint(pt(2, 0, 0), 0);
         w.addPoint(pt(3, 0, 0), 3);  // no such layer
         w.addPoint(pt(4, 0, 0), -1);
       },
       kHead + a + b + lines({"0", "LAYER", "2", "A", "62", "3", "6", "CONTINUOUS", "70", "0"}) +
           kTableEnd + poly("A", 7) + vertex("A", "1.0000") + seqEnd + point("A", 7, "2.0000") +
           kFileEnd},
      {"null and unknown layers, vertices without a polyline are dropped",
       [](DxfStreamWriter& w) {
         EXPECT_EQ(w.addLayer(nullptr, 7), -1);
         w.addLayer("A", 7);
         w.addVertex(pt(9, 0, 0));
         w.addPoint(pt(1, 0, 0), nullptr);
         w.addPoint(pt(1, 0, 0), "a");
         w.addLabelledPoint(PelVec3d{"L", false, 1, 0, 0}, "Nope", 1.0);
       },
       kHead + a + kTableEnd + kFileEnd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(written(c.calls), c.expected);
  }
}

TEST(DxfStreamWriter, EntitiesReachTheFileBeforeFinish) {
  // Constant memory: what was given is on its way to the file, not held.
  dxftest::TempDir dir;
  bool ok = false;
  DxfStreamWriter w(dir.file("out.dxf").string(), ok);
  ASSERT_TRUE(ok);
  w.addLayer("A", 7);
  const std::vector<PelVec3d> points = cloud(20000, 50.0);  // beyond the 128 KiB buffer
  w.addPoints(points.data(), points.size(), "A");
  EXPECT_GT(std::filesystem::file_size(dir.file("out.dxf")), 500000u);
  EXPECT_TRUE(w.finish());
}

TEST(DxfStreamWriter, FinishReportsAFullDisc) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // Small enough to stay in the buffers until finish, and large enough to
  // fail inside the writer's own blocks.
  for (const int count : {1, 50000}) {
    SCOPED_TRACE(count);
    bool ok = false;
    DxfStreamWriter w(std::string("/dev/full"), ok);
    ASSERT_TRUE(ok);
    w.addLayer("A", 7);
    const std::vector<PelVec3d> points = cloud(count, 50.0);
    w.addPoints(points.data(), points.size(), "A");
    EXPECT_FALSE(w.finish());
    EXPECT_FALSE(w.isOk());
  }
}

TEST(DxfStreamWriter, FinishOnceAndInertWriters) {
  dxftest::TempDir dir;
  bool ok = true;
  DxfStreamWriter missing(dir.file("no/such/folder/out.dxf").string(), ok);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(missing.isOk());
  EXPECT_EQ(missing.addLayer("A", 7), -1);
  missing.addPoint(pt(1, 2, 3), "A");
  EXPECT_FALSE(missing.finish());

  DxfStreamWriter w(dir.file("out.dxf").string(), ok);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(w.finish());
  EXPECT_FALSE(w.finish());
  EXPECT_EQ(w.addLayer("A", 7), -1);
  EXPECT_EQ(dxftest::readFile(dir.file("out.dxf")), kHead + kTableEnd + kFileEnd);

  DxfStreamWriter none(static_cast<std::FILE*>(nullptr));
  EXPECT_FALSE(none.isOk());
  EXPECT_FALSE(none.finish());
}

TEST(DxfStreamWriter, CallersStreamStaysOpen) {
  dxftest::TempDir dir;
  std::FILE* f = std::fopen(dir.file("out.dxf").string().c_str(), "w");
  ASSERT_NE(f, nullptr);
  {
    DxfStreamWriter w(f);
    ASSERT_TRUE(w.isOk());
    w.addLayer("A", 7);
    w.addPoint(pt(1, 2, 3), "A");
    EXPECT_TRUE(w.finish());
  }
  EXPECT_GE(std::fputs("tail\n", f), 0);
  ASSERT_EQ(std::fclose(f), 0);
  const std::string text = dxftest::readFile(dir.file("out.dxf"));
  EXPECT_EQ(text.substr(text.size() - 5 - kFileEnd.size()), kFileEnd + "tail\n");
}

TEST(DxfStreamWriter, DestructionAndMoveFinishTheFile) {
  dxftest::TempDir dir;
  bool ok = false;
  {
    DxfStreamWriter w(dir.file("a.dxf").string(), ok);
    w.addLayer("A", 7);
    DxfStreamWriter moved(std::move(w));
    EXPECT_FALSE(w.isOk());  // NOLINT(bugprone-use-after-move): the moved-from state is promised
    EXPECT_TRUE(moved.isOk());
    DxfStreamWriter target(dir.file("b.dxf").string(), ok);
    target = std::move(moved);  // b.dxf is finished first
    EXPECT_EQ(dxftest::readFile(dir.file("b.dxf")), kHead + kTableEnd + kFileEnd);
  }
  const std::string a = lines({"0", "LAYER", "2", "A", "62", "7", "6", "CONTINUOUS", "70", "0"});
  EXPECT_EQ(dxftest::readFile(dir.file("a.dxf")), kHead + a + kTableEnd + kFileEnd);
}

// ---- Batches ----------------------------------------------------------------

// The stream writer fed through batches: per layer one batch of its points,
// one of its polylines (the last left open, for the batch's end to close)
// and one of its labelled points, each added as it is filled; layers by
// number in every other layer.
void writeBatched(const std::filesystem::path& path, const Drawing& d) {
  bool ok = false;
  DxfStreamWriter w(path.string(), ok);
  ASSERT_TRUE(ok);
  w.setPrecision(d.precision);
  for (const Layer& l : d.layers) EXPECT_GE(w.addLayer(l.name.c_str(), l.colour), 0);
  DxfEntityBatch b = w.makeBatch();
  for (std::size_t i = 0; i < d.layers.size(); ++i) {
    const Layer& l = d.layers[i];
    const auto add = [&] {
      EXPECT_TRUE(w.addBatch(b));
      b.clear();
    };
    if (i % 2 == 0) {
      b.addPoints(l.points.data(), l.points.size(), l.name.c_str());
    } else {
      for (const PelVec3d& p : l.points) b.addPoint(p, static_cast<int>(i));
    }
    add();
    for (const auto& line : l.polylines) {
      b.beginPolyline(l.name.c_str());
      b.addVertices(line.data(), line.size());
    }
    add();
    for (const auto& [p, height] : l.labels) {
      if (i % 2 == 0) b.addLabelledPoint(p, l.name.c_str(), height);
      if (i % 2 != 0) b.addLabelledPoint(p, static_cast<int>(i), height);
    }
    add();
  }
  EXPECT_TRUE(w.finish());
}

TEST(DxfEntityBatch, PartsFormattedOnSeveralThreadsAtOnce) {
  // A cloud cut into parts, each part's points and polylines formatted in a
  // batch of its own on a thread of its own, all at once; added in order
  // they give the file of the whole cloud given to the writer.
  constexpr int kParts = 8;
  constexpr std::size_t kPerPart = 6000;  // several of the writer's blocks
  const std::vector<PelVec3d> points = cloud(kParts * kPerPart, 80.0);
  const auto polylineOf = [&](int part) {
    return std::vector<PelVec3d>(points.begin() + part * 100, points.begin() + part * 100 + 40);
  };
  dxftest::TempDir dir;
  bool ok = false;
  {
    DxfStreamWriter w(dir.file("whole.dxf").string(), ok);
    ASSERT_TRUE(ok);
    w.addLayer("Cloud", 7);
    w.addLayer("Edges", 1);
    for (int part = 0; part < kParts; ++part) {
      w.addPoints(points.data() + part * kPerPart, kPerPart, 0);
      w.addPolyline(polylineOf(part), "Edges");
    }
    EXPECT_TRUE(w.finish());
  }
  DxfStreamWriter w(dir.file("parts.dxf").string(), ok);
  ASSERT_TRUE(ok);
  w.addLayer("Cloud", 7);
  w.addLayer("Edges", 1);
  std::vector<DxfEntityBatch> batches;
  for (int part = 0; part < kParts; ++part) batches.push_back(w.makeBatch());
  std::vector<std::thread> threads;
  for (int part = 0; part < kParts; ++part) {
    threads.emplace_back([&, part] {
      DxfEntityBatch& b = batches[static_cast<std::size_t>(part)];
      b.addPoints(points.data() + part * kPerPart, kPerPart, 0);
      b.addPolyline(polylineOf(part), "Edges");
    });
  }
  for (std::thread& t : threads) t.join();
  for (const DxfEntityBatch& b : batches) EXPECT_TRUE(w.addBatch(b));
  EXPECT_TRUE(w.finish());
  const std::string whole = peltools::test::ReadFile(dir.file("whole.dxf"));
  EXPECT_GT(whole.size(), 1000000u);
  EXPECT_TRUE(peltools::test::ReadFile(dir.file("parts.dxf")) == whole);
}

TEST(DxfEntityBatch, Rules) {
  const std::string a = lines({"0", "LAYER", "2", "A", "62", "7", "6", "CONTINUOUS", "70", "0"});
  const auto poly = lines(
      {"0", "POLYLINE", "8", "A", "62", "7", "66", "1", "70", "8", "40", "0.003", "41", "0.003"});
  const auto vertex = [](const char* x) {
    return lines({"0", "VERTEX", "8", "A", "10", x, "20", "0.0", "30", "0.0", "70", "32"});
  };
  const auto point = [](const char* x) {
    return lines({"0", "POINT", "8", "A", "62", "7", "10", x, "20", "0.0000", "30", "0.0000"});
  };
  const std::string seqEnd = lines({"0", "SEQEND"});
  struct {
    const char* what;
    std::function<void(DxfStreamWriter&)> calls;
    std::string expected;
  } cases[] = {
      {"a batch ends the declarations; the writer's polyline ends before it, its own after it",
       [](DxfStreamWriter& w) {
         w.setPrecision(1);
         w.addLayer("A", 7);
         DxfEntityBatch b = w.makeBatch();
         EXPECT_EQ(w.addLayer("B", 1), -1);
         w.beginPolyline("A");
         w.addVertex(pt(1, 0, 0));
         b.beginPolyline("A");
         b.addVertex(pt(2, 0, 0));
         EXPECT_TRUE(w.addBatch(b));
         w.addVertex(pt(3, 0, 0));  // the writer's polyline was ended
       },
       kHead + a + kTableEnd + poly + vertex("1.0") + seqEnd + poly + vertex("2.0") + seqEnd +
           kFileEnd},
      {"a batch keeps its entities until cleared, an open polyline with them",
       [&point](DxfStreamWriter& w) {
         w.addLayer("A", 7);
         DxfEntityBatch b = w.makeBatch();
         b.addPoint(pt(1, 0, 0), "A");
         EXPECT_EQ(b.size(), point("1.0000").size());
         EXPECT_TRUE(w.addBatch(b));
         EXPECT_TRUE(w.addBatch(b));
         b.beginPolyline(0);
         b.clear();
         EXPECT_EQ(b.size(), 0u);
         b.addVertex(pt(9, 0, 0));  // no polyline open any more
         EXPECT_TRUE(w.addBatch(b));
         w.addPoint(pt(2, 0, 0), 0);
       },
       kHead + a + kTableEnd + point("1.0000") + point("1.0000") + point("2.0000") + kFileEnd},
      {"vertex decimals are those of the moment the batch was made",
       [](DxfStreamWriter& w) {
         w.setPrecision(1);
         w.addLayer("A", 7);
         DxfEntityBatch b = w.makeBatch();
         w.setPrecision(3);
         b.addPolyline({pt(1, 0, 0)}, "A");
         EXPECT_TRUE(w.addBatch(b));
         w.addPolyline({pt(2, 0, 0)}, "A");
       },
       kHead + a + kTableEnd + poly + vertex("1.0") + seqEnd + poly +
           lines(
               {"0", "VERTEX", "8", "A", "10", "2.000", "20", "0.000", "30", "0.000", "70", "32"}) +
           seqEnd + kFileEnd},
      {"batches of another writer, default-made or of an inert writer are refused",
       [](DxfStreamWriter& w) {
         w.addLayer("A", 7);
         DxfStreamWriter other(static_cast<std::FILE*>(nullptr));
         DxfEntityBatch inert = other.makeBatch();
         inert.addPoint(pt(5, 0, 0), "A");
         EXPECT_EQ(inert.size(), 0u);
         EXPECT_FALSE(w.addBatch(inert));
         EXPECT_FALSE(w.addBatch(DxfEntityBatch()));
         std::FILE* sink = std::tmpfile();
         ASSERT_NE(sink, nullptr);
         {
           DxfStreamWriter second(sink);
           second.addLayer("A", 7);
           DxfEntityBatch foreign = second.makeBatch();
           foreign.addPoint(pt(6, 0, 0), "A");
           EXPECT_FALSE(w.addBatch(foreign));
           EXPECT_TRUE(second.addBatch(foreign));
         }
         std::fclose(sink);
         DxfEntityBatch moved = w.makeBatch();
         moved.addPoint(pt(1, 0, 0), "A");
         DxfEntityBatch taken(std::move(moved));
         EXPECT_FALSE(w.addBatch(moved));  // NOLINT(bugprone-use-after-move): promised empty
         EXPECT_TRUE(w.addBatch(taken));
       },
       kHead + a + kTableEnd + point("1.0000") + kFileEnd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(written(c.calls), c.expected);
  }
}

TEST(DxfEntityBatch, AFinishedWriterTakesNoBatchAndAFullDiscIsReported) {
  dxftest::TempDir dir;
  bool ok = false;
  DxfStreamWriter w(dir.file("out.dxf").string(), ok);
  ASSERT_TRUE(ok);
  w.addLayer("A", 7);
  DxfEntityBatch b = w.makeBatch();
  b.addPoint(pt(1, 2, 3), 0);
  EXPECT_TRUE(w.finish());
  EXPECT_FALSE(w.addBatch(b));
  EXPECT_EQ(dxftest::readFile(dir.file("out.dxf")),
            kHead + lines({"0", "LAYER", "2", "A", "62", "7", "6", "CONTINUOUS", "70", "0"}) +
                kTableEnd + kFileEnd);

  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  DxfStreamWriter full(std::string("/dev/full"), ok);
  ASSERT_TRUE(ok);
  full.addLayer("A", 7);
  DxfEntityBatch big = full.makeBatch();
  const std::vector<PelVec3d> points = cloud(50000, 50.0);  // beyond the writer's buffer
  big.addPoints(points.data(), points.size(), 0);
  EXPECT_TRUE(full.addBatch(big));
  EXPECT_FALSE(full.finish());
}

}  // namespace
}  // namespace peltools
