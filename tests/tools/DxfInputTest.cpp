// The reading side of peltool dxf on its own: the number reader against
// std::from_chars, lines handed out across the blocks of a file, and the
// second pass, cut into parts formatted on several threads, against the
// writer that holds everything.
#include <gtest/gtest.h>
#include <peltools/Dxf.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/TestFiles.h"
#include "tools/Args.h"
#include "tools/DxfInput.h"

namespace {

using peltool::LineSource;
using peltool::readNumber;

// Agrees with from_chars on the whole word: both refuse, or both give the
// same bits.
::testing::AssertionResult sameAsFromChars(const std::string& word) {
  double expected = 0;
  const auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), expected);
  const bool accepted = ec == std::errc() && ptr == word.data() + word.size();
  double value = 0;
  const bool read = readNumber(word, value);
  if (read != accepted) {
    return ::testing::AssertionFailure() << "'" << word << "': readNumber says " << read;
  }
  if (read && std::bit_cast<std::uint64_t>(value) != std::bit_cast<std::uint64_t>(expected)) {
    return ::testing::AssertionFailure()
           << "'" << word << "': " << std::hexfloat << value << " instead of " << expected;
  }
  return ::testing::AssertionSuccess();
}

TEST(DxfReadNumber, AgreesWithFromCharsOnChosenWords) {
  const char* const words[] = {"0",
                               "-0",
                               "0.0",
                               "-0.0",
                               "12.5",
                               "007",
                               "1",
                               "-1",
                               "123456.789",
                               "0.1",
                               "0.3",
                               "9007199254740992",
                               "9007199254740993",
                               "9007199254740993.0",  // 2^53 and past it
                               "1234567890123456789",
                               "12345678901234567890",
                               "0.1234567890123456789",
                               "1.00000000000000000000000001",
                               "0.0000000000000000000001",   // 22 decimals
                               "0.00000000000000000000001",  // 23
                               "1e3",
                               "1E-3",
                               "-2.5e+10",
                               ".5",
                               "5.",
                               "-.5",
                               "+1",
                               "--1",
                               "-",
                               "",
                               ".",
                               "1..2",
                               "1.2.3",
                               "1,5",
                               "0x10",
                               "inf",
                               "-inf",
                               "nan",
                               "infinity",
                               "1e400",
                               "1e-400",
                               "12a",
                               "a12",
                               " 1",
                               "1 ",
                               "4.35",
                               "1.015",
                               "2.675",
                               "-123456.7890123"};
  for (const char* w : words) EXPECT_TRUE(sameAsFromChars(w));
}

TEST(DxfReadNumber, AgreesWithFromCharsOnRandomDecimals) {
  std::mt19937_64 rng(32);
  for (int i = 0; i < 200000; ++i) {
    std::string word;
    if (rng() % 2) word += '-';
    const int whole = static_cast<int>(rng() % 12);
    const int decimals = static_cast<int>(rng() % 14);
    for (int k = 0; k <= whole; ++k) word += static_cast<char>('0' + rng() % 10);
    if (decimals > 0) {
      word += '.';
      for (int k = 0; k < decimals; ++k) word += static_cast<char>('0' + rng() % 10);
    }
    ASSERT_TRUE(sameAsFromChars(word));
  }
}

TEST(DxfLineSource, HandsOutLinesAcrossBlocksAndSeeksBack) {
  peltools::test::TempDir dir;
  std::vector<std::string> lines;
  std::string text;
  std::mt19937 rng(7);
  // Past several 1 MiB blocks, a line longer than a block among them, and
  // no line end after the last line.
  for (int i = 0; text.size() < 5'000'000; ++i) {
    std::string line =
        i == 1000 ? std::string(3'000'000, 'x') : std::string(rng() % 90, 'a' + i % 26);
    if (i % 7 == 0) line += '\r';
    lines.push_back(line);
    text += line + "\n";
  }
  lines.push_back("last");
  text += "last";
  peltools::test::WriteFile(dir.file("in.txt"), text);

  std::FILE* f = std::fopen(dir.file("in.txt").string().c_str(), "rb");
  ASSERT_NE(f, nullptr);
  LineSource in(f);
  std::string_view line;
  std::int64_t start = 0;
  std::int64_t expectedStart = 0;
  std::size_t n = 0;
  std::int64_t startOf500 = 0;
  for (; in.next(line, start); ++n) {
    ASSERT_LT(n, lines.size());
    ASSERT_EQ(line, lines[n]) << "line " << n;
    ASSERT_EQ(start, expectedStart);
    if (n == 500) startOf500 = start;
    expectedStart += static_cast<std::int64_t>(lines[n].size()) + 1;
  }
  EXPECT_EQ(n, lines.size());
  EXPECT_FALSE(in.failed());

  ASSERT_TRUE(in.seek(startOf500));
  ASSERT_TRUE(in.next(line, start));
  EXPECT_EQ(line, lines[500]);
  EXPECT_EQ(start, startOf500);
  std::fclose(f);
}

