// peltool end to end: each subcommand run as a process, its outputs read back.
#include <gd.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/FtpServer.h"
#include "tools/RunTool.h"

namespace fs = std::filesystem;
using peltools::test::runProgram;
using peltools::test::RunResult;
using peltools::test::TempDir;

namespace {

class Peltool : public ::testing::Test {
 protected:
  RunResult run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    return runProgram(PELTOOL_EXE, args, dir.Path().string(), env);
  }
  std::string path(const std::string& name) const { return (dir.Path() / name).string(); }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(path(name), std::ios::binary) << text;
  }
  // Files of the folder, apart from the runner's own.
  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.Path())) names.insert(e.path().filename());
    return names;
  }

  TempDir dir{"peltool-test"};
};

// Entity counts by "TYPE\tlayer" as Debian's ezdxf reads the file.
std::map<std::string, int> dxfCounts(const std::string& file) {
  const std::string script =
      std::string(std::getenv("PELTOOLS_SOURCE_DIR")) + "/tests/dxf/dxf_counts.py";
  const RunResult r = runProgram("/usr/bin/python3", {script, file}, fs::path(file).parent_path());
  std::map<std::string, int> counts;
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    const auto tab = line.rfind('\t');
    counts[line.substr(0, tab)] = std::stoi(line.substr(tab + 1));
  }
  return counts;
}

struct Gif {
  int width = 0;
  int height = 0;
  std::set<int> colours;  // 0xRRGGBB of every pixel
};

Gif readGif(const std::string& file) {
  Gif g;
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (f == nullptr) return g;
  gdImagePtr im = gdImageCreateFromGif(f);
  std::fclose(f);
  if (im == nullptr) return g;
  g.width = gdImageSX(im);
  g.height = gdImageSY(im);
  for (int y = 0; y < g.height; ++y) {
    for (int x = 0; x < g.width; ++x) {
      const int c = gdImageGetPixel(im, x, y);
      g.colours.insert((gdImageRed(im, c) << 16) | (gdImageGreen(im, c) << 8) | gdImageBlue(im, c));
    }
  }
  gdImageDestroy(im);
  return g;
}

int lineCount(const std::string& s) {
  return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
}

