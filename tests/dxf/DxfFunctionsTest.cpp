// The DXF function interface: exact output, break points, markers and labels,
// layer look-up and who owns the stream.
#include <gtest/gtest.h>
#include <peltools/Dxf.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "dxf/DxfTestSupport.h"

namespace peltools {
namespace {

using dxftest::kFileEnd;
using dxftest::kHead;
using dxftest::kTableEnd;
using dxftest::lines;

std::string tableEntry(int colour) {
  const std::string c = std::to_string(colour);
  return lines({"0", "LAYER", "2", "ML" + c, "62", c, "6", "CONTINUOUS", "70", "0"});
}

std::string polylineStart(const std::string& layer, int colour) {
  return lines({"0", "POLYLINE", "8", layer, "62", std::to_string(colour), "66", "1", "70", "8",
                "40", "0.003", "41", "0.003"});
}

std::string vertex(const std::string& layer, const char* x, const char* y, const char* z) {
  return lines({"0", "VERTEX", "8", layer, "10", x, "20", y, "30", z, "70", "32"});
}

std::string point(const std::string& layer, const char* x, const char* y, const char* z) {
  return lines({"0", "POINT", "8", layer, "62", "0", "10", x, "20", y, "30", z});
}

std::string text(const std::string& layer, const char* x, const char* y, const char* z,
                 const std::string& label) {
  return lines({"0", "TEXT", "8", layer, "62", "0", "10", x, "20", y, "30", z, "40", "0.01", "50",
                "0", "1", label});
}

const std::string kSeqEnd = lines({"0", "SEQEND"});
const std::string kScan = polylineStart("Scan", 3);

PelVec3d pt(double x, double y, double z) {
  return PelVec3d{"", false, x, y, z};
}
PelVec3d marker(double x, double y, double z) {
  return PelVec3d{"", true, x, y, z};
}
PelVec3d labelled(const char* label, double x, double y, double z) {
  return PelVec3d{label, false, x, y, z};
}

class DxfFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override { DXFDestroy(); }
  void TearDown() override {
    DXFClose();
    DXFDestroy();
  }

  std::string file(const char* name = "out.dxf") const { return dir.file(name).string(); }
  std::string contents(const char* name = "out.dxf") const {
    return dxftest::readFile(dir.file(name));
  }

  // One file with layer Scan (colour 3) holding line; returns the entity
  // section's contents after checking the frame around them.
  std::string entitiesOf(std::vector<PelVec3d> line) {
    EXPECT_TRUE(DXFStart(file().c_str()));
    DXFAddLayer("Scan", 3);
    EXPECT_TRUE(DXFAddDataToLayer("Scan", line));
    DXFBeginData();
    DXFEnde();
    DXFClose();
    const std::string all = contents();
    const std::string front = kHead + tableEntry(3) + kTableEnd;
    if (all.compare(0, front.size(), front) != 0 || all.size() < front.size() + kFileEnd.size() ||
        all.compare(all.size() - kFileEnd.size(), kFileEnd.size(), kFileEnd) != 0) {
      ADD_FAILURE() << "unexpected frame:\n" << all;
      return all;
    }
    return all.substr(front.size(), all.size() - front.size() - kFileEnd.size());
  }

