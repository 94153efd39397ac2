// What the peltool tests share: a fixture that runs the binary in a
// temporary folder, and readers of its DXF and GIF outputs.
#pragma once

#include <gd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/Portable.h"
#include "support/Process.h"
#include "support/SourceDir.h"
#include "tools/RunTool.h"

namespace peltools::test {

/// The tool's folder for one test: fresh, removed with its files at the end.
class ToolFolder {
 public:
  explicit ToolFolder(const std::string& prefix) : path_(makeTempFolder(prefix + "-")) {}
  ~ToolFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ToolFolder(const ToolFolder&) = delete;
  ToolFolder& operator=(const ToolFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class Peltool : public ::testing::Test {
 protected:
  RunResult run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                const std::string& input = "/dev/null") {
    // Windows' text mode ends the tool's lines with CR LF, as its text files.
    RunResult r = runProgram(PELTOOL_EXE, args, dir.Path().string(), env, input);
    r.out = asLfText(r.out);
    r.err = asLfText(r.err);
    return r;
  }
  std::string path(const std::string& name) const { return (dir.Path() / name).string(); }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(path(name), std::ios::binary) << text;
  }
  std::string read(const std::string& name) const { return slurp(path(name)); }
  // Files of the folder, apart from the runner's own.
  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
      const std::string name = e.path().filename().string();
      if (name != ".run-stdout" && name != ".run-stderr") names.insert(name);
    }
    return names;
  }

  ToolFolder dir{"peltool-test"};
};

inline int lineCount(const std::string& s) {
  return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
}

inline std::vector<std::string> linesOf(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Runs one of the Python readers of the tests on file and gives its lines.
inline std::vector<std::string> pythonLines(const std::string& script, const std::string& file) {
  const std::string source = SourceDir().string();
  const RunResult r = runProgram("/usr/bin/python3", {source + "/" + script, linuxPath(file)},
                                 std::filesystem::path(file).parent_path().string());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  return linesOf(r.out);
}

// Entity counts by "TYPE\tlayer" as Debian's ezdxf reads the file.
inline std::map<std::string, int> dxfCounts(const std::string& file) {
  std::map<std::string, int> counts;
  for (const std::string& line : pythonLines("tests/dxf/dxf_counts.py", file)) {
    const auto tab = line.rfind('\t');
    counts[line.substr(0, tab)] = std::stoi(line.substr(tab + 1));
  }
  return counts;
}

// The layers and entities as ezdxf's recovering reader (which decodes the
// \U+XXXX escapes) sees them, one line each (see tests/tools/dxf_entities.py).
inline std::vector<std::string> dxfEntities(const std::string& file) {
  return pythonLines("tests/tools/dxf_entities.py", file);
}

struct Gif {
  int width = 0;
  int height = 0;
  std::vector<int> pixels;  // 0xRRGGBB, row by row
  std::set<int> colours;
  int at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

// The pixels of a picture that reader (libgd's GIF or PNG reader) decodes
// from file; no pixels when it is missing or not of that format.
inline Gif readPicture(const std::string& file, gdImagePtr (*reader)(std::FILE*)) {
  Gif g;
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (f == nullptr) return g;
  gdImagePtr im = reader(f);
  std::fclose(f);
  if (im == nullptr) return g;
  g.width = gdImageSX(im);
  g.height = gdImageSY(im);
  for (int y = 0; y < g.height; ++y) {
    for (int x = 0; x < g.width; ++x) {
      const int c = gdImageGetPixel(im, x, y);
      const int rgb = (gdImageRed(im, c) << 16) | (gdImageGreen(im, c) << 8) | gdImageBlue(im, c);
      g.pixels.push_back(rgb);
      g.colours.insert(rgb);
    }
  }
  gdImageDestroy(im);
  return g;
}

inline Gif readGif(const std::string& file) {
  return readPicture(file, gdImageCreateFromGif);
}

inline Gif readPng(const std::string& file) {
  return readPicture(file, gdImageCreateFromPng);
}

}  // namespace peltools::test
