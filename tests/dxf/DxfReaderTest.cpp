// What a real DXF reader makes of the files: ezdxf's strict reader (Debian's
// python3-ezdxf) loads them and counts the entities by type and layer.
#include <gtest/gtest.h>
#include <peltools/Dxf.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dxf/DxfTestSupport.h"
#include "support/Process.h"
#include "support/SourceDir.h"

namespace peltools {
namespace {

struct ReaderResult {
  int status = -1;
  std::string output;
};

// Runs tests/dxf/dxf_counts.py on path and returns its exit status and
// output (standard error with it). Debian's python3 is a Linux program: on
// Windows under wine it gets the Linux path of the file.
ReaderResult runScript(const char* name, const std::filesystem::path& path) {
  const std::string script = peltools::test::SourceDir().string() + "/tests/dxf/" + name;
  ReaderResult result;
  const std::string file = peltools::test::linuxPath(path);
  if (file.empty()) {
    ADD_FAILURE() << "no Linux path for " << path.string();
    return result;
  }
  peltools::test::Process reader;
  peltools::test::ProcessOptions options;
  options.out = peltools::test::Stream::Pipe();
  options.errToOut = true;
  if (!reader.Start("/usr/bin/python3", {script, file}, options)) {
    ADD_FAILURE() << reader.Error();
    return result;
  }
  result.status = reader.Wait();
  reader.WaitForOutputEnd(std::chrono::seconds(60));
  result.output = reader.Output();
  return result;
}

ReaderResult countWithEzdxf(const std::filesystem::path& path) {
  return runScript("dxf_counts.py", path);
}

// The layer names and texts as ezdxf's recovering reader decodes them.
ReaderResult namesWithEzdxf(const std::filesystem::path& path) {
  return runScript("dxf_names.py", path);
}

PelVec3d pt(double x, double y, double z) {
  return PelVec3d{"", false, x, y, z};
}

TEST(DxfReader, EzdxfReadsTheWritersFile) {
  dxftest::TempDir dir;
  const auto path = dir.file("writer.dxf");
  {
    bool ok = false;
    DxfFileWriter w(path.wstring(), ok);
    ASSERT_TRUE(ok);
    w.addLayer("Cloud", 7);
    w.addLayer("Edges", 1);
    w.addLayer("Empty", 3);
    w.addLayer("Scan 2", 250);
    std::vector<PelVec3d> cloud;
    for (int i = 0; i < 500; ++i) cloud.push_back(pt(i * 0.01, -i * 0.02, 100.0 + i));
    w.addPointsToLayer(cloud, "Cloud");
    w.addPointToLayer(pt(1, 2, 3), "Scan 2");
    w.addPolygonalLineToLayer({pt(0, 0, 0), pt(1, 0, 0), pt(1, 1, 0)}, "Edges");
    w.addPolygonalLineToLayer({pt(5, 5, 5), pt(6, 6, 6)}, "Edges");
    for (int i = 0; i < 10; ++i) w.addPointToPolygonalLine(pt(i, i, i), "Scan 2");
  }
  const ReaderResult r = countWithEzdxf(path);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output,
            "POINT\tCloud\t500\n"
            "POINT\tScan 2\t1\n"
            "POLYLINE\tEdges\t2\n"
            "POLYLINE\tScan 2\t1\n"
            "VERTEX\tEdges\t5\n"
            "VERTEX\tScan 2\t10\n");
}

TEST(DxfReader, EzdxfReadsTheFunctionInterfacesFile) {
  dxftest::TempDir dir;
  const auto path = dir.file("functions.dxf");
  DXFDestroy();
  ASSERT_TRUE(DXFStart(path.string().c_str()));
  DXFAddLayer("Scan", 3);
  DXFAddLayer("Marks", 5);
  // A break point in the middle: two polylines of two vertices each.
  std::vector<PelVec3d> scan = {pt(1, 1, 1), pt(2, 2, 2), pt(0, 0, 0), pt(3, 3, 3), pt(4, 4, 4)};
  std::vector<PelVec3d> labelled = {PelVec3d{"P1", false, 5, 5, 5}, pt(6, 6, 6)};
  std::vector<PelVec3d> marks = {PelVec3d{"", true, 1, 2, 3}, PelVec3d{"M2", true, 2, 3, 4},
                                 pt(7, 7, 7), pt(8, 8, 8)};
  ASSERT_TRUE(DXFAddDataToLayer("Scan", scan));
  ASSERT_TRUE(DXFAddDataToLayer("Scan", labelled));
  ASSERT_TRUE(DXFAddDataToLayer("Marks", marks));
  DXFBeginData();
  DXFEnde();
  DXFClose();
  DXFDestroy();

  const ReaderResult r = countWithEzdxf(path);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output,
            "POINT\tMarks\t2\n"
            "POINT\tScan\t1\n"
            "POLYLINE\tMarks\t1\n"
            "POLYLINE\tScan\t3\n"
            "TEXT\tMarks\t1\n"
            "TEXT\tScan\t1\n"
            "VERTEX\tMarks\t2\n"
            "VERTEX\tScan\t6\n");
}

