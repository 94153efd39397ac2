// peltool end to end: each subcommand run as a process, its outputs read back.
#include <fcntl.h>
#include <peltools/Dxf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <regex>
#include <thread>

#include "tools/PeltoolFixture.h"

namespace fs = std::filesystem;
using peltools::test::asLfText;
using peltools::test::dxfCounts;
using peltools::test::dxfEntities;
using peltools::test::Gif;
using peltools::test::lineCount;
using peltools::test::linesOf;
using peltools::test::Peltool;
using peltools::test::readGif;
using peltools::test::readPng;
using peltools::test::runProgram;
using peltools::test::RunResult;
using peltools::test::slurp;
using peltools::test::startProgram;

namespace {

// ---- units ------------------------------------------------------------------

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
      // A unit after the number names the unit of the text.
      {{"units", "5ft", "--to", "m"}, "1.5240 m\n"},
      {{"units", "5 ft", "--to", "in"}, "60.00 in\n"},
      {{"units", "5' 6''", "--to", "m"}, "1.6764 m\n"},
      {{"units", "5' 6 1/2\"", "--to", "m"}, "1.6891 m\n"},
      {{"units", "1500mm", "--to", "ft-in"}, "4' 11.0551''\n"},
      {{"units", "2.5km", "--to", "m"}, "2500.0000 m\n"},
      {{"units", "150 cm", "--to", "mm"}, "1500.0000 mm\n"},
      {{"units", "1", "--to", "km"}, "0.0010 km\n"},
      {{"units", "5ft", "--from", "us-ft", "--to", "m"}, "1.5240 m\n"},
      // Inches that round to 12 are one more foot.
      {{"units", "10ft", "--to", "ft-in"}, "10' 0.0000''\n"},
      {{"units", "1ft", "--to", "ft-in"}, "1' 0.0000''\n"},
      {{"units", "1ft", "--to", "ft-frac"}, "1 0\n"},
      // Long lengths keep their whole feet; beyond 2^53 the decimal form.
      {{"units", "1e12", "--to", "ft-in"}, "3280839895013' 1.4766''\n"},
      {{"units", "1e20", "--to", "ft-in"}, "328083989501312303104.0000 ft\n"},
      {{"units", "1e20", "--to", "in-frac"}, "3937007874015747899392.00 in\n"},
      // The sign applies to the whole length, the fraction included.
      {{"units", "--from", "in", "--to", "in", "--", "-5 1/2"}, "-5.50 in\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

// What the readers would half read is refused, naming what is left over.
TEST_F(Peltool, UnitsRefusesWhatItCannotReadWhole) {
  struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"units", "1,5"}, "cannot read '1,5' as a length in Meter: ',5' is left over"},
      {{"units", "1.2.3"}, "cannot read '1.2.3' as a length in Meter: '.3' is left over"},
      {{"units", "5ft", "--from", "m"}, "'5ft' as a length in Meter: the text names the unit Feet"},
      {{"units", "5' 6''", "--from", "m"}, "feet and inches are read in ft-in"},
      {{"units", "5 1/2", "--from", "ft"}, "fractions are read in the inch units"},
      {{"units", "1/0", "--from", "in"}, "the fraction divides by zero"},
      {{"units", "5 1/0", "--from", "in"}, "the fraction divides by zero"},
      {{"units", "5' 1/0''"}, "the fraction divides by zero"},
      {{"units", "inf"}, "cannot read 'inf' as a length in Meter: it is not a number"},
      {{"units", "nan"}, "cannot read 'nan'"},
      {{"units", "1e999"}, "beyond what a double holds"},
      {{"units", "5 parsec"}, "' parsec' is left over"},
      {{"units", "5m", "--small"}, "--small reads a number without a unit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(lineCount(r.err), 1) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

TEST_F(Peltool, UnitsWithoutTargetPrintsEveryListedUnit) {
  const RunResult r = run({"units", "0.4572"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Meter                      0.4572 m\n"
            "Inch                       18.00 in\n"
            "Feet                       1.5000 ft\n"
            "Feet and Inches            1' 6.0000''\n"
            "USSurveyFeet               1.5000 ft\n"
            "USSurveyFeet and Inch      1' 6.0000''\n"
            "Inch fraction              18 in\n"
            "Feet and Inches fraction   1 6\n"
            "Millimetre                 457.2000 mm\n"
            "Centimetre                 45.7200 cm\n"
            "Kilometre                  0.0005 km\n");
  // The same units, in the same order, as --list names them.
  const RunResult list = run({"units", "--list"});
  ASSERT_EQ(list.status, 0);
  const auto listed = linesOf(list.out);
  const auto printed = linesOf(r.out);
  ASSERT_EQ(listed.size(), printed.size() + 1);  // a heading
  for (size_t i = 0; i < printed.size(); ++i) {
    const std::string name = printed[i].substr(0, 26);
    EXPECT_EQ(listed[i + 1].substr(11, 26), name);
  }
}

// ---- the command line ----------------------------------------------------------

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
      {{"units", "1", "-q"}, 2, "unknown option --quiet"},
      {{"dxf", "missing.txt", "out.dxf"}, 1, "cannot read missing.txt: No such file or directory"},
      {{"dxf", "in.txt", "out.dxf", "--label-height", "0"}, 2, "--label-height wants a positive"},
      {{"dxf", "in.txt", "out.dxf", "-o", "other.dxf"}, 2, "expected IN and OUT.dxf"},
      {{"plot", "only-one.csv"}, 2, "expected IN.csv and OUT.png or OUT.gif"},
      {{"plot", "a.csv", "b.gif", "--width", "5"}, 2, "--width wants a number of pixels"},
      {{"plot", "a.csv", "b.gif", "--height", "8001"}, 2, "--height wants a number of pixels"},
      {{"dxf", "in.txt", "out.dxf", "--decimals", "13"},
       2,
       "--decimals wants a number from 0 to 12, not '13'"},
      {{"dxf", "in.txt", "out.dxf", "--threads", "0"},
       2,
       "--threads wants a number from 1 to 8, not '0'"},
      {{"dxf", "in.txt", "out.dxf", "--threads", "9"}, 2, "--threads wants a number from 1 to 8"},
      {{"ftp", "get", "ftp://host/a", "--timeout", "0"}, 2, "bad --timeout '0'"},
      {{"ftp", "get", "ftp://host/a", "--idle-timeout", "0"}, 2, "bad --idle-timeout '0'"},
      {{"ftp", "get", "ftp://host/a", "--retry", "-1"}, 2, "bad --retry '-1' (0 to 100)"},
      {{"ftp", "get", "ftp://host/a", "--retry", "101"}, 2, "bad --retry '101' (0 to 100)"},
      {{"ftp", "get", "ftp://host/a", "--firewall", "1", "--fw-host", "h", "--fw-port", "1x"},
       2,
       "bad --fw-port '1x'"},
      {{"ftp", "get", "http://host/file"}, 2, "bad URL 'http://host/file'"},
      {{"ftp", "get", "ftp://host:99999/file"}, 2, "bad port"},
      {{"ftp", "ls", "ftp:///dir"}, 2, "no host"},
      {{"ftp", "get", "ftp://host/dir/"}, 2, "the URL names no file"},
      {{"ftp", "put", "-", "ftp://host/dir/"}, 2, "the URL names no file for standard input"},
      {{"ftp", "get", "ftp://host/a", "b", "-o", "c"}, 2, "expected 'get URL [LOCAL]'"},
      {{"ftp", "get", "ftp://host/a", "--passive", "--active"}, 2, "exclude each other"},
      {{"ftp", "get", "ftp://host/a", "--firewall", "nine"}, 2, "unknown firewall type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    if (!c.args.empty()) {
      EXPECT_EQ(lineCount(r.err), 1) << r.err;
    }
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

TEST_F(Peltool, EveryCommandHasHelpAndTheToolAVersion) {
  for (std::string command : {"units", "ftp", "dxf", "plot", "demo"}) {
    for (std::string option : {"--help", "-h"}) {
      SCOPED_TRACE(command + " " + option);
      const RunResult r = run({command, option});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out.rfind("usage: peltool " + command, 0), 0u) << r.out;
    }
  }
  const RunResult help = run({"--help"});
  EXPECT_NE(help.out.find("exit status: 0 done, 1 the work failed, 2 bad command line"),
            std::string::npos)
      << help.out;
  const RunResult ftpHelp = run({"ftp", "--help"});
  EXPECT_NE(ftpHelp.out.find("3 no connection"), std::string::npos);
  EXPECT_NE(ftpHelp.out.find("4 login refused"), std::string::npos);
  EXPECT_NE(ftpHelp.out.find("5 remote file or folder"), std::string::npos);
  for (std::string option : {"--version", "-V"}) {
    const RunResult r = run({option});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(std::regex_match(r.out, std::regex("peltool [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << r.out;
  }
}

// ---- dxf ----------------------------------------------------------------------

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

// With labels the drawing keeps its layer names, every vertex (0 0 0 too),
// and no empty polyline; the summary counts what the file holds.
TEST_F(Peltool, DxfWithLabelsKeepsLayersVerticesAndCounts) {
  write("in.txt",
        "layer Stations 5\n0 0 0 S1\n20 10 1 S2 north\n0 0 0\n\n"
        "30 30 2 lone\n\n"
        "layer Ground 3\n0 0 0\n1 0 0\n");
  const RunResult r = run({"dxf", "in.txt", "out.dxf", "--label-height", "0.5"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "wrote out.dxf (layers 2, points 3, polylines 2, labels 3)\n");
  EXPECT_EQ(dxfEntities(path("out.dxf")), (std::vector<std::string>{
                                              "LAYER\tStations\t5",
                                              "LAYER\tGround\t3",
                                              "LAYER\t0\t7",  // ezdxf adds its defaults
                                              "LAYER\tDefpoints\t7",
                                              "POLYLINE\tStations",
                                              "VERTEX\tStations\t0 0 0",
                                              "VERTEX\tStations\t20 10 1",
                                              "VERTEX\tStations\t0 0 0",
                                              "POINT\tStations\t0 0 0",
                                              "TEXT\tStations\t0 0 0\t0.5\tS1",
                                              "POINT\tStations\t20 10 1",
                                              "TEXT\tStations\t20 10 1\t0.5\tS2 north",
                                              "POINT\tStations\t30 30 2",
                                              "TEXT\tStations\t30 30 2\t0.5\tlone",
                                              "POLYLINE\tGround",
                                              "VERTEX\tGround\t0 0 0",
                                              "VERTEX\tGround\t1 0 0",
                                          }));
  // The strict reader takes the file as well.
  EXPECT_EQ(dxfCounts(path("out.dxf")).at("TEXT\tStations"), 3);
}

TEST_F(Peltool, DxfNamesBeyondAsciiReachTheReaderIntact) {
  write("in.txt", "layer Höhe 3\n1 2 3 Straße №5\n4 5 6 😀\n");
  const RunResult r = run({"dxf", "in.txt", "out.dxf"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string raw = asLfText(read("out.dxf"));
  EXPECT_NE(raw.find("\nH\\U+00F6he\n"), std::string::npos);
  EXPECT_TRUE(std::all_of(raw.begin(), raw.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x80;
  })) << "an R12 file is ASCII";
  const auto entities = dxfEntities(path("out.dxf"));
  const auto has = [&](const std::string& line) {
    return std::find(entities.begin(), entities.end(), line) != entities.end();
  };
  EXPECT_TRUE(has("LAYER\tHöhe\t3"));
  EXPECT_TRUE(has("VERTEX\tHöhe\t1 2 3"));
  EXPECT_TRUE(has("TEXT\tHöhe\t1 2 3\t0.03\tStraße №5"));
  EXPECT_TRUE(has("TEXT\tHöhe\t4 5 6\t0.03\t😀"));
}

// The default label height is a hundredth of the drawing's larger side.
TEST_F(Peltool, DxfLabelHeightFollowsTheDrawing) {
  struct {
    std::string points;
    std::string height;
  } cases[] = {
      {"0 0 0 a\n200 50 0 b\n", "2"},
      {"0 0 0 a\n3 40 0 b\n", "0.4"},
      {"7 7 7 alone\n", "1"},
      // Short decimals (the usual scan text), also mixed with other forms
      // on one side of the box and with more digits than the short form.
      {"-0.0000001 -12.5 0.0 a\n49.9999999 137.5 -3.25 b\n", "1.5"},
      {"-0.5 0 0 a\n2.495e2 1.25 0.5 b\n", "2.5"},
      {"0.5 -1.5 0 a\n-2.495e2 -0.25 0 b\n", "2.5"},
      {"12345678.5 0.5 0 a\n12345878.5 -0.5 0 b\n", "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.points);
    write("in.txt", c.points);
    ASSERT_EQ(run({"dxf", "in.txt", "out.dxf"}).status, 0);
    const auto entities = dxfEntities(path("out.dxf"));
    int texts = 0;
    for (const std::string& e : entities) {
      if (e.rfind("TEXT\t", 0) != 0) continue;
      ++texts;
      EXPECT_EQ(linesOf(std::regex_replace(e, std::regex("\t"), "\n"))[3], c.height) << e;
    }
    EXPECT_GT(texts, 0);
  }
}

// The file keeps the layout the tool has always written: per layer its lone
// points, then its polylines, then its labelled points; a layer named twice
// is two layers. The same calls on DxfFileWriter, the writer that holds
// everything, give the expected bytes.
TEST_F(Peltool, DxfLaysOutEachLayerPointsPolylinesLabels) {
  const std::string input =
      "1 2 3\n\n4 5 6 a\n7 8 9\n\n"
      "layer Scan 3\n1 1 1\n2 2 2 v1  lab\n3 3 3\n\n5 5 5\r\n# comment\n6 6 6 lone\n"
      "layer Scan 5\n9 9 9\n\n8 8 8 x\nlayer Empty 2\n";
  write("in.txt", input);
  for (const char* in : {"in.txt", "-"}) {
    SCOPED_TRACE(in);
    const RunResult r = std::string(in) == "-" ? run({"dxf", "-", "out.dxf", "--label-height", "2"},
                                                     {}, path("in.txt"))
                                               : run({"dxf", in, "out.dxf", "--label-height", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    {
      using peltools::PelVec3d;
      bool ok = false;
      peltools::DxfFileWriter w(path("expected.dxf"), ok);
      ASSERT_TRUE(ok);
      const auto p = [](double x, double y, double z, const char* label = "") {
        return PelVec3d{label, false, x, y, z};
      };
      w.addLayer("0", 7);
      w.addPointToLayer(p(1, 2, 3), "0");
      w.addPolygonalLineToLayer({p(4, 5, 6, "a"), p(7, 8, 9)}, "0");
      w.addLabelledPointToLayer(p(4, 5, 6, "a"), "0", 2);
      w.addLayer("Scan", 3);
      w.addPolygonalLineToLayer({p(1, 1, 1), p(2, 2, 2, "v1 lab"), p(3, 3, 3)}, "Scan");
      w.addPointToLayer(p(5, 5, 5), "Scan");
      w.addLabelledPointToLayer(p(2, 2, 2, "v1 lab"), "Scan", 2);
      w.addLabelledPointToLayer(p(6, 6, 6, "lone"), "Scan", 2);
      w.addLayer("Scan", 5);
      w.addPointToLayer(p(9, 9, 9), "Scan");
      w.addLabelledPointToLayer(p(8, 8, 8, "x"), "Scan", 2);
      w.addLayer("Empty", 2);
      ASSERT_TRUE(w.close());
    }
    EXPECT_EQ(read("out.dxf"), read("expected.dxf"));
  }
}

// Both readings share their work among threads: any number of them, from a
// file or from standard input, gives the same file.
TEST_F(Peltool, DxfIsTheSameFileOnAnyNumberOfThreads) {
  std::string input;
  for (int layer = 0; layer < 3; ++layer) {
    input += "layer L" + std::to_string(layer) + " " + std::to_string(layer + 2) + "\n";
    for (int i = 0; i < 40000; ++i) {
      input += std::to_string(i % 1013) + "." + std::to_string(i % 7) + " " +
               std::to_string(i % 89) + ".25 -" + std::to_string(i % 17) + ".125";
      input += i % 101 == 0 ? " P" + std::to_string(i) + "\n\n" : "\n\n";
    }
    for (int i = 0; i < 30000; ++i) {
      input += std::to_string(i) + ".5 " + std::to_string(i % 31) + " 0.75\n";
      if (i % 50 == 49) input += "\n";
    }
  }
  write("in.txt", input);
  ASSERT_GT(input.size(), 3'000'000u);
  ASSERT_EQ(run({"dxf", "in.txt", "one.dxf", "--threads", "1"}).status, 0);
  const std::string one = read("one.dxf");
  for (const char* threads : {"2", "7", ""}) {
    for (const char* in : {"in.txt", "-"}) {
      SCOPED_TRACE(std::string(in) + " threads " + threads);
      std::vector<std::string> args{"dxf", in, "out.dxf"};
      if (*threads != '\0') args.insert(args.end(), {"--threads", threads});
      const RunResult r = std::string(in) == "-" ? run(args, {}, path("in.txt")) : run(args);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(read("out.dxf") == one);
    }
  }
}

// Ctrl-C stops the tool with 130 and takes away what it had begun: the
// partial output and the copy of standard input. Standard input is a pipe
// that stays open, so the tool is still reading when Ctrl-C comes.
TEST_F(Peltool, DxfInterruptedLeavesNoFiles) {
#if defined(_WIN32)
  GTEST_SKIP() << "no Ctrl-C for a child without a console";
#else
  const std::string fifo = path("points.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opened for reading and writing, the pipe neither waits for the tool nor
  // ends when the writer has written.
  const int feed = ::open(fifo.c_str(), O_RDWR);
  ASSERT_GE(feed, 0);
  fs::create_directory(path("tmp"));
  peltools::test::Child child = peltools::test::startProgram(
      PELTOOL_EXE, {"dxf", "-", "out.dxf"}, dir.Path().string(), {"TMPDIR=" + path("tmp")}, fifo);
  std::thread writer([feed] {
    std::string points;
    // More than one block of the first pass, which copies each block it reads.
    for (int i = 0; i < 80000; ++i) points += std::to_string(i) + ".5 2.25 3.125\n\n";
    for (std::size_t done = 0; done < points.size();) {
      const ssize_t n = ::write(feed, points.data() + done, points.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  });
  // The copy of standard input has begun.
  bool copying = false;
  for (int i = 0; i < 500 && !copying; ++i) {
    for (const auto& e : fs::directory_iterator(path("tmp"))) copying = e.file_size() > 0;
    if (!copying) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  writer.join();
  EXPECT_TRUE(copying);
  ASSERT_TRUE(child.interrupt());
  const peltools::test::RunResult r = child.finish(std::chrono::seconds(30));
  ::close(feed);
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_EQ(r.err, "peltool dxf: interrupted\n");
  EXPECT_TRUE(fs::is_empty(path("tmp")));
  EXPECT_FALSE(fs::exists(path("out.dxf")));
  EXPECT_FALSE(fs::exists(path("out.dxf.part")));
#endif
}

// A disc that fills up under the output: a file-size limit (SIGXFSZ ignored,
// so writes fail with EFBIG), set by a shell around the tool.
TEST_F(Peltool, DxfOnAFullDiscFailsAndLeavesNoFile) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows has no per-process file-size limit to fill a disc with";
#else
  std::string points;
  for (int i = 0; i < 20000; ++i) points += std::to_string(i) + " 2.5 3.25\n";
  write("in.txt", points);
  // The input has 280 kB, the output 1.2 MB.
  struct {
    const char* in;
    const char* limitBlocks;  // of 1024 bytes
    const char* error;
  } cases[] = {{"in.txt", "200", "cannot write out.dxf (is the disc full?)"},
               {"-", "600", "cannot write out.dxf (is the disc full?)"},
               {"-", "100", "cannot keep standard input in "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in) + " limit " + c.limitBlocks);
    const std::string script = std::string("trap '' XFSZ; ulimit -f ") + c.limitBlocks +
                               "; exec \"$0\" dxf " + c.in + " out.dxf";
    const RunResult r = runProgram("/bin/bash", {"-c", script, PELTOOL_EXE}, path(""),
                                   {"TMPDIR=" + path("")}, path("in.txt"));
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(path("out.dxf")));
    EXPECT_FALSE(fs::exists(path("out.dxf.part")));
  }
#endif
}

// Coordinates of every length and form are read as std::from_chars reads
// them: the written file is the one DxfFileWriter writes from those values,
// one polyline whose vertices show twelve decimals.
TEST_F(Peltool, DxfReadsNumbersAsFromCharsDoes) {
  std::mt19937_64 rng(27);
  std::string input;
  std::vector<peltools::PelVec3d> points;
  const char* const forms[] = {"%.0f", "%.1f", "%.4f", "%.7f", "%.8f", "%.12f", "%.3e", "%.17g"};
  for (int i = 0; i < 20000; ++i) {
    peltools::PelVec3d p;
    std::string line;
    for (double* v : {&p.x, &p.y, &p.z}) {
      const double magnitude = std::pow(10.0, static_cast<double>(rng() % 17) - 8);
      const double raw = (static_cast<double>(rng() % 2000001) / 1000000.0 - 1.0) * magnitude;
      char text[64];
      std::snprintf(text, sizeof text, forms[rng() % std::size(forms)], raw);
      const auto r = std::from_chars(text, text + std::strlen(text), *v);
      ASSERT_EQ(r.ec, std::errc()) << text;
      if (!line.empty()) line += ' ';
      line += text;
    }
    input += line + "\n";
    points.push_back(p);
  }
  write("in.txt", input);
  const RunResult r = run({"dxf", "in.txt", "out.dxf", "--decimals", "12"});
  ASSERT_EQ(r.status, 0) << r.err;
  {
    bool ok = false;
    peltools::DxfFileWriter w(path("expected.dxf"), ok);
    w.setPrecision(12);
    w.addLayer("0", 7);
    w.addPolygonalLineToLayer(points, "0");
    ASSERT_TRUE(w.close());
  }
  // Compared by hand: the text is too large for a diff of the two.
  const std::string got = read("out.dxf");
  const std::string expected = read("expected.dxf");
  const auto at = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
  EXPECT_TRUE(got == expected) << "from byte " << (at.first - got.begin()) << ": "
                               << got.substr(static_cast<std::size_t>(at.first - got.begin()), 80)
                               << " instead of "
                               << expected.substr(
                                      static_cast<std::size_t>(at.second - expected.begin()), 80);
}

TEST_F(Peltool, DxfReadsStandardInputAndWritesStandardOutput) {
  write("in.txt", "1 2 3\n4 5 6\n");
  const RunResult r = run({"dxf", "-", "-"}, {}, path("in.txt"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("0\nSECTION\n", 0), 0u);
  EXPECT_NE(r.out.find("0\nEOF\n"), std::string::npos);
  const RunResult o = run({"dxf", "in.txt", "-o", "out.dxf"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(asLfText(read("out.dxf")), r.out);
}

// Standard output carries the file's bytes as they are: a GIF unchanged (a
// text-mode stream on Windows would add a CR before every 0x0A byte).
TEST_F(Peltool, PlotToStandardOutputGivesTheFilesBytes) {
  write("in.csv", "x,y\n0,1\n1,3\n2,2\n");
  const RunResult file = run({"plot", "in.csv", "out.gif"});
  ASSERT_EQ(file.status, 0) << file.err;
  const RunResult piped =
      peltools::test::runProgram(PELTOOL_EXE, {"plot", "in.csv", "-"}, path(""));
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, read("out.gif"));
  EXPECT_EQ(readGif(path("out.gif")).width, 800);
}

// A second run onto an existing output replaces it; only the input itself
// (checked by file identity) is refused.
TEST_F(Peltool, RunsReplaceAnOutputThatExists) {
  write("a.txt", "1 2 3\n4 5 6\n");
  write("b.txt", "7 8 9\n");
  ASSERT_EQ(run({"dxf", "a.txt", "out.dxf"}).status, 0);
  const RunResult second = run({"dxf", "b.txt", "out.dxf"});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_NE(asLfText(read("out.dxf")).find("\n7.0000\n"), std::string::npos);
  write("in.csv", "x,y\n0,1\n1,2\n");
  ASSERT_EQ(run({"plot", "in.csv", "out.gif"}).status, 0);
  const RunResult plot = run({"plot", "in.csv", "out.gif"});
  EXPECT_EQ(plot.status, 0) << plot.err;
}

TEST_F(Peltool, FailedRunsLeaveNoOutputFile) {
  write("bad.txt", "layer A 3\n1 2 x\n");
  write("colour.txt", "layer A 300\n");
  write("nan.txt", "1 2 3\n4 nan 6\n");
  write("inf.txt", "1 2 3 a\n\n-inf 5 6\n");
  write("short.txt", "1.5 2.5 3.5\n-4.25 nan 6.5\n");
  write("suffix.txt", "1.5 2.5 3.5\n\n4.25 5.5 6.5x\n");
  write("missing.txt", "1.5 2.5 3.5\n4.25 5.5 # 6.5\n");
  write("bad.csv", "x,y\n1,2\n2,oops\n");
  struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"dxf", "bad.txt", "out.dxf"}, "bad.txt:2: expected 'x y z [label]'"},
      {{"dxf", "colour.txt", "out.dxf"}, "colour.txt:1: expected 'layer NAME COLOUR'"},
      {{"dxf", "nan.txt", "out.dxf"}, "nan.txt:2: coordinates must be finite numbers"},
      {{"dxf", "inf.txt", "out.dxf"}, "inf.txt:3: coordinates must be finite numbers"},
      {{"dxf", "short.txt", "out.dxf"}, "short.txt:2: coordinates must be finite numbers"},
      {{"dxf", "suffix.txt", "out.dxf"}, "suffix.txt:3: expected 'x y z [label]'"},
      {{"dxf", "missing.txt", "out.dxf"}, "missing.txt:2: expected 'x y z [label]'"},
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

// An output that is the input, by any name, would destroy it.
TEST_F(Peltool, OutputThatIsTheInputIsRefused) {
  write("in.txt", "1 2 3\n4 5 6\n");
  write("in.csv", "x,y\n1,2\n2,3\n");
  fs::create_directories(path("sub"));
  fs::create_hard_link(path("in.csv"), path("hard.csv"));
  // Symbolic links need a privilege on Windows that tests do not have (and
  // wine makes none); there the cases through them are left out.
  std::error_code noLinks;
  fs::create_symlink("in.txt", path("link.txt"), noLinks);
  if (!noLinks) fs::create_symlink("in.csv", path("link.csv"), noLinks);
#if !defined(_WIN32)
  ASSERT_FALSE(noLinks) << noLinks.message();
#endif
  struct {
    std::vector<std::string> args;
    std::string input;
  } cases[] = {
      {{"dxf", "in.txt", "in.txt"}, "in.txt"},    {{"dxf", "in.txt", "sub/../in.txt"}, "in.txt"},
      {{"dxf", "in.txt", "link.txt"}, "in.txt"},  {{"dxf", "link.txt", "-o", "in.txt"}, "in.txt"},
      {{"plot", "in.csv", "in.csv"}, "in.csv"},   {{"plot", "in.csv", "./link.csv"}, "in.csv"},
      {{"plot", "in.csv", "hard.csv"}, "in.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[2]);
    if (noLinks && (c.args[1].find("link") != std::string::npos ||
                    c.args[2].find("link") != std::string::npos))
      continue;
    const std::string before = read(c.input);
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("is the input file"), std::string::npos) << r.err;
    EXPECT_EQ(read(c.input), before);
  }
}

// ---- plot ---------------------------------------------------------------------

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

// The name of OUT picks the format: PNG for ".png" in any case, GIF for all
// others; the picture is the same.
TEST_F(Peltool, PlotWritesPngWhenTheNameEndsInPng) {
  write("in.csv", "x,y,z\n0,1,2\n1,3,1\n2,2,2\n");
  ASSERT_EQ(run({"plot", "in.csv", "ref.gif"}).status, 0);
  const Gif ref = readGif(path("ref.gif"));
  ASSERT_EQ(ref.width, 800);
  struct {
    const char* out;
    bool png;
  } cases[] = {
      {"out.png", true},      {"OUT.PNG", true}, {"out.gif", false},
      {"out.png.gif", false}, {"outpng", false}, {"v1.png/out", false},
  };
  std::filesystem::create_directory(path("v1.png"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    const RunResult r = run({"plot", "in.csv", c.out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string("wrote ") + c.out + " (series 2, points 6)\n");
    const std::string bytes = read(c.out);
    EXPECT_EQ(bytes.substr(0, 4), c.png ? "\x89PNG" : "GIF8");
    const Gif g = c.png ? readPng(path(c.out)) : readGif(path(c.out));
    EXPECT_EQ(g.pixels, ref.pixels);
  }
  const RunResult option = run({"plot", "in.csv", "-o", "opt.png"});
  ASSERT_EQ(option.status, 0) << option.err;
  EXPECT_EQ(readPng(path("opt.png")).pixels, ref.pixels);
}

// With ';' between cells a ',' is a decimal comma; a header's commas stay.
TEST_F(Peltool, PlotReadsSemicolonsAndDecimalCommas) {
  write("in.csv", "Station, m;Höhe\n0;1,5\n1;2,25\n2,5;-0,5\n");
  const RunResult r = run({"plot", "in.csv", "out.gif"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "wrote out.gif (series 1, points 3)\n");
  write("bad.csv", "x;y\n0;1,5,5\n");
  const RunResult bad = run({"plot", "bad.csv", "out2.gif"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("bad.csv:2: cell 2 is not a number"), std::string::npos) << bad.err;
}

TEST_F(Peltool, PlotOfOneRowDrawsAPoint) {
  write("one.csv", "x,y\n5,7\n");
  const RunResult r = run({"plot", "one.csv", "out.gif"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Gif g = readGif(path("out.gif"));
  int blue = 0;
  // The mark sits in the middle of the plot: x 5 of 4..6, y 7 of 6..8.
  for (int y = g.height / 4; y < g.height * 3 / 4; ++y) {
    for (int x = g.width / 4; x < g.width * 3 / 4; ++x) blue += g.at(x, y) == 0x0000FF ? 1 : 0;
  }
  EXPECT_GE(blue, 9);
}

// Pixels where two plots of the same data differ.
std::vector<std::pair<int, int>> differences(const Gif& a, const Gif& b) {
  std::vector<std::pair<int, int>> out;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (a.at(x, y) != b.at(x, y)) out.emplace_back(x, y);
    }
  }
  return out;
}

// The legend goes where there is no data: with a V of data, which fills the
// top corners, it moves into a bottom one.
TEST_F(Peltool, PlotLegendAvoidsTheData) {
  write("short.csv", "x,a\n0,10\n5,0\n10,10\n");
  write("long.csv", "x,a long series name\n0,10\n5,0\n10,10\n");
  ASSERT_EQ(run({"plot", "short.csv", "short.gif", "--y-title", "y"}).status, 0);
  ASSERT_EQ(run({"plot", "long.csv", "long.gif", "--y-title", "y"}).status, 0);
  const Gif a = readGif(path("short.gif")), b = readGif(path("long.gif"));
  const auto legend = differences(a, b);
  ASSERT_FALSE(legend.empty());
  for (auto [x, y] : legend) {
    // Below the middle, and off the V's point, which is at the middle bottom.
    ASSERT_GT(y, a.height / 2) << "legend text at " << x << "," << y;
    ASSERT_GT(std::abs(x - a.width / 2), 60) << "legend text at " << x << "," << y;
  }
}

// Axis titles come from the header's first cell or the options, and sit
// below the x labels (and above the y labels), inside the image.
TEST_F(Peltool, PlotDrawsAxisTitlesInsideTheImage) {
  write("plain.csv", "0,1\n1,2\n");
  write("named.csv", "distance,height\n0,1\n1,2\n");
  ASSERT_EQ(run({"plot", "plain.csv", "plain.gif"}).status, 0);
  ASSERT_EQ(run({"plot", "named.csv", "named.gif"}).status, 0);
  ASSERT_EQ(
      run({"plot", "plain.csv", "titled.gif", "--x-title", "x (m)", "--y-title", "y (m)"}).status,
      0);
  const Gif plain = readGif(path("plain.gif"));
  for (const char* gif : {"named.gif", "titled.gif"}) {
    SCOPED_TRACE(gif);
    const Gif titled = readGif(path(gif));
    int bottom = 0, top = 0;
    for (auto [x, y] : differences(plain, titled)) {
      (y > plain.height / 2 ? bottom : top) += titled.at(x, y) == 0 ? 1 : 0;
      EXPECT_TRUE(x > 0 && y > 0 && x < plain.width - 1 && y < plain.height - 1);
    }
    EXPECT_GT(bottom, 20) << "x title";
    EXPECT_GT(top, 20) << "y title";
  }
}

// Labels of long numbers get the room they need: nothing of them is cut at
// the image's edges (the outermost columns and rows stay the frame).
TEST_F(Peltool, PlotLabelsStayInsideTheImage) {
  write("wide.csv", "x,y\n-123456.5,-1000000\n987654.25,2500000\n");
  ASSERT_EQ(run({"plot", "wide.csv", "wide.gif", "--width", "400", "--height", "200"}).status, 0);
  const Gif g = readGif(path("wide.gif"));
  for (int y = 0; y < g.height; ++y) {
    for (int x : {0, 1, g.width - 2, g.width - 1}) EXPECT_NE(g.at(x, y), 0) << x << "," << y;
  }
  for (int x = 0; x < g.width; ++x) {
    for (int y : {0, 1, g.height - 2, g.height - 1}) EXPECT_NE(g.at(x, y), 0) << x << "," << y;
  }
}

// The lowest y label sits above the x axis, clear of the x labels below it:
// left of the y axis, the rows just around the x axis stay empty.
TEST_F(Peltool, PlotYLabelsAndXLabelsDoNotMeet) {
  write("in.csv", "x,y\n0,0\n10,100\n");
  ASSERT_EQ(run({"plot", "in.csv", "out.gif"}).status, 0);
  const Gif g = readGif(path("out.gif"));
  // The axes are the grey lines: the lowest row and the leftmost column
  // that are mostly grey.
  int axisRow = -1, axisColumn = g.width;
  for (int y = 0; y < g.height; ++y) {
    int grey = 0;
    for (int x = 0; x < g.width; ++x) grey += g.at(x, y) == 0x808080 ? 1 : 0;
    if (grey > g.width / 2) axisRow = y;
  }
  for (int x = g.width - 1; x >= 0; --x) {
    int grey = 0;
    for (int y = 0; y < g.height; ++y) grey += g.at(x, y) == 0x808080 ? 1 : 0;
    if (grey > g.height / 2) axisColumn = x;
  }
  ASSERT_GT(axisRow, 0);
  ASSERT_LT(axisColumn, g.width / 4);
  for (int y = axisRow; y <= axisRow + 3; ++y) {
    for (int x = 0; x < axisColumn; ++x) EXPECT_NE(g.at(x, y), 0) << x << "," << y;
  }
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
    const RunResult r = startProgram(PELTOOL_EXE, {"plot", "extreme.csv", "out.gif"}, path(""))
                            .finish(std::chrono::seconds(10));
    ASSERT_NE(r.status, 124) << "peltool did not finish";
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 1) {
      EXPECT_NE(r.err.find("the points span more than a plot can show"), std::string::npos)
          << r.err;
    }
  }
}

// Colours of anti-aliased TrueType glyphs: neither white nor one of the
// plot's own colours.
int glyphShades(const Gif& g) {
  const std::set<int> own = {0xFFFFFF, 0xFFFF00, 0xC0C0C0, 0x808080, 0x000000, 0x0000FF, 0xFF0000};
  int shades = 0;
  for (int c : g.colours) shades += own.count(c) == 0 ? 1 : 0;
  return shades;
}

// A legend beyond ASCII is drawn in the TrueType font; the tool installed
// without times.ttf beside it (cmake --install to a prefix of its own) runs
// without LD_LIBRARY_PATH and finds the serif font through fontconfig.
TEST_F(Peltool, InstalledToolRunsAndDrawsTrueTypeText) {
  write("in.csv", "x,Höhe über NN\n0,1\n1,2\n");
  ASSERT_EQ(run({"plot", "in.csv", "built.gif"}).status, 0);
  EXPECT_GT(glyphShades(readGif(path("built.gif"))), 2);

  const std::string prefix = path("prefix");
  // cmake is the build machine's (Linux) program: it takes the prefix by the
  // Linux path of the folder.
  const RunResult install = runProgram(
      CMAKE_COMMAND_EXE,
      {"--install", PELTOOLS_BUILD_DIR, "--prefix", peltools::test::linuxPath(prefix)}, path(""));
  ASSERT_EQ(install.status, 0) << install.out << install.err;
#if defined(_WIN32)
  const std::string tool = prefix + "/bin/peltool.exe";
#else
  const std::string tool = prefix + "/bin/peltool";
#endif
  ASSERT_TRUE(fs::exists(tool));
  ASSERT_FALSE(fs::exists(prefix + "/bin/times.ttf"));
  const RunResult version =
      runProgram(tool, {"--version"}, path(""), {}, "/dev/null", {"LD_LIBRARY_PATH"});
  ASSERT_EQ(version.status, 0) << version.err;
#if defined(_WIN32)
  // Windows has no fontconfig: the font of the Fonts folder stands in.
  const char* windows = std::getenv("WINDIR");
  if (windows == nullptr || !fs::exists(fs::path(windows) / "Fonts" / "times.ttf"))
    GTEST_SKIP() << "the installed tool runs; its TrueType text needs times.ttf in the Windows "
                    "Fonts folder, which this system has not";
#endif
  // Under the leak checker: fontconfig's configuration, which libgd holds for
  // the life of the process, counts as a leak of its own.
  const std::string suppressions =
      "LSAN_OPTIONS=suppressions=" + peltools::test::SourceDir().string() +
      "/tests/tools/lsan-fontconfig.supp:print_suppressions=0";
  const RunResult plot = runProgram(tool, {"plot", "in.csv", "installed.gif"}, path(""),
                                    {suppressions}, "/dev/null", {"LD_LIBRARY_PATH"});
  ASSERT_EQ(plot.status, 0) << plot.err;
  EXPECT_TRUE(plot.err.empty()) << plot.err;
  EXPECT_GT(glyphShades(readGif(path("installed.gif"))), 2);
}

// ---- demo ---------------------------------------------------------------------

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
  EXPECT_EQ(counts.at("POINT\tStations"), 6);
  // The layer table names the layers the entities are on.
  const auto entities = dxfEntities(d + "survey.dxf");
  for (const char* layer : {"LAYER\tCloud\t8", "LAYER\tProfile\t1", "LAYER\tStations\t5"}) {
    EXPECT_NE(std::find(entities.begin(), entities.end(), layer), entities.end()) << layer;
  }

  for (const char* png : {"profile.png", "deviations.png"}) {
    SCOPED_TRACE(png);
    const Gif g = readPng(d + png);
    EXPECT_GT(g.width, 100);
    EXPECT_GT(g.colours.size(), 3u) << "something was drawn";
  }

  const std::string html = slurp(d + "report.html");
  EXPECT_EQ(html.rfind("<!DOCTYPE html>\n<html", 0), 0u) << html.substr(0, 80);
  EXPECT_NE(html.find("<h1>peltools demo survey</h1>"), std::string::npos);
  EXPECT_NE(html.find("local site coordinates: x and y in metres from the base point E "
                      "5000.0000 m, N 2000.0000 m, and heights above its height of 100.0000 m"),
            std::string::npos);
  EXPECT_NE(html.find("Lengths in every unit"), std::string::npos);
  EXPECT_NE(html.find("3' 3.3701''"), std::string::npos) << "1 m in feet and inches";
  const std::regex link("(?:src|href)=[\"']([^\"']+)[\"']");
  int links = 0;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), link); it != std::sregex_iterator();
       ++it, ++links) {
    EXPECT_TRUE(fs::exists(d + (*it)[1].str())) << (*it)[1].str();
  }
  EXPECT_EQ(links, 5);

  EXPECT_EQ(lineCount(slurp(d + "peltool.log")), 6);
  const std::string undo = asLfText(slurp(d + "undo.xml"));  // a text file
  EXPECT_EQ(undo.rfind("<xml>\n<undos>\n", 0), 0u) << undo;
  EXPECT_NE(undo.find("export survey.dxf"), std::string::npos);

  // A second run into the same folder replaces everything, the log included.
  ASSERT_EQ(run({"demo", "survey"}).status, 0);
  EXPECT_EQ(lineCount(slurp(d + "peltool.log")), 6);
}

}  // namespace