// A drawing of several MiB laid out in every way the file allows, as text
// and as the calls that DxfFileWriter, which holds everything and lays out
// each layer as points, polylines, labelled points, needs for it.
struct Layout {
  std::string text;
  std::vector<std::pair<std::string, int>> layers;
  struct Group {
    std::size_t layer;
    std::vector<peltools::PelVec3d> points;
  };
  std::vector<Group> groups;
};

Layout makeLayout() {
  Layout l;
  std::mt19937 rng(2027);
  const auto number = [&rng](std::string& line, double& value) {
    char buf[64];
    const double v = (static_cast<double>(rng() % 2000001) - 1000000.0) / 997.0;
    const int decimals = static_cast<int>(rng() % 8);
    if (rng() % 10 == 0) {
      std::snprintf(buf, sizeof buf, "%g", v);
    } else {
      std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    }
    value = std::strtod(buf, nullptr);
    line += buf;
  };
  std::size_t labels = 0;
  // One group of n points in the current layer; a blank line, a comment line
  // or CRLF ends it.
  const auto group = [&](std::size_t n) {
    Layout::Group g{l.layers.empty() ? 0 : l.layers.size() - 1, {}};
    for (std::size_t i = 0; i < n; ++i) {
      peltools::PelVec3d p;
      std::string line;
      number(line, p.x);
      line += rng() % 5 == 0 ? "\t" : " ";
      number(line, p.y);
      line += ' ';
      number(line, p.z);
      if (rng() % 9 == 0) {
        p.label = "P" + std::to_string(labels++);
        line += "  " + p.label;
        if (rng() % 3 == 0) {
          line += "   two";
          p.label += " two";
        }
      }
      if (rng() % 7 == 0) line += " # note";
      l.text += line + (rng() % 6 == 0 ? "\r\n" : "\n");
      g.points.push_back(p);
    }
    const unsigned end = rng() % 4;
    l.text += end == 0 ? "# end of group\n" : end == 1 ? " \t\n" : "\n";
    l.groups.push_back(std::move(g));
  };
  const auto layer = [&](const char* name, int colour) {
    l.text += "layer " + std::string(name) + " " + std::to_string(colour) + "\n";
    l.layers.emplace_back(name, colour);
  };
  // Points before any layer line: the layer "0", cut before it is named.
  l.layers.emplace_back("0", 7);
  while (l.text.size() < 700'000) group(1);
  l.layers.pop_back();  // named by the first group only
  l.layers.emplace_back("0", 7);
  // Lone points, then polylines: one reading of the layer.
  layer("Scan", 3);
  while (l.text.size() < 2'000'000) group(1);
  while (l.text.size() < 3'000'000) group(2 + rng() % 40);
  // Lone points and polylines mixed: points and polylines read apart.
  layer("Mixed", 4);
  while (l.text.size() < 4'500'000) group(rng() % 3 == 0 ? 2 + rng() % 9 : 1);
  // A polyline longer than a part: never cut.
  layer("Long", 5);
  group(40'000);
  // A layer named twice, and a last line without its line end.
  layer("Scan", 6);
  group(1);
  l.text += "1.5 2.5 3.5 last";
  peltools::PelVec3d last;
  last.x = 1.5, last.y = 2.5, last.z = 3.5, last.label = "last";
  l.groups.push_back({l.layers.size() - 1, {last}});
  return l;
}

TEST(DxfSecondPass, PartsOnAnyNumberOfThreadsGiveTheFileOfTheWholeReading) {
  const Layout layout = makeLayout();
  peltools::test::TempDir dir;
  peltools::test::WriteFile(dir.file("in.txt"), layout.text);
  constexpr double kHeight = 2.0;
  {
    bool ok = false;
    peltools::DxfFileWriter w(dir.file("expected.dxf").string(), ok);
    ASSERT_TRUE(ok);
    for (std::size_t i = 0; i < layout.layers.size(); ++i) {
      w.addLayer(layout.layers[i].first.c_str(), layout.layers[i].second);
      // The last declared layer of a name takes what follows it.
      for (const Layout::Group& g : layout.groups) {
        if (g.layer != i) continue;
        const char* name = layout.layers[i].first.c_str();
        if (g.points.size() == 1 && g.points[0].label.empty()) w.addPointToLayer(g.points[0], name);
        if (g.points.size() > 1) {
          std::vector<peltools::PelVec3d> line = g.points;
          w.addPolygonalLineToLayer(line, name);
        }
        for (const peltools::PelVec3d& p : g.points) {
          if (!p.label.empty()) w.addLabelledPointToLayer(p, name, kHeight);
        }
      }
    }
    ASSERT_TRUE(w.close());
  }
  const std::string expected = peltools::test::ReadFile(dir.file("expected.dxf"));
  ASSERT_GT(expected.size(), 10'000'000u);

  for (const unsigned threads : {1u, 2u, 5u, 0u}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    std::FILE* f = std::fopen(dir.file("in.txt").string().c_str(), "rb");
    ASSERT_NE(f, nullptr);
    LineSource in(f);
    const peltool::DxfSurvey survey = peltool::surveyDxfInput(in, "in.txt");
    ASSERT_EQ(survey.layers.size(), layout.layers.size());
    EXPECT_GE(survey.layers[1].cuts.size(), 4u);  // the parts are there to share
    bool ok = false;
    {
      peltools::DxfStreamWriter w(dir.file("out.dxf").string(), ok);
      ASSERT_TRUE(ok);
      for (const peltool::DxfLayerInfo& layer : survey.layers) {
        w.addLayer(layer.name.c_str(), layer.colour);
      }
      EXPECT_TRUE(peltool::writeDxfEntities(in, survey, w, kHeight, threads));
      EXPECT_TRUE(w.finish());
    }
    std::fclose(f);
    const std::string out = peltools::test::ReadFile(dir.file("out.dxf"));
    EXPECT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected);
  }
}

peltool::DxfSurvey surveyOf(const std::string& path, unsigned threads) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  EXPECT_NE(f, nullptr);
  LineSource in(f);
  struct Closer {
    std::FILE* f;
    ~Closer() { std::fclose(f); }
  } closer{f};
  return peltool::surveyDxfInput(in, "in.txt", threads);
}

