// DxfFileWriter: exact file contents, layer rules, copies and moves.
#include <gtest/gtest.h>
#include <peltools/Dxf.h>
#include <peltools/Units.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dxf/DxfTestSupport.h"

namespace peltools {
namespace {

using dxftest::kFileEnd;
using dxftest::kHead;
using dxftest::kTableEnd;
using dxftest::lines;

// Expected layer-table entry: each group code is followed by its value. The colour is the one that
// must stand in the file, so a test declaring colour 256 passes 1 here.
std::string layerEntry(const std::string& name, int colour) {
  return lines(
      {"0", "LAYER", "2", name, "62", std::to_string(colour), "6", "CONTINUOUS", "70", "0"});
}

// Coordinates are passed as finished text, not as doubles, so a test pins the exact digits and
// sign. Points carry four decimals whatever precision the metre unit has.
std::string point(const std::string& layer, int colour, const char* x, const char* y,
                  const char* z) {
  return lines({"0", "POINT", "8", layer, "62", std::to_string(colour), "10", x, "20", y, "30", z});
}

// Opens a polyline without any coordinates of its own; the expected text goes on with one vertex()
// per point and must end with kSeqEnd, even when there are no vertices.
std::string polylineStart(const std::string& layer, int colour) {
  return lines({"0", "POLYLINE", "8", layer, "62", std::to_string(colour), "66", "1", "70", "8",
                "40", "0.003", "41", "0.003"});
}

// A vertex repeats the layer name but no colour, unlike a point. Its decimals follow the
// registry's metre unit, and tests that set no precision expect four, so a test that changes that
// unit must not leave it changed for the others.
std::string vertex(const std::string& layer, const char* x, const char* y, const char* z) {
  return lines({"0", "VERTEX", "8", layer, "10", x, "20", y, "30", z, "70", "32"});
}

const std::string kSeqEnd = lines({"0", "SEQEND"});

// An unlabelled point: the empty first member is the place where the labelled-point test puts its
// label.
PelVec3d pt(double x, double y, double z) {
  return PelVec3d{"", false, x, y, z};
}

// Each test has its own temporary folder, so they can share the default name "out.dxf". The writer
// fills its file in its destructor, which is why the tests keep it in an inner scope or a
// unique_ptr and read contents() only once it is gone.
class DxfFileWriterTest : public ::testing::Test {
 protected:
  std::wstring path(const char* name = "out.dxf") const { return dir.file(name).wstring(); }
  std::string contents(const char* name = "out.dxf") const {
    return dxftest::readFile(dir.file(name));
  }