TEST_F(Peltool, UnitsConvertsTypedLengths) {
  struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"units", "1", "--to", "ft-in"}, "3' 3.3701''\n"},
      {{"units", "5' 6''", "--from", "Feet and Inches", "--to", "m"}, "1.6764 m\n"},
      {{"units", "5 1/2", "--from", "in", "--to", "in-frac"}, "5 1/2 in\n"},
      {{"units", "1234", "--small", "--to", "m"}, "1234.0000 mm\n"},
      {{"units", "3937", "--from", "us-ft", "--to", "METER"}, "1200.0000 m\n"},
      {{"units", "-0.1524", "--to", "ft-in"}, "-0' 6.0000''\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

TEST_F(Peltool, UnitsWithoutTargetPrintsEveryRegistryUnit) {
  const RunResult r = run({"units", "0.4572"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Meter                  0.4572 m\n"
            "Inch                   18.00 in\n"
            "Feet                   1.5000 ft\n"
            "Feet and Inches        1' 6.0000''\n"
            "USSurveyFeet           1.5000 ft\n"
            "USSurveyFeet and Inch  1' 6.0000''\n");
  const RunResult list = run({"units", "--list"});
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(lineCount(list.out), 9);  // a heading and the eight units
}

TEST_F(Peltool, BadCommandLinesFailWithOneLineOnStandardError) {
  struct {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{}, 2, "usage: peltool"},
      {{"bogus"}, 2, "unknown command 'bogus'"},
      {{"units", "1", "--from", "parsec"}, 2, "unknown unit 'parsec'"},
      {{"units", "abc"}, 1, "cannot read 'abc' as a length in Meter"},
      {{"units", "1", "--colour"}, 2, "unknown option --colour"},
      {{"units", "1", "--to"}, 2, "option --to needs a value"},
      {{"dxf", "missing.txt", "out.dxf"}, 1, "cannot read missing.txt"},
      {{"plot", "only-one.csv"}, 2, "expected IN.csv and OUT.gif"},
      {{"ftp", "get", "http://host/file"}, 2, "bad URL 'http://host/file'"},
      {{"ftp", "get", "ftp://host:99999/file"}, 2, "bad port"},
      {{"ftp", "ls", "ftp:///dir"}, 2, "no host"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    if (!c.args.empty()) {
      EXPECT_EQ(lineCount(r.err), 1) << r.err;
    }
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

TEST_F(Peltool, EveryCommandHasHelp) {
  for (std::string command : {"units", "ftp", "dxf", "plot", "demo"}) {
    SCOPED_TRACE(command);
    const RunResult r = run({command, "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("usage: peltool " + command, 0), 0u) << r.out;
  }
}

TEST_F(Peltool, DxfWritesLayersPolylinesAndPointsThatEzdxfReads) {
  write("in.txt",
        "# a scan\n"
        "layer Ground 3\n"
        "0 0 0\n1 0 0\n1 1 0\n\n"
        "5 5 1\n\n"
        "layer Walls 1\n"
        "2 2 0\n2 3 0\n2 3 2.5\n2 2 2.5\n");
  const RunResult r = run({"dxf", "in.txt", "out.dxf"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "wrote out.dxf (layers 2, points 1, polylines 2, labels 0)\n");
  const auto counts = dxfCounts(path("out.dxf"));
  EXPECT_EQ(counts.at("POLYLINE\tGround"), 1);
  EXPECT_EQ(counts.at("VERTEX\tGround"), 3);
  EXPECT_EQ(counts.at("POINT\tGround"), 1);
  EXPECT_EQ(counts.at("POLYLINE\tWalls"), 1);
  EXPECT_EQ(counts.at("VERTEX\tWalls"), 4);
}

TEST_F(Peltool, DxfWritesLabelsAsTextEntities) {
  write("in.txt", "layer Stations 5\n10 10 1 S1\n20 10 1 S2 north\n\n30 30 2 lone\n");
  const RunResult r = run({"dxf", "in.txt", "out.dxf"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto counts = dxfCounts(path("out.dxf"));
  EXPECT_EQ(counts.at("TEXT\tStations"), 3);
  EXPECT_EQ(counts.at("POINT\tStations"), 3);
  EXPECT_EQ(counts.at("VERTEX\tStations"), 2);  // the lone point is no vertex
  std::ifstream dxf(path("out.dxf"));
  std::ostringstream content;
  content << dxf.rdbuf();
  const std::string text = content.str();
  EXPECT_NE(text.find("\nS2 north\n"), std::string::npos);
}

TEST_F(Peltool, FailedRunsLeaveNoOutputFile) {
  write("bad.txt", "layer A 3\n1 2 x\n");
  write("colour.txt", "layer A 300\n");
  write("bad.csv", "x,y\n1,2\n2,oops\n");
  struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"dxf", "bad.txt", "out.dxf"}, "bad.txt:2: expected 'x y z [label]'"},
      {{"dxf", "colour.txt", "out.dxf"}, "colour.txt:1: expected 'layer NAME COLOUR'"},
      {{"dxf", "bad.txt", "no/such/folder/out.dxf"}, "bad.txt:2"},
      {{"plot", "bad.csv", "out.gif"}, "bad.csv:3: cell 2 is not a number"},
      {{"plot", "bad.txt", "out.gif"}, "bad.txt"},
  };
  const auto before = files();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(files(), before);
  }
  write("in.txt", "1 2 3\n4 5 6\n");
  const RunResult r = run({"dxf", "in.txt", "missing/out.dxf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot write missing/out.dxf"), std::string::npos) << r.err;
}

TEST_F(Peltool, PlotDrawsEachSeriesInItsColour) {
  write("in.csv",
        "x;height;design\n"
        "0;1.0;0.5\n1;2.5;1.0\n2;2.0;\n3;3.5;2.0\n");
  const RunResult r = run({"plot", "in.csv", "out.gif", "--width", "640", "--height", "400"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "wrote out.gif (series 2, points 7)\n");
  const Gif g = readGif(path("out.gif"));
  EXPECT_EQ(g.width, 640);
  EXPECT_EQ(g.height, 400);
  EXPECT_TRUE(g.colours.count(0x0000FF)) << "first series in blue";
  EXPECT_TRUE(g.colours.count(0xFF0000)) << "second series in red";
  EXPECT_TRUE(g.colours.count(0xC0C0C0)) << "grid in light grey";
}

// Values whose grid step is lost against them, or whose window no double
// holds: the run ends (with a plot or a one-line failure) instead of stepping
// through labels for ever.
TEST_F(Peltool, PlotOfExtremeValuesEnds) {
  struct {
    std::string csv;
    int status;
  } cases[] = {
      {"x,y\n1e300,1\n1e300,2\n", 0},   // one x value, which a step of 1 cannot move
      {"x,y\n0,1e300\n1,1e300\n", 0},   // one y value likewise
      {"x,y\n-1e308,1\n1e308,2\n", 1},  // the span overflows
      {"x,y\n0,1\n1.7e308,2\n", 1},     // the window rounds past the largest double
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.csv);
    write("extreme.csv", c.csv);
    const RunResult r = runProgram("/usr/bin/timeout",
                                   {"10", PELTOOL_EXE, "plot", "extreme.csv", "out.gif"}, path(""));
    ASSERT_NE(r.status, 124) << "peltool did not finish";
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 1) {
      EXPECT_NE(r.err.find("the points span more than a plot can show"), std::string::npos)
          << r.err;
    }
  }
}

TEST_F(Peltool, DemoWritesASurveyWhoseFilesReadBack) {
  const RunResult r = run({"demo", "survey"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("report.html"), std::string::npos);
  const std::string d = path("survey") + "/";

  const auto counts = dxfCounts(d + "survey.dxf");
  EXPECT_EQ(counts.at("POINT\tCloud"), 41 * 41);
  EXPECT_EQ(counts.at("POLYLINE\tCloud"), 1);
  EXPECT_EQ(counts.at("VERTEX\tProfile"), 81);
  EXPECT_EQ(counts.at("TEXT\tStations"), 6);

  for (const char* gif : {"profile.gif", "deviations.gif"}) {
    SCOPED_TRACE(gif);
    const Gif g = readGif(d + gif);
    EXPECT_GT(g.width, 100);
    EXPECT_GT(g.colours.size(), 3u) << "something was drawn";
  }

  const std::string html = peltools::test::slurp(d + "report.html");
  EXPECT_NE(html.find("Lengths in every unit"), std::string::npos);
  EXPECT_NE(html.find("3' 3.3701''"), std::string::npos) << "1 m in feet and inches";
  const std::regex link("(?:src|href)=[\"']([^\"']+)[\"']");
  int links = 0;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), link); it != std::sregex_iterator();
       ++it, ++links) {
    EXPECT_TRUE(fs::exists(d + (*it)[1].str())) << (*it)[1].str();
  }
  EXPECT_EQ(links, 5);

  EXPECT_EQ(lineCount(peltools::test::slurp(d + "peltool.log")), 6);
  const std::string undo = peltools::test::slurp(d + "undo.xml");
  EXPECT_EQ(undo.rfind("<xml>\n<undos>\n", 0), 0u) << undo;
  EXPECT_NE(undo.find("export survey.dxf"), std::string::npos);

  // A second run into the same folder replaces everything, the log included.
  ASSERT_EQ(run({"demo", "survey"}).status, 0);
  EXPECT_EQ(lineCount(peltools::test::slurp(d + "peltool.log")), 6);
}

class PeltoolFtp : public Peltool {
 protected:
  void SetUp() override { ASSERT_TRUE(server.Start()); }
  std::string url(const std::string& path) const {
    return "ftp://" + server.User() + "@" + server.Host() + ":" + std::to_string(server.Port()) +
           "/" + path;
  }
  std::string password() const { return "PELTOOL_FTP_PASSWORD=" + server.Password(); }

  peltools::test::FtpServer server;
};

TEST_F(PeltoolFtp, GetPutAndListInBothModes) {
  std::string data(300000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  std::ofstream(server.Home() / "scan.bin", std::ios::binary) << data;
  fs::create_directories(server.Home() / "jobs");

  for (const char* mode : {"--passive", "--active"}) {
    SCOPED_TRACE(mode);
    const std::string local = std::string("got") + mode + ".bin";
    RunResult r = run({"ftp", "get", url("scan.bin"), local, mode}, {password()});
    ASSERT_EQ(r.status, 0) << r.err << server.Log();
    EXPECT_EQ(peltools::test::slurp(path(local)), data);
    EXPECT_TRUE(r.err.empty()) << "no progress bar without a terminal: " << r.err;

    r = run({"ftp", "put", local, url(std::string("jobs/up") + mode + ".bin"), mode}, {password()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(peltools::test::slurp(
                  (server.Home() / "jobs" / (std::string("up") + mode + ".bin")).string()),
              data);
  }

  const RunResult ls = run({"ftp", "ls", url("")}, {password()});
  ASSERT_EQ(ls.status, 0) << ls.err;
  EXPECT_NE(ls.out.find("kind"), std::string::npos);
  EXPECT_TRUE(std::regex_search(ls.out, std::regex("file +300000 +[0-9-]+ [0-9:]+ +scan\\.bin")))
      << ls.out;
  EXPECT_TRUE(std::regex_search(ls.out, std::regex("dir +.* jobs\n"))) << ls.out;
}

TEST_F(PeltoolFtp, PasswordComesFromNetrc) {
  std::ofstream(server.Home() / "a.txt") << "hello\n";
  std::ofstream(dir.Path() / ".netrc") << "machine " << server.Host() << " login " << server.User()
                                       << " password " << server.Password() << "\n";
  const RunResult r = run({"ftp", "get", url("a.txt")}, {"HOME=" + dir.Path().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(peltools::test::slurp(path("a.txt")), "hello\n");
}

TEST_F(PeltoolFtp, FailuresAreReportedOnOneLine) {
  struct {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string message;
  } cases[] = {
      {{"ftp", "get", url("a.txt")}, {"PELTOOL_FTP_PASSWORD=wrong"}, "cannot log on to 127.0.0.1"},
      {{"ftp", "get", url("missing.bin")}, {password()}, "download of /missing.bin failed"},
      {{"ftp", "put", "nothing-here.bin", url("x.bin")},
       {password()},
       "cannot read nothing-here.bin"},
      {{"ftp", "get", url("dir/")}, {password()}, "the URL names no file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const RunResult r = run(c.args, c.env);
    EXPECT_EQ(r.status == 1 || r.status == 2, true) << r.status;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(lineCount(r.err), 1) << r.err;
  }
}

TEST_F(PeltoolFtp, TerminalShowsAProgressBar) {
  if (!fs::exists("/usr/bin/script")) GTEST_SKIP() << "util-linux script is not installed";
  std::ofstream(server.Home() / "big.bin", std::ios::binary) << std::string(2000000, 'x');
  // script(1) runs the command on a pseudo terminal and copies what it showed.
  const std::string command = std::string(PELTOOL_EXE) + " ftp get " + url("big.bin") + " big.bin";
  const RunResult r = runProgram("/usr/bin/script", {"-qec", command, "/dev/null"},
                                 dir.Path().string(), {password()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("100%"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("MiB"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("/s"), std::string::npos) << r.out;
  EXPECT_EQ(fs::file_size(path("big.bin")), 2000000u);
}

}  // namespace