// The message surveyDxfInput fails with, or "" when it does not.
std::string surveyError(const std::string& path, unsigned threads) {
  try {
    static_cast<void>(surveyOf(path, threads));
  } catch (const peltool::Failure& f) {
    return f.message;
  }
  return "";
}

TEST(DxfFirstPass, TheSameSurveyWhateverTheNumberOfThreads) {
  const Layout layout = makeLayout();
  peltools::test::TempDir dir;
  const std::string path = dir.file("in.txt").string();
  peltools::test::WriteFile(path, layout.text);
  const peltool::DxfSurvey one = surveyOf(path, 1);
  std::size_t points = 0;
  std::size_t polylines = 0;
  for (const Layout::Group& g : layout.groups) {
    polylines += g.points.size() > 1;
    for (const peltools::PelVec3d& p : g.points) points += g.points.size() == 1 || !p.label.empty();
  }
  EXPECT_EQ(one.points, points);
  EXPECT_EQ(one.polylines, polylines);
  for (const unsigned threads : {2u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    const peltool::DxfSurvey d = surveyOf(path, threads);
    EXPECT_EQ(d.points, one.points);
    EXPECT_EQ(d.polylines, one.polylines);
    EXPECT_EQ(d.labels, one.labels);
    EXPECT_EQ(d.low, one.low);
    EXPECT_EQ(d.high, one.high);
    ASSERT_EQ(d.layers.size(), one.layers.size());
    for (std::size_t i = 0; i < d.layers.size(); ++i) {
      const peltool::DxfLayerInfo& a = d.layers[i];
      const peltool::DxfLayerInfo& b = one.layers[i];
      EXPECT_EQ(a.name, b.name);
      EXPECT_EQ(a.colour, b.colour);
      EXPECT_EQ(std::make_pair(a.begin, a.end), std::make_pair(b.begin, b.end));
      EXPECT_EQ(std::make_pair(a.points.begin, a.points.end),
                std::make_pair(b.points.begin, b.points.end));
      EXPECT_EQ(std::make_pair(a.polylines.begin, a.polylines.end),
                std::make_pair(b.polylines.begin, b.polylines.end));
      EXPECT_EQ(std::make_pair(a.labels.begin, a.labels.end),
                std::make_pair(b.labels.begin, b.labels.end));
      EXPECT_EQ(a.labelCount, b.labelCount);
      EXPECT_EQ(a.labelBytes, b.labelBytes);
      EXPECT_EQ(a.cuts, b.cuts);
    }
  }
}

TEST(DxfFirstPass, TheFirstFaultOfTheFileIsReportedWhateverTheNumberOfThreads) {
  // Many blocks of good lines; faults put in at chosen lines. A malformed
  // line wins over text that is not UTF-8, wherever that text is; of two of
  // a kind, the first in the file.
  std::vector<std::string> lines;
  for (int i = 0; i < 150'000; ++i) {
    lines.push_back(std::to_string(i % 977) + ".2500 " + std::to_string(i % 13) + ".5 7.125");
    if (i % 3 == 0) lines.emplace_back("");
  }
  const auto withFaults = [&lines](std::vector<std::pair<std::size_t, std::string>> faults) {
    std::vector<std::string> copy = lines;
    for (const auto& [at, line] : faults) copy[at] = line;
    std::string text;
    for (const std::string& line : copy) text += line + "\n";
    return text;
  };
  struct {
    const char* what;
    std::vector<std::pair<std::size_t, std::string>> faults;
    std::string expected;
  } cases[] = {
      {"a malformed line in a late block",
       {{170'001, "1 2"}},
       "in.txt:170002: expected 'x y z [label]'"},
      {"a colour out of range, before a malformed line",
       {{120'000, "layer A 256"}, {190'000, "x y z"}},
       "in.txt:120001: expected 'layer NAME COLOUR' with a colour from 1 to 255"},
      {"a malformed line after a label that is not UTF-8",
       {{5, "1 2 3 bad\xC3("}, {160'000, "1 2 nan"}},
       "in.txt:160001: coordinates must be finite numbers, not '1 2 nan'"},
      {"of two texts that are not UTF-8, the first",
       {{90'000, "1 2 3 \xFF"}, {150'000, "layer \xC0\xAF 3"}},
       "in.txt: label '\xFF' is not UTF-8 text"},
      {"none", {}, ""},
  };
  peltools::test::TempDir dir;
  const std::string path = dir.file("in.txt").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    peltools::test::WriteFile(path, withFaults(c.faults));
    for (const unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(threads);
      EXPECT_EQ(surveyError(path, threads), c.expected);
    }
  }
}

TEST(DxfSecondPass, AFileCutShortBetweenThePassesIsAReadError) {
  std::string text = "layer A 7\n";
  while (text.size() < 3'000'000) text += "1.2500 2.5000 3.7500\n\n";
  peltools::test::TempDir dir;
  peltools::test::WriteFile(dir.file("in.txt"), text);
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    std::FILE* f = std::fopen(dir.file("in.txt").string().c_str(), "rb");
    ASSERT_NE(f, nullptr);
    LineSource in(f);
    const peltool::DxfSurvey survey = peltool::surveyDxfInput(in, "in.txt");
    std::filesystem::resize_file(dir.file("in.txt"), 1'000'000);
    std::FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    {
      peltools::DxfStreamWriter w(sink);
      w.addLayer("A", 7);
      EXPECT_FALSE(peltool::writeDxfEntities(in, survey, w, 1.0, threads));
    }
    std::fclose(sink);
    std::fclose(f);
    peltools::test::WriteFile(dir.file("in.txt"), text);
  }
}

}  // namespace