  dxftest::TempDir dir;
};

TEST_F(DxfFileWriterTest, WriterWithoutLayersWritesTheBareFrame) {
  {
    // Starting from false shows that the constructor itself reports success; the failure test
    // starts from true for the same reason.
    bool ok = false;
    DxfFileWriter w(path(), ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(w.isOk());
  }
  EXPECT_EQ(contents(), kHead + kTableEnd + kFileEnd);
}

TEST_F(DxfFileWriterTest, OnePointIsWrittenWithFourDecimals) {
  {
    bool ok = false;
    DxfFileWriter w(path(), ok);
    w.addLayer("A", 7);
    w.addPointToLayer(pt(1, 2, 3), "A");
  }
  EXPECT_EQ(contents(), kHead + layerEntry("A", 7) + kTableEnd +
                            point("A", 7, "1.0000", "2.0000", "3.0000") + kFileEnd);
}

// Sends the same coordinates down both routes: the point keeps four decimals in every case, while
// the vertex follows the metre unit. With precision 2, 1.23456 gives "1.2346" in the point and
// "1.23" in the vertex. With precision 0, -0.5 rounds to zero but keeps its sign, hence "-0".
TEST_F(DxfFileWriterTest, VertexDecimalsFollowTheMetreUnit) {
  struct Case {
    int precision;
    const char* x;
    const char* y;
    const char* z;
  } cases[] = {
      {4, "1.2346", "-0.5000", "1000.0000"},
      {2, "1.23", "-0.50", "1000.00"},
      {0, "1", "-0", "1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.precision);
    // Declared outside the writer's scope, so the precision is in force for the writer's whole
    // life, including the destructor that fills the file.
    dxftest::MeterPrecision digits(c.precision);
    {
      bool ok = false;
      DxfFileWriter w(path(), ok);
      w.addLayer("L", 3);
      w.addPointToLayer(pt(1.23456, -0.5, 1000), "L");
      w.addPolygonalLineToLayer({pt(1.23456, -0.5, 1000)}, "L");
    }
    EXPECT_EQ(contents(), kHead + layerEntry("L", 3) + kTableEnd +
                              point("L", 3, "1.2346", "-0.5000", "1000.0000") +
                              polylineStart("L", 3) + vertex("L", c.x, c.y, c.z) + kSeqEnd +
                              kFileEnd);
  }
}

TEST_F(DxfFileWriterTest, DecimalsComeFromTheRegistrysMetreUnit) {
  ASSERT_EQ(units.Init("Feet"), 6);
  dxftest::MeterPrecision digits(1);  // metre unit of the registry, not the current foot unit
  // Gives the current foot unit a clearly different precision: if the writer took its decimals
  // from there, the vertex would show seven of them instead of one.
  units.CurrentPtr()->setPrecision(7);
  {
    bool ok = false;
    DxfFileWriter w(path(), ok);
    w.addLayer("L", 3);
    w.addPointToPolygonalLine(pt(2.25, 0, -1), "L");
  }
  // 2.25 is exactly representable, so one decimal is a true tie, and it goes to the even digit:
  // "2.2", not "2.3".
  EXPECT_EQ(contents(), kHead + layerEntry("L", 3) + kTableEnd + polylineStart("L", 3) +
                            vertex("L", "2.2", "0.0", "-1.0") + kSeqEnd + kFileEnd);
}

TEST_F(DxfFileWriterTest, ColourOutsideTheDxfRangeBecomesOne) {
  struct Case {
    // Tries both sides of each limit: 0 and 256 fall just outside and become 1, while 1 and 255
    // are kept. The replaced colour must appear in the layer entry and in the point alike.
    int colour;
    int written;
  } cases[] = {{0, 1}, {256, 1}, {-3, 1}, {1, 1}, {7, 7}, {255, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colour);
    {
      bool ok = false;
      DxfFileWriter w(path(), ok);
      w.addLayer("A", c.colour);
      w.addPointToLayer(pt(0, 0, 0), "A");
    }
    EXPECT_EQ(contents(), kHead + layerEntry("A", c.written) + kTableEnd +
                              point("A", c.written, "0.0000", "0.0000", "0.0000") + kFileEnd);
  }
}

TEST_F(DxfFileWriterTest, PolylinesGrowPointByPoint) {
  const std::string three = polylineStart("A", 2) + vertex("A", "1.0000", "0.0000", "0.0000") +
                            vertex("A", "2.0000", "0.0000", "0.0000") +
                            vertex("A", "3.0000", "0.0000", "0.0000") + kSeqEnd;
  {
    bool ok = false;
    DxfFileWriter w(path("three.dxf"), ok);
    w.addLayer("A", 2);
    // The layer has no polyline yet, so the first call starts one and the next two extend it: one
    // head, three vertices, one SEQEND.
    for (double x : {1.0, 2.0, 3.0}) w.addPointToPolygonalLine(pt(x, 0, 0), "A");
  }
  EXPECT_EQ(contents("three.dxf"), kHead + layerEntry("A", 2) + kTableEnd + three + kFileEnd);

  // A new polyline in between takes the later points.
  {
    bool ok = false;
    DxfFileWriter w(path("split.dxf"), ok);
    w.addLayer("A", 2);
    w.addPointToPolygonalLine(pt(1, 0, 0), "A");
    // This call starts a new polyline even though one exists, and single points go to the layer's
    // latest one. The result is {1} and {2, 3}, not {1, 3} and {2}.
    w.addPolygonalLineToLayer({pt(2, 0, 0)}, "A");
    w.addPointToPolygonalLine(pt(3, 0, 0), "A");
  }
  EXPECT_EQ(contents("split.dxf"),
            kHead + layerEntry("A", 2) + kTableEnd + polylineStart("A", 2) +
                vertex("A", "1.0000", "0.0000", "0.0000") + kSeqEnd + polylineStart("A", 2) +
                vertex("A", "2.0000", "0.0000", "0.0000") +
                vertex("A", "3.0000", "0.0000", "0.0000") + kSeqEnd + kFileEnd);
}

// The calls are deliberately made out of file order: B before A, and polylines before points. The
// file must still group by layer in order of declaration, with the points first inside each layer,
// and keep the order of the calls only among points of one layer.
TEST_F(DxfFileWriterTest, EntitiesFollowLayerOrderPointsBeforePolylines) {
  {
    bool ok = false;
    DxfFileWriter w(path(), ok);
    w.addLayer("A", 1);
    w.addLayer("B", 2);
    w.addPolygonalLineToLayer({}, "B");  // empty polyline: head and SEQEND only
    w.addPolygonalLineToLayer({pt(1, 1, 1)}, "A");
    w.addPointsToLayer({pt(2, 2, 2), pt(3, 3, 3)}, "B");
    w.addPointToLayer(pt(4, 4, 4), "A");
  }
  EXPECT_EQ(contents(), kHead + layerEntry("A", 1) + layerEntry("B", 2) + kTableEnd +
                            point("A", 1, "4.0000", "4.0000", "4.0000") + polylineStart("A", 1) +
                            vertex("A", "1.0000", "1.0000", "1.0000") + kSeqEnd +
                            point("B", 2, "2.0000", "2.0000", "2.0000") +
                            point("B", 2, "3.0000", "3.0000", "3.0000") + polylineStart("B", 2) +
                            kSeqEnd + kFileEnd);
}

// Both declarations stay in the layer table, but a name lookup finds the later one, so the point
// carries colour 2. A lookup that stopped at the first match would write colour 1.
TEST_F(DxfFileWriterTest, DuplicateNamesSendDataToTheLastDeclared) {
  {
    bool ok = false;
    DxfFileWriter w(path(), ok);
    w.addLayer("A", 1);
    w.addLayer("A", 2);
    w.addPointToLayer(pt(1, 1, 1), "A");
  }
  EXPECT_EQ(contents(), kHead + layerEntry("A", 1) + layerEntry("A", 2) + kTableEnd +
                            point("A", 2, "1.0000", "1.0000", "1.0000") + kFileEnd);
}

TEST_F(DxfFileWriterTest, DataForUnknownOrNullLayersIsDropped) {
  {
    bool ok = false;
    DxfFileWriter w(path(), ok);
    // A null name declares nothing: no entry appears in the table, and the null name used below
    // finds no layer either.
    w.addLayer(nullptr, 5);
    w.addLayer("A", 1);
    // The cast gives every element the type const char*; a plain nullptr would leave the list
    // without one common type. "a" and "A " show that names must match exactly, in case and in
    // trailing spaces.
    for (const char* name : {static_cast<const char*>(nullptr), "B", "a", "A "}) {
      w.addPointToLayer(pt(1, 1, 1), name);
      w.addPointsToLayer({pt(1, 1, 1)}, name);
      w.addPolygonalLineToLayer({pt(1, 1, 1)}, name);
      w.addPointToPolygonalLine(pt(1, 1, 1), name);
    }
    // Names are resolved when the data is added, not when the file is written: B gets its table
    // entry, but the earlier points do not turn up under it.
    w.addLayer("B", 2);  // declared too late for the data above
  }
  EXPECT_EQ(contents(), kHead + layerEntry("A", 1) + layerEntry("B", 2) + kTableEnd + kFileEnd);
}

// A DXF value takes up exactly one line, so a raw break in a name would shift every code and value
// after it. CR and LF are replaced one for one, which is why "Scan\r\n2" becomes "Scan  2" with
// two spaces.
TEST_F(DxfFileWriterTest, LineBreaksInLayerNamesAreWrittenAsSpaces) {
  {
    bool ok = false;
    DxfFileWriter w(path(), ok);
    w.addLayer("Scan\r\n2", 4);
    w.addPointToLayer(pt(1, 1, 1), "Scan\r\n2");  // found under its own name
    w.addPolygonalLineToLayer({pt(1, 1, 1)}, "Scan\r\n2");
  }
  EXPECT_EQ(contents(), kHead + layerEntry("Scan  2", 4) + kTableEnd +
                            point("Scan  2", 4, "1.0000", "1.0000", "1.0000") +
                            polylineStart("Scan  2", 4) +
                            vertex("Scan  2", "1.0000", "1.0000", "1.0000") + kSeqEnd + kFileEnd);
}

TEST_F(DxfFileWriterTest, NothingReachesTheFileBeforeDestruction) {
  bool ok = false;
  // Held by pointer so that the test can look at the file while the writer lives and then end it
  // with reset().
  auto w = std::make_unique<DxfFileWriter>(path(), ok);
  ASSERT_TRUE(ok);
  w->addLayer("A", 1);
  w->addPointToLayer(pt(1, 1, 1), "A");
  ASSERT_TRUE(std::filesystem::exists(dir.file("out.dxf")));
  // The constructor has already created the file, but it stays empty until the destructor runs,
  // even with a layer and a point waiting.
  EXPECT_EQ(contents(), "");
  w.reset();
  EXPECT_NE(contents(), "");
}

TEST_F(DxfFileWriterTest, ExistingFileIsReplaced) {
  {
    std::FILE* f = std::fopen(dir.file("out.dxf").string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("old content that is longer than the new file ......................", f);
    std::fclose(f);
  }
  {
    bool ok = false;
    DxfFileWriter w(path(), ok);
  }
  // The comparison is exact, so any remainder of the old text would fail it.
  EXPECT_EQ(contents(), kHead + kTableEnd + kFileEnd);
}

TEST_F(DxfFileWriterTest, UnopenablePathGivesAnInertWriter) {
  // The folder "missing" is never made, so opening the file has to fail.
  const std::wstring bad = dir.file("missing").wstring() + L"/out.dxf";
  bool ok = true;
  {
    DxfFileWriter w(bad, ok);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(w.isOk());
    // Calls on a writer without a file are ignored rather than refused, so a host need not check
    // before each one. The destructor must cope with that state too, and must not create the
    // folder.
    w.addLayer("A", 1);
    w.addPointToLayer(pt(1, 1, 1), "A");
    w.addPointToPolygonalLine(pt(1, 1, 1), "A");
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}

TEST_F(DxfFileWriterTest, NumbersIgnoreTheHostsDecimalComma) {
  ASSERT_NE(peltools::test::setGermanNumericLocale(), nullptr) << "no German number locale";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  // A non-fatal check on purpose: a fatal one would return here and leave the German locale set
  // for the tests that follow.
  EXPECT_STREQ(probe, "1,5");  // the locale is really in force
  {
    bool ok = false;
    DxfFileWriter w(path(), ok);
    w.addLayer("A", 1);
    w.addPointToLayer(pt(1.5, -2.25, 0.125), "A");
    w.addPointToPolygonalLine(pt(1.5, -2.25, 0.125), "A");
  }
  // Reset only after the writer's scope has closed, because the file is written in the destructor
  // and that output has to be produced under the comma locale as well.
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(contents(), kHead + layerEntry("A", 1) + kTableEnd +
                            point("A", 1, "1.5000", "-2.2500", "0.1250") + polylineStart("A", 1) +
                            vertex("A", "1.5000", "-2.2500", "0.1250") + kSeqEnd + kFileEnd);
}

// --- copies and moves: one file, one owner -----------------------------------

std::string onePointFile(const char* layer, int colour, const char* x) {
  // One text serves for x, y and z, so the tests using this helper add points with three equal
  // coordinates.
  return kHead + layerEntry(layer, colour) + kTableEnd + point(layer, colour, x, x, x) + kFileEnd;
}

TEST_F(DxfFileWriterTest, CopyTakesTheGeometryButNotTheFile) {
  bool ok = false;
  auto original = std::make_unique<DxfFileWriter>(path("a.dxf"), ok);
  original->addLayer("A", 1);
  original->addPointToLayer(pt(1, 1, 1), "A");

  // The file stays with the original, so the copy has layers and points but is not ok.
  auto copy = std::make_unique<DxfFileWriter>(*original);
  EXPECT_FALSE(copy->isOk());
  copy->addPointToLayer(pt(9, 9, 9), "A");  // inert: ignored
  {
    // The copy's geometry is really there: hand it to a writer with a file.
    DxfFileWriter target(path("b.dxf"), ok);
    // Assignment brings in the geometry while the target keeps its open b.dxf. That file then
    // holds only the point at 1, which also proves that the point at 9 was ignored by the copy.
    target = *copy;
    EXPECT_TRUE(target.isOk());
  }
  copy.reset();  // writes nothing, closes nothing
  // The original must still be usable after the copy is gone; had the copy closed or written the
  // shared file, a.dxf would lack this point or hold its content twice.
  original->addPointToLayer(pt(2, 2, 2), "A");
  original.reset();

  EXPECT_EQ(contents("b.dxf"), onePointFile("A", 1, "1.0000"));
  EXPECT_EQ(contents("a.dxf"), kHead + layerEntry("A", 1) + kTableEnd +
                                   point("A", 1, "1.0000", "1.0000", "1.0000") +
                                   point("A", 1, "2.0000", "2.0000", "2.0000") + kFileEnd);
}

TEST_F(DxfFileWriterTest, CopyAssignmentReplacesLayersAndKeepsTheOwnFile) {
  bool ok = false;
  {
    DxfFileWriter source(path("source.dxf"), ok);
    source.addLayer("S", 2);
    source.addPointToLayer(pt(1, 1, 1), "S");
    DxfFileWriter target(path("target.dxf"), ok);
    target.addLayer("T", 3);
    target.addPointToLayer(pt(5, 5, 5), "T");
    // Replaces layer T and its point with S, but not the file: the target still writes to
    // target.dxf, and the source goes on to write its own.
    target = source;
    target = target;                           // self-assignment changes nothing
    target.addPointToLayer(pt(2, 2, 2), "T");  // T is gone
  }
  EXPECT_EQ(contents("source.dxf"), onePointFile("S", 2, "1.0000"));
  EXPECT_EQ(contents("target.dxf"), onePointFile("S", 2, "1.0000"));
}

TEST_F(DxfFileWriterTest, MoveHandsTheFileOver) {
  bool ok = false;
  {
    DxfFileWriter first(path("a.dxf"), ok);
    first.addLayer("A", 1);
    first.addPointToLayer(pt(1, 1, 1), "A");
    // The file and the layers move together. The second writer is destroyed before the first, so
    // the first one's destructor must write nothing, or a.dxf would not match.
    DxfFileWriter second(std::move(first));
    EXPECT_TRUE(second.isOk());
    EXPECT_FALSE(first.isOk());  // NOLINT(bugprone-use-after-move): moved-from state is defined
    first.addLayer("B", 2);      // ignored
    second.addPointToLayer(pt(2, 2, 2), "A");
  }
  EXPECT_EQ(contents("a.dxf"), kHead + layerEntry("A", 1) + kTableEnd +
                                   point("A", 1, "1.0000", "1.0000", "1.0000") +
                                   point("A", 1, "2.0000", "2.0000", "2.0000") + kFileEnd);
}

TEST_F(DxfFileWriterTest, MoveAssignmentFirstFinishesTheTargetsFile) {
  bool ok = false;
  {
    DxfFileWriter source(path("source.dxf"), ok);
    source.addLayer("S", 2);
    source.addPointToLayer(pt(1, 1, 1), "S");
    DxfFileWriter target(path("target.dxf"), ok);
    target.addLayer("T", 3);
    target.addPointToLayer(pt(5, 5, 5), "T");
    // The target already has a file with unwritten data. It must complete that file before taking
    // over the source's, otherwise layer T would be lost.
    target = std::move(source);
    // Read while both writers are alive: target.dxf is complete right after the assignment, while
    // source.dxf stays empty until its new owner is destroyed.
    EXPECT_EQ(contents("target.dxf"), onePointFile("T", 3, "5.0000"));
    EXPECT_EQ(contents("source.dxf"), "");
    EXPECT_TRUE(target.isOk());
  }
  EXPECT_EQ(contents("source.dxf"), onePointFile("S", 2, "1.0000"));
  EXPECT_EQ(contents("target.dxf"), onePointFile("T", 3, "5.0000"));
}

TEST_F(DxfFileWriterTest, PointsAddedInBatchesKeepTheirOrder) {
  // Enough points to span many storage blocks, added one by one and in
  // batches of uneven size.
  std::string expected;
  {
    bool ok = false;
    DxfFileWriter w(path(), ok);
    w.addLayer("A", 1);
    std::vector<PelVec3d> batch;
    int n = 0;
    for (int round = 0; round < 300; ++round) {
      batch.clear();
      // Batch sizes run from 0 to 36, so empty batches are covered too. n is the next free x:
      // round 0 adds only 0, round 1 adds {1} and then 2, round 2 adds {3, 4} and then 5.
      for (int i = 0; i < round % 37; ++i) batch.push_back(pt(n + i, 0, 0));
      w.addPointsToLayer(batch, "A");
      n += static_cast<int>(batch.size());
      w.addPointToLayer(pt(n, 0, 0), "A");
      ++n;
    }
    // Since every point took the next whole number, the i-th point in the file must have x = i; a
    // lost, doubled or swapped point breaks the comparison.
    for (int i = 0; i < n; ++i) {
      const std::string x = std::to_string(i) + ".0000";
      expected += point("A", 1, x.c_str(), "0.0000", "0.0000");
    }
  }
  EXPECT_EQ(contents(), kHead + layerEntry("A", 1) + kTableEnd + expected + kFileEnd);
}

}  // namespace
}  // namespace peltools

namespace peltools {
namespace {

// Like point(), it takes numbers as finished text. The height is the one expected in the file,
// with four decimals, and the label comes last.
std::string text(const std::string& layer, int colour, const char* x, const char* y, const char* z,
                 const char* height, const std::string& label) {
  return lines({"0", "TEXT", "8", layer, "62", std::to_string(colour), "10", x, "20", y, "30", z,
                "40", height, "50", "0", "1", label});
}

// Labelled points come after the layer's points and polylines, as a POINT and
// a TEXT of the layer's name and colour; a point at the origin is a point.
TEST_F(DxfFileWriterTest, LabelledPointsAreWrittenAsPointAndText) {
  {
    bool ok = false;
    DxfFileWriter w(path(), ok);
    w.addLayer("A", 3);
    // Added before the polyline yet expected after it, because labelled points follow the layer's
    // other entities. Its height of 0.25 is written as "0.2500".
    w.addLabelledPointToLayer(PelVec3d{"P1", false, 0, 0, 0}, "A", 0.25);
    w.addPolygonalLineToLayer({pt(0, 0, 0), pt(1, 0, 0)}, "A");
    w.addLabelledPointToLayer(PelVec3d{"", false, 4, 5, 6}, "A", 2);  // no label: a point only
    // The line break in the label becomes a space, as in layer names, and the negative height
    // comes out as "1.0000".
    w.addLabelledPointToLayer(PelVec3d{"a\nb", false, 1, 2, 3}, "A", -1);
    w.addLabelledPointToLayer(PelVec3d{"lost", false, 1, 2, 3}, "B", 1);  // no such layer
  }
  EXPECT_EQ(contents(), kHead + layerEntry("A", 3) + kTableEnd + polylineStart("A", 3) +
                            vertex("A", "0.0000", "0.0000", "0.0000") +
                            vertex("A", "1.0000", "0.0000", "0.0000") + kSeqEnd +
                            point("A", 3, "0.0000", "0.0000", "0.0000") +
                            text("A", 3, "0.0000", "0.0000", "0.0000", "0.2500", "P1") +
                            point("A", 3, "4.0000", "5.0000", "6.0000") +
                            point("A", 3, "1.0000", "2.0000", "3.0000") +
                            text("A", 3, "1.0000", "2.0000", "3.0000", "1.0000", "a b") + kFileEnd);
}

TEST_F(DxfFileWriterTest, CloseWritesNowAndReports) {
  bool ok = false;
  DxfFileWriter w(path(), ok);
  w.addLayer("A", 7);
  w.addPointToLayer(pt(1, 2, 3), "A");
  EXPECT_TRUE(w.close());
  const std::string expected = kHead + layerEntry("A", 7) + kTableEnd +
                               point("A", 7, "1.0000", "2.0000", "3.0000") + kFileEnd;
  EXPECT_EQ(contents(), expected);
  // Closed for good: nothing more is taken or written, not even at destruction.
  EXPECT_FALSE(w.isOk());
  w.addLayer("B", 1);
  w.addPointToLayer(pt(4, 5, 6), "A");
  EXPECT_FALSE(w.close());
  { DxfFileWriter moved(std::move(w)); }
  EXPECT_EQ(contents(), expected);

  DxfFileWriter inert(dir.file("missing").wstring() + L"/out.dxf", ok);
  EXPECT_FALSE(inert.close());
}

TEST_F(DxfFileWriterTest, CloseReportsAFullDisc) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // One point stays in the buffers until the file is closed; 50 000 points
  // fail inside the writer's own blocks.
  for (const std::size_t count : {std::size_t{1}, std::size_t{50000}}) {
    SCOPED_TRACE(count);
    bool ok = false;
    DxfFileWriter w(std::string("/dev/full"), ok);
    ASSERT_TRUE(ok);
    w.addLayer("A", 7);
    w.addPointsToLayer(std::vector<PelVec3d>(count, pt(1, 2, 3)), "A");
    EXPECT_FALSE(w.close());
    EXPECT_FALSE(w.isOk());
  }
}

TEST_F(DxfFileWriterTest, PrecisionOfItsOwnOutrulesTheMetreUnit) {
  dxftest::MeterPrecision metre(6);
  struct {
    int decimals;
    const char* x;
  } cases[] = {{2, "1.25"}, {0, "1"}, {9, "1.250000000"}, {-1, "1.250000"}, {-7, "1.250000"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.decimals);
    {
      bool ok = false;
      DxfFileWriter w(path(), ok);
      w.setPrecision(c.decimals);
      EXPECT_EQ(w.precision(), c.decimals < 0 ? -1 : c.decimals);
      w.addLayer("A", 7);
      w.addPointToPolygonalLine(pt(1.25, 1.25, 1.25), "A");
      w.addPointToLayer(pt(1.25, 1.25, 1.25), "A");  // points keep four decimals
    }
    EXPECT_EQ(contents(), kHead + layerEntry("A", 7) + kTableEnd +
                              point("A", 7, "1.2500", "1.2500", "1.2500") + polylineStart("A", 7) +
                              vertex("A", c.x, c.x, c.x) + kSeqEnd + kFileEnd);
  }
}

TEST_F(DxfFileWriterTest, NamesAndLabelsBeyondAsciiAreEscaped) {
  {
    bool ok = false;
    DxfFileWriter w(path(), ok);
    w.addLayer("M\xC3\xBChle", 7);
    w.addPointToLayer(pt(1, 2, 3), "M\xC3\xBChle");  // found under the name as given
    w.addLabelledPointToLayer(PelVec3d{"\xF0\x9F\x93\x8D 1", false, 1, 2, 3}, "M\xC3\xBChle", 1);
  }
  EXPECT_EQ(contents(),
            kHead + layerEntry("M\\U+00FChle", 7) + kTableEnd +
                point("M\\U+00FChle", 7, "1.0000", "2.0000", "3.0000") +
                point("M\\U+00FChle", 7, "1.0000", "2.0000", "3.0000") +
                lines({"0", "TEXT", "8", "M\\U+00FChle", "62", "7", "10", "1.0000", "20", "2.0000",
                       "30", "3.0000", "40", "1.0000", "50", "0", "1", "\\U+D83D\\U+DCCD 1"}) +
                kFileEnd);
}

TEST_F(DxfFileWriterTest, OpensAUtf8PathWhateverTheLocale) {
  const std::filesystem::path folder = dir.Path() / test::utf8Path("M\xC3\xBChle \xE6\x9D\xB1");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const std::filesystem::path target = folder / "out.dxf";
  const std::u8string utf8 = target.u8string();
  {
    bool ok = false;
    DxfFileWriter w(std::string(utf8.begin(), utf8.end()), ok);
    ASSERT_TRUE(ok);
  }
  EXPECT_EQ(dxftest::readFile(target), kHead + kTableEnd + kFileEnd);
}

}  // namespace
}  // namespace peltools

namespace {

// DXF files are text files: their lines end as the system's text files do,
// CR LF on Windows (as the Windows design wrote them), LF here.
TEST(DxfFileLineEnds, AreTheSystemsTextLineEnds) {
  peltools::dxftest::TempDir dir;
  const auto path = dir.file("ends.dxf");
  {
    bool ok = false;
    peltools::DxfFileWriter writer(path.wstring(), ok);
    ASSERT_TRUE(ok);
    writer.addLayer("A", 7);
  }
  // Opened as binary so that the stream does not turn CR LF into LF and hide the very difference
  // being tested.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  const std::string raw = content.str();
  ASSERT_FALSE(raw.empty());
  const std::string end = peltools::test::kTextLineEnd;
  const std::string tail = "0" + end + "EOF" + end;
  // Must be fatal: with a shorter file, the unsigned subtraction below would wrap and substr would
  // throw.
  ASSERT_GE(raw.size(), tail.size());
  EXPECT_EQ(raw.substr(raw.size() - tail.size()), tail);
  std::size_t bareLf = 0;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // Counts line feeds with no CR before them; the test for i == 0 keeps raw[i - 1] inside the
    // string.
    if (raw[i] == '\n' && (i == 0 || raw[i - 1] != '\r')) ++bareLf;
  }
  // Works in both directions: where lines end in CR LF no bare LF may occur, and where they end in
  // LF there must be some. The tail check covers only the last two lines, this one the whole file.
  EXPECT_EQ(bareLf == 0, end == "\r\n") << raw;
}

}  // namespace