TEST(DxfReader, EzdxfReadsTheStreamWritersFile) {
  dxftest::TempDir dir;
  const auto path = dir.file("stream.dxf");
  {
    bool ok = false;
    DxfStreamWriter w(path.string(), ok);
    ASSERT_TRUE(ok);
    w.addLayer("Cloud", 7);
    w.addLayer("Edges", 1);
    w.addLayer("Empty", 3);
    std::vector<PelVec3d> cloud;
    for (int i = 0; i < 500; ++i) cloud.push_back(pt(i * 0.01, -i * 0.02, 100.0 + i));
    w.addPoints(cloud.data(), cloud.size(), "Cloud");
    w.addPolyline({pt(0, 0, 0), pt(1, 0, 0), pt(1, 1, 0)}, "Edges");
    w.beginPolyline("Edges");
    w.addVertex(pt(5, 5, 5));
    w.addVertex(pt(6, 6, 6));
    w.addPoint(pt(1, 2, 3), "Cloud");  // ends the polyline
    w.addLabelledPoint(PelVec3d{"P1", false, 1, 2, 3}, "Edges", 0.5);
    ASSERT_TRUE(w.finish());
  }
  const ReaderResult r = countWithEzdxf(path);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output,
            "POINT\tCloud\t501\n"
            "POINT\tEdges\t1\n"
            "POLYLINE\tEdges\t2\n"
            "TEXT\tEdges\t1\n"
            "VERTEX\tEdges\t5\n");
}

// Layer names and labels beyond ASCII, from each of the three writers, come
// back from ezdxf as the characters they were; one beyond U+FFFF as the two
// halves of its UTF-16 pair, joined by the script.
TEST(DxfReader, EzdxfDecodesNamesAndLabelsBeyondAscii) {
  const std::string muehle = "M\xC3\xBChle";             // Mühle
  const std::string tokyo = "\xE6\x9D\xB1\xE4\xBA\xAC";  // 東京
  const std::string label = "\xE2\x82\xAC 5 \xCE\xA9";   // € 5 Ω
  dxftest::TempDir dir;
  const PelVec3d labelled{label, false, 1, 2, 3};
  {
    bool ok = false;
    DxfFileWriter w(dir.file("writer.dxf").wstring(), ok);
    w.addLayer(muehle.c_str(), 7);
    w.addLayer(tokyo.c_str(), 3);
    w.addPointToLayer(pt(1, 2, 3), muehle.c_str());
    w.addLabelledPointToLayer(labelled, tokyo.c_str(), 1.0);
    ASSERT_TRUE(w.close());
  }
  {
    bool ok = false;
    DxfStreamWriter w(dir.file("stream.dxf").string(), ok);
    w.addLayer(muehle.c_str(), 7);
    w.addLayer(tokyo.c_str(), 3);
    w.addPoint(pt(1, 2, 3), muehle.c_str());
    w.addLabelledPoint(labelled, tokyo.c_str(), 1.0);
    ASSERT_TRUE(w.finish());
  }
  const std::string expected = "LAYER\t" + muehle + "\nLAYER\t" + tokyo +
                               "\nLAYER\t0\nLAYER\tDefpoints\nPOINT\t" + muehle + "\nPOINT\t" +
                               tokyo + "\nTEXT\t" + tokyo + "\t" + label + "\n";
  for (const char* file : {"writer.dxf", "stream.dxf"}) {
    SCOPED_TRACE(file);
    const ReaderResult r = namesWithEzdxf(dir.file(file));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, expected);
  }

  // The function interface names its table entries after the colours; the
  // entities carry the names.
  DXFDestroy();
  ASSERT_TRUE(DXFStart(dir.file("functions.dxf").wstring()));
  DXFAddLayer(tokyo.c_str(), 3);
  std::vector<PelVec3d> line = {labelled, pt(2, 2, 2)};
  ASSERT_TRUE(DXFAddDataToLayer(tokyo.c_str(), line));
  DXFBeginData();
  DXFEnde();
  ASSERT_TRUE(DXFCloseChecked());
  DXFDestroy();
  const ReaderResult r = namesWithEzdxf(dir.file("functions.dxf"));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("POLYLINE\t" + tokyo + "\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("TEXT\t" + tokyo + "\t" + label + "\n"), std::string::npos) << r.output;
}

TEST(DxfReader, ScriptRejectsTheMixedCaseVertex) {
  // The reader is strict: the upper-case entity name above is what it needs.
  dxftest::TempDir dir;
  const auto path = dir.file("mixed.dxf");
  {
    bool ok = false;
    DxfFileWriter w(path.wstring(), ok);
    w.addLayer("A", 1);
    w.addPolygonalLineToLayer({pt(1, 1, 1)}, "A");
  }
  std::string text = dxftest::readFile(path);
  const auto at = text.find("VERTEX");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 6, "Vertex");
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(out << text);
  }
  EXPECT_EQ(countWithEzdxf(path).status, 2);
}

}  // namespace
}  // namespace peltools