  dxftest::TempDir dir;
};

TEST_F(DxfFunctionsTest, StartAndEndWriteTheFrame) {
  ASSERT_TRUE(DXFStart(file("bare.dxf").c_str()));
  DXFEnde();
  DXFClose();
  EXPECT_EQ(contents("bare.dxf"), kHead + kFileEnd);

  ASSERT_TRUE(DXFStart(file("empty.dxf").c_str()));
  DXFBeginData();
  DXFEnde();
  DXFClose();
  EXPECT_EQ(contents("empty.dxf"), kHead + kTableEnd + kFileEnd);
}

TEST_F(DxfFunctionsTest, LayerTableEntryIsNamedAfterItsColour) {
  struct Case {
    int colour;
  } cases[] = {{3}, {0}, {300}, {-1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colour);
    DXFDestroy();
    ASSERT_TRUE(DXFStart(file().c_str()));
    DXFAddLayer("Scan", c.colour);
    std::vector<PelVec3d> line = {pt(1, 2, 3)};
    ASSERT_TRUE(DXFAddDataToLayer("Scan", line));
    DXFBeginData();
    DXFEnde();
    DXFClose();
    EXPECT_EQ(contents(), kHead + tableEntry(c.colour) + kTableEnd +
                              polylineStart("Scan", c.colour) +
                              vertex("Scan", "1.0000", "2.0000", "3.0000") + kSeqEnd + kFileEnd);
  }
}

TEST_F(DxfFunctionsTest, BreakPointsSplitPolylines) {
  struct Case {
    const char* name;
    std::vector<PelVec3d> line;
    std::string expected;
  } cases[] = {
      {"break inside: its successor starts the next polyline",
       {pt(1, 0, 0), pt(0, 0, 0), pt(2, 0, 0), pt(3, 0, 0)},
       kScan + vertex("Scan", "1.0000", "0.0000", "0.0000") + kSeqEnd + kScan +
           vertex("Scan", "2.0000", "0.0000", "0.0000") +
           vertex("Scan", "3.0000", "0.0000", "0.0000") + kSeqEnd},
      {"break last: written itself",
       {pt(1, 1, 1), pt(0, 0, 0)},
       kScan + vertex("Scan", "1.0000", "1.0000", "1.0000") + kSeqEnd + kScan +
           vertex("Scan", "0.0000", "0.0000", "0.0000") + kSeqEnd},
      {"break first",
       {pt(0, 0, 0), pt(1, 0, 0)},
       kScan + kSeqEnd + kScan + vertex("Scan", "1.0000", "0.0000", "0.0000") + kSeqEnd},
      {"two breaks: the second is copied and written, not a break any more",
       {pt(1, 0, 0), pt(0, 0, 0), pt(0, 0, 0), pt(3, 0, 0)},
       kScan + vertex("Scan", "1.0000", "0.0000", "0.0000") + kSeqEnd + kScan +
           vertex("Scan", "0.0000", "0.0000", "0.0000") +
           vertex("Scan", "3.0000", "0.0000", "0.0000") + kSeqEnd},
      {"a marker at zero is skipped, not a break",
       {pt(1, 0, 0), marker(0, 0, 0), pt(2, 0, 0)},
       kScan + vertex("Scan", "1.0000", "0.0000", "0.0000") +
           vertex("Scan", "2.0000", "0.0000", "0.0000") + kSeqEnd},
      {"empty polyline", {}, kScan + kSeqEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DXFDestroy();
    EXPECT_EQ(entitiesOf(c.line), c.expected);
  }
}

TEST_F(DxfFunctionsTest, BreakPointIsOverwrittenInTheStoredPolyline) {
  EXPECT_EQ(entitiesOf({pt(1, 0, 0), pt(0, 0, 0), pt(2, 0, 0), pt(3, 0, 0)}),
            kScan + vertex("Scan", "1.0000", "0.0000", "0.0000") + kSeqEnd + kScan +
                vertex("Scan", "2.0000", "0.0000", "0.0000") +
                vertex("Scan", "3.0000", "0.0000", "0.0000") + kSeqEnd);
  // Layers outlive the file: the next one shows the stored line, which now
  // reads (1,0,0) (2,0,0) (2,0,0) (3,0,0) and has no break left.
  ASSERT_TRUE(DXFStart(file("again.dxf").c_str()));
  DXFBeginData();
  DXFEnde();
  DXFClose();
  EXPECT_EQ(contents("again.dxf"),
            kHead + kTableEnd + kScan + vertex("Scan", "1.0000", "0.0000", "0.0000") +
                vertex("Scan", "2.0000", "0.0000", "0.0000") +
                vertex("Scan", "2.0000", "0.0000", "0.0000") +
                vertex("Scan", "3.0000", "0.0000", "0.0000") + kSeqEnd + kFileEnd);
}

TEST_F(DxfFunctionsTest, BreakPointLimitIsStrict) {
  struct Case {
    double x, y, z;
    bool isBreak;
  } cases[] = {
      {0.0000099, 0.0000099, 0.0000099, true},
      {-0.0000099, -0.0000099, -0.0000099, true},
      {-0.0, 0.0, 0.0, true},
      {0.00001, 0.0, 0.0, false},
      {0.0, -0.00001, 0.0, false},
      {0.0, 0.0, 0.0000101, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.z);
    DXFDestroy();
    const std::string out = entitiesOf({pt(5, 5, 5), pt(c.x, c.y, c.z)});
    auto zero = [](double v) { return std::signbit(v) ? "-0.0000" : "0.0000"; };
    const std::string q = vertex("Scan", zero(c.x), zero(c.y), zero(c.z));
    const std::string five = vertex("Scan", "5.0000", "5.0000", "5.0000");
    if (c.isBreak) {
      EXPECT_EQ(out, kScan + five + kSeqEnd + kScan + q + kSeqEnd);
    } else {
      EXPECT_EQ(out, kScan + five + q + kSeqEnd);
    }
  }
}

TEST_F(DxfFunctionsTest, MarkersAndLabelsBecomePointsAndTexts) {
  struct Case {
    const char* name;
    PelVec3d p;
    std::string expected;
  } cases[] = {
      {"marker: point only", marker(1, 2, 3),
       kScan + kSeqEnd + point("Scan", "1.0000", "2.0000", "3.0000")},
      {"label: vertex, point and text", labelled("P1", 1, 2, 3),
       kScan + vertex("Scan", "1.0000", "2.0000", "3.0000") + kSeqEnd +
           point("Scan", "1.0000", "2.0000", "3.0000") +
           text("Scan", "1.0000", "2.0000", "3.0000", "P1")},
      {"labelled marker: point and text", PelVec3d{"M", true, 1, 2, 3},
       kScan + kSeqEnd + point("Scan", "1.0000", "2.0000", "3.0000") +
           text("Scan", "1.0000", "2.0000", "3.0000", "M")},
      {"labelled break point: no point, no text", labelled("Z", 0, 0, 0),
       kScan + kSeqEnd + kScan + vertex("Scan", "0.0000", "0.0000", "0.0000") + kSeqEnd},
      {"line breaks in a label become spaces", labelled("a\r\nb\n", 1, 2, 3),
       kScan + vertex("Scan", "1.0000", "2.0000", "3.0000") + kSeqEnd +
           point("Scan", "1.0000", "2.0000", "3.0000") +
           text("Scan", "1.0000", "2.0000", "3.0000", "a  b ")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DXFDestroy();
    EXPECT_EQ(entitiesOf({c.p}), c.expected);
  }
}

TEST_F(DxfFunctionsTest, PointsAndTextsFollowAllPolylinesOfTheirLayer) {
  dxftest::MeterPrecision digits(2);  // vertices; points and texts keep four
  ASSERT_TRUE(DXFStart(file().c_str()));
  DXFAddLayer("A", 1);
  DXFAddLayer("B", 2);
  std::vector<PelVec3d> a1 = {labelled("L1", 1.125, 0, 0)};
  std::vector<PelVec3d> a2 = {marker(2, 0, 0), pt(3, 0, 0)};
  std::vector<PelVec3d> b1 = {pt(4, 0, 0)};
  ASSERT_TRUE(DXFAddDataToLayer("B", b1));
  ASSERT_TRUE(DXFAddDataToLayer("A", a1));
  ASSERT_TRUE(DXFAddDataToLayer("A", a2));
  DXFBeginData();
  DXFEnde();
  DXFClose();
  EXPECT_EQ(contents(), kHead + tableEntry(1) + tableEntry(2) + kTableEnd + polylineStart("A", 1) +
                            vertex("A", "1.12", "0.00", "0.00") + kSeqEnd + polylineStart("A", 1) +
                            vertex("A", "3.00", "0.00", "0.00") + kSeqEnd +
                            point("A", "1.1250", "0.0000", "0.0000") +
                            text("A", "1.1250", "0.0000", "0.0000", "L1") +
                            point("A", "2.0000", "0.0000", "0.0000") + polylineStart("B", 2) +
                            vertex("B", "4.00", "0.00", "0.00") + kSeqEnd + kFileEnd);
}

TEST_F(DxfFunctionsTest, DataGoesToTheFirstLayerOfItsName) {
  ASSERT_TRUE(DXFStart(file().c_str()));
  DXFAddLayer("A", 1);
  DXFAddLayer("A", 2);
  std::vector<PelVec3d> line = {pt(1, 1, 1)};
  ASSERT_TRUE(DXFAddDataToLayer("A", line));
  DXFBeginData();
  DXFEnde();
  DXFClose();
  EXPECT_EQ(contents(), kHead + tableEntry(1) + tableEntry(2) + kTableEnd + polylineStart("A", 1) +
                            vertex("A", "1.0000", "1.0000", "1.0000") + kSeqEnd + kFileEnd);
}

TEST_F(DxfFunctionsTest, UnknownLayerStoresNothing) {
  ASSERT_TRUE(DXFStart(file().c_str()));
  DXFAddLayer("A", 1);
  DXFAddLayer(nullptr, 2);  // nothing, not even a table entry
  std::vector<PelVec3d> line = {pt(1, 1, 1)};
  EXPECT_FALSE(DXFAddDataToLayer("B", line));
  EXPECT_FALSE(DXFAddDataToLayer("a", line));
  EXPECT_FALSE(DXFAddDataToLayer(nullptr, line));
  DXFBeginData();
  DXFEnde();
  DXFClose();
  EXPECT_EQ(contents(), kHead + tableEntry(1) + kTableEnd + kFileEnd);
}

TEST_F(DxfFunctionsTest, LayerNamesWithLineBreaksAreWrittenAsSpaces) {
  EXPECT_TRUE(DXFStart(file().c_str()));
  DXFAddLayer("Scan\n1", 3);
  std::vector<PelVec3d> line = {labelled("P", 1, 1, 1)};
  ASSERT_TRUE(DXFAddDataToLayer("Scan\n1", line));
  DXFBeginData();
  DXFEnde();
  DXFClose();
  EXPECT_EQ(contents(), kHead + tableEntry(3) + kTableEnd + polylineStart("Scan 1", 3) +
                            vertex("Scan 1", "1.0000", "1.0000", "1.0000") + kSeqEnd +
                            point("Scan 1", "1.0000", "1.0000", "1.0000") +
                            text("Scan 1", "1.0000", "1.0000", "1.0000", "P") + kFileEnd);
}

TEST_F(DxfFunctionsTest, LayersAndDataOutliveTheFileUntilDestroy) {
  ASSERT_TRUE(DXFStart(file("one.dxf").c_str()));
  DXFAddLayer("A", 1);
  DXFClose();
  std::vector<PelVec3d> line = {pt(1, 1, 1)};
  EXPECT_TRUE(DXFAddDataToLayer("A", line));  // needs no stream
  DXFAddLayer("B", 2);                        // needs one: ignored
  EXPECT_FALSE(DXFAddDataToLayer("B", line));

  ASSERT_TRUE(DXFStart(file("two.dxf").c_str()));
  DXFBeginData();
  DXFEnde();
  DXFClose();
  EXPECT_EQ(contents("two.dxf"), kHead + kTableEnd + polylineStart("A", 1) +
                                     vertex("A", "1.0000", "1.0000", "1.0000") + kSeqEnd +
                                     kFileEnd);

  DXFDestroy();
  EXPECT_FALSE(DXFAddDataToLayer("A", line));
}

TEST_F(DxfFunctionsTest, RawTextGoesOutUnchanged) {
  ASSERT_TRUE(DXFStart(file().c_str()));
  DXFBeginData();
  DXFAdd("0\nCIRCLE\n8\n0\n10\n%d %s\n");
  DXFAdd(static_cast<const char*>(nullptr));
  PelVec3d p = pt(1, 2, 3);
  DXFAdd(p, 5, "A");  // writes nothing
  DXFEnde();
  DXFClose();
  EXPECT_EQ(contents(), kHead + kTableEnd + "0\nCIRCLE\n8\n0\n10\n%d %s\n" + kFileEnd);
}

TEST_F(DxfFunctionsTest, WritersDoNothingWithoutAStream) {
  DXFAddLayer("A", 1);
  DXFBeginData();
  DXFAdd("text");
  DXFEnde();
  DXFClose();
  std::FILE* null = nullptr;
  EXPECT_FALSE(DXFStart(null));
  EXPECT_FALSE(DXFStart(static_cast<const char*>(nullptr)));
  std::vector<PelVec3d> line = {pt(1, 1, 1)};
  EXPECT_FALSE(DXFAddDataToLayer("A", line));
}

TEST_F(DxfFunctionsTest, NumbersIgnoreTheHostsDecimalComma) {
  ASSERT_NE(peltools::test::setGermanNumericLocale(), nullptr) << "no German number locale";
  const std::string out = entitiesOf({labelled("P", 1.5, -2.25, 0.125)});
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(out, kScan + vertex("Scan", "1.5000", "-2.2500", "0.1250") + kSeqEnd +
                     point("Scan", "1.5000", "-2.2500", "0.1250") +
                     text("Scan", "1.5000", "-2.2500", "0.1250", "P"));
}

// --- who owns the stream -------------------------------------------------------

// Writes a tail through the caller's stream and closes it; under the
// sanitizers a stream the interface had closed fails here.
void finishCallersStream(std::FILE* f) {
  std::fputs("TAIL", f);
  std::fclose(f);
}

TEST_F(DxfFunctionsTest, CallersStreamStaysOpenAfterClose) {
  std::FILE* f = std::fopen(file().c_str(), "w");
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(DXFStart(f));
  DXFEnde();
  DXFClose();
  DXFEnde();  // the stream is no longer set: nothing written
  finishCallersStream(f);
  EXPECT_EQ(contents(), kHead + kFileEnd + "TAIL");
}

TEST_F(DxfFunctionsTest, CallersStreamStaysOpenWhenAPathIsStarted) {
  std::FILE* f = std::fopen(file("caller.dxf").c_str(), "w");
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(DXFStart(f));
  ASSERT_TRUE(DXFStart(file("own.dxf").c_str()));
  DXFEnde();
  DXFClose();
  finishCallersStream(f);
  EXPECT_EQ(contents("caller.dxf"), kHead + "TAIL");
  EXPECT_EQ(contents("own.dxf"), kHead + kFileEnd);
}

TEST_F(DxfFunctionsTest, CallersStreamStaysOpenAfterDestroy) {
  std::FILE* f = std::fopen(file().c_str(), "w");
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(DXFStart(f));
  DXFDestroy();
  DXFEnde();  // no stream any more
  finishCallersStream(f);
  EXPECT_EQ(contents(), kHead + "TAIL");
}

TEST_F(DxfFunctionsTest, OwnStreamIsClosedWhenReplaced) {
  // Each way of letting go of a stream the interface opened must leave the
  // file complete on disk at once.
  struct Case {
    const char* name;
    void (*letGo)(const std::string& other);
  } cases[] = {
      {"DXFClose", [](const std::string&) { DXFClose(); }},
      {"DXFDestroy", [](const std::string&) { DXFDestroy(); }},
      {"DXFStart(path)", [](const std::string& other) { ASSERT_TRUE(DXFStart(other.c_str())); }},
      {"failed DXFStart(path)",
       [](const std::string& other) { EXPECT_FALSE(DXFStart((other + "/no/such").c_str())); }},
      {"DXFStart(FILE*)",
       [](const std::string&) {
         static std::FILE* sink = std::tmpfile();
         ASSERT_TRUE(DXFStart(sink));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(DXFStart(file().c_str()));
    DXFEnde();
    c.letGo(file("other.dxf"));
    EXPECT_EQ(contents(), kHead + kFileEnd);
    DXFClose();
  }
}

TEST_F(DxfFunctionsTest, NamesAndLabelsBeyondAsciiAreEscaped) {
  EXPECT_TRUE(DXFStart(file().c_str()));
  DXFAddLayer("M\xC3\xBChle", 3);
  std::vector<PelVec3d> line = {labelled("\xE2\x82\xAC\xF0\x9F\x93\x8D", 1, 1, 1)};
  ASSERT_TRUE(DXFAddDataToLayer("M\xC3\xBChle", line));
  DXFBeginData();
  DXFEnde();
  EXPECT_TRUE(DXFCloseChecked());
  const std::string name = "M\\U+00FChle";
  EXPECT_EQ(contents(), kHead + tableEntry(3) + kTableEnd + polylineStart(name, 3) +
                            vertex(name, "1.0000", "1.0000", "1.0000") + kSeqEnd +
                            point(name, "1.0000", "1.0000", "1.0000") +
                            text(name, "1.0000", "1.0000", "1.0000", "\\U+20AC\\U+D83D\\U+DCCD") +
                            kFileEnd);
}

TEST_F(DxfFunctionsTest, CloseCheckedReportsWhatReachedTheStream) {
  // A file of the interface's own: written and closed.
  ASSERT_TRUE(DXFStart(file().c_str()));
  DXFEnde();
  EXPECT_TRUE(DXFCloseChecked());
  EXPECT_EQ(contents(), kHead + kFileEnd);
  EXPECT_FALSE(DXFCloseChecked());  // no stream any more

  // A caller's stream: flushed, left open.
  std::FILE* own = std::fopen(file("own.dxf").c_str(), "w");
  ASSERT_NE(own, nullptr);
  ASSERT_TRUE(DXFStart(own));
  DXFEnde();
  EXPECT_TRUE(DXFCloseChecked());
  EXPECT_EQ(contents("own.dxf"), kHead + kFileEnd);
  EXPECT_EQ(std::fclose(own), 0);
}

TEST_F(DxfFunctionsTest, CloseCheckedReportsAFullDisc) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // Small output fails only when the stream is closed; a large one already
  // in the interface's own blocks, and a raw text on its own.
  for (const int points : {0, 50000, -1}) {
    SCOPED_TRACE(points);
    ASSERT_TRUE(DXFStart("/dev/full"));
    DXFAddLayer("A", 1);
    std::vector<PelVec3d> line(points > 0 ? points : 1, pt(1, 2, 3));
    ASSERT_TRUE(DXFAddDataToLayer("A", line));
    DXFBeginData();
    if (points < 0) DXFAdd(std::string(300000, 'x').c_str());
    DXFEnde();
    EXPECT_FALSE(DXFCloseChecked());
    DXFDestroy();
  }
}

TEST_F(DxfFunctionsTest, StartsWithUtf8AndWidePaths) {
  const std::filesystem::path folder = dir.Path() / test::utf8Path("M\xC3\xBChle");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const std::u8string utf8 = (folder / "a.dxf").u8string();
  ASSERT_TRUE(DXFStart(std::string(utf8.begin(), utf8.end())));
  DXFEnde();
  EXPECT_TRUE(DXFCloseChecked());
  EXPECT_EQ(dxftest::readFile(folder / "a.dxf"), kHead + kFileEnd);

  // Built by hand: the C locale of the test has no wide form of "ü".
  const std::wstring wide = dir.Path().wstring() + L"/M\u00FChle/";
  ASSERT_TRUE(DXFStart(wide + L"b.dxf"));
  DXFEnde();
  EXPECT_TRUE(DXFCloseChecked());
  EXPECT_EQ(dxftest::readFile(folder / "b.dxf"), kHead + kFileEnd);

  EXPECT_FALSE(DXFStart(wide + L"missing/c.dxf"));
  EXPECT_FALSE(DXFStart(std::string()));
}

TEST_F(DxfFunctionsTest, FailedStartLeavesNoStream) {
  ASSERT_TRUE(DXFStart(file().c_str()));
  EXPECT_FALSE(DXFStart((file("missing") + "/out.dxf").c_str()));
  DXFEnde();
  DXFAddLayer("A", 1);
  std::vector<PelVec3d> line = {pt(1, 1, 1)};
  EXPECT_FALSE(DXFAddDataToLayer("A", line));
  EXPECT_EQ(contents(), kHead);
}

}  // namespace
}  // namespace peltools
