// peltool dxf on a scanner-sized cloud as a whole process, beside GDAL's
// ogr2ogr from CSV and a plain copy of the output file.
//
//   DxfInput/survey   the tool's first pass over its input file in this
//                     process: every line split and its numbers read
//   DxfInput/passes   both passes in this process, the second one's
//                     entities formatted into a stream writer on /dev/null:
//                     the tool's work without the output file's disc time
//   PeltoolDxf/file   peltool dxf IN OUT.dxf: 10 million points (9 million
//                     lone points, 1000 of them labelled, and 1 million
//                     polyline vertices in 4 layers) from a text file
//   PeltoolDxf/stdin  the same from standard input, which the tool keeps in a
//                     temporary file for its second pass
//   Ogr2ogrCsv        ogr2ogr -f DXF from a CSV of the same 10 million points
//                     (only where GDAL is installed; PELTOOLS_BENCH_OGR_POINTS
//                     sets a smaller number, and points_per_s compares)
//   DiscCopy/cache    the output of PeltoolDxf/file copied to a new file in
//                     blocks of 1 MiB: what the system takes without any work
//                     (into the page cache, as the writers' files go)
//   DiscCopy/fsync    the same with fsync before close: the disc's own speed
//
// Counters: points_per_s, in_MB_per_s and out_MB_per_s (10^6 bytes; the input
// and the output file over the whole process's time), peak_MB (the child's
// largest resident set, from wait4). The input files are made once in /tmp
// and removed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dxf/DxfFormat.h"
#include "tools/DxfInput.h"

extern char** environ;

namespace {

constexpr int kLayers = 4;
constexpr std::size_t kLonePoints = 9'000'000;
constexpr std::size_t kVertices = 1'000'000;
constexpr std::size_t kPolylineLength = 1000;
constexpr std::size_t kLabelEvery = 9000;
const char* const kLayerNames[kLayers] = {"Scan1", "Scan2", "Ground", "Edges"};

std::string tmpPath(const char* what) {
  return "/tmp/peltools-dxf-tool-bench-" + std::to_string(::getpid()) + "-" + what;
}

// Scanner-like coordinates, as the writer benchmark makes them.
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
};

std::uintmax_t fileSize(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return 0;
  std::fseek(f, 0, SEEK_END);
  const long n = std::ftell(f);
  std::fclose(f);
  return n < 0 ? 0 : static_cast<std::uintmax_t>(n);
}

// x, y and z with four decimals and the separator between them.
void putPoint(std::string& out, Cloud& cloud, char separator) {
  char buf[3 * peltools::dxf::kMaxFastLength + 4];
  char* p = buf;
  p = peltools::dxf::formatFixedFast(p, cloud.next(80.0), 4);
  *p++ = separator;
  p = peltools::dxf::formatFixedFast(p, cloud.next(80.0), 4);
  *p++ = separator;
  p = peltools::dxf::formatFixedFast(p, cloud.next(12.0), 4);
  out.append(buf, p);
}

// The point text of peltool dxf: per layer its lone points (a blank line
// after each), then its polylines.
const std::string& pointText() {
  static const std::string path = [] {
    const std::string name = tmpPath("in.txt");
    std::FILE* f = std::fopen(name.c_str(), "wb");
    Cloud cloud;
    std::string block;
    std::size_t lone = 0;
    for (int l = 0; l < kLayers; ++l) {
      block += "layer " + std::string(kLayerNames[l]) + " " + std::to_string(l + 1) + "\n";
      for (std::size_t i = 0; i < kLonePoints / kLayers; ++i, ++lone) {
        putPoint(block, cloud, ' ');
        if (lone % kLabelEvery == 0) block += " P" + std::to_string(lone);
        block += "\n\n";
        if (block.size() > (1u << 20)) std::fwrite(block.data(), 1, block.size(), f), block.clear();
      }
      for (std::size_t k = 0; k < kVertices / kLayers / kPolylineLength; ++k) {
        for (std::size_t i = 0; i < kPolylineLength; ++i) {
          putPoint(block, cloud, ' ');
          block += '\n';
        }
        block += '\n';
        std::fwrite(block.data(), 1, block.size(), f), block.clear();
      }
    }
    std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
    return name;
  }();
  return path;
}

std::size_t ogrPoints() {
  const char* n = std::getenv("PELTOOLS_BENCH_OGR_POINTS");
  const long long v = n != nullptr ? std::atoll(n) : 0;
  return v > 0 ? static_cast<std::size_t>(v) : kLonePoints + kVertices;
}

// The same cloud as CSV for ogr2ogr, one point feature a line.
const std::string& csvText() {
  static const std::string path = [] {
    const std::string name = tmpPath("in.csv");
    std::FILE* f = std::fopen(name.c_str(), "wb");
    Cloud cloud;
    std::string block = "x,y,z\n";
    for (std::size_t i = 0; i < ogrPoints(); ++i) {
      putPoint(block, cloud, ',');
      block += '\n';
      if (block.size() > (1u << 20)) std::fwrite(block.data(), 1, block.size(), f), block.clear();
    }
    std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
    return name;
  }();
  return path;
}

struct ChildRun {
  bool ok = false;
  double seconds = 0;
  double peakMB = 0;
};

// Runs argv with standard input from input (or /dev/null) and standard output
// to /dev/null; its wall time and largest resident set.
ChildRun runChild(const std::vector<std::string>& argv, const char* input = "/dev/null") {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input, O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  ChildRun run;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.peakMB = static_cast<double>(usage.ru_maxrss) * 1024.0 / 1e6;  // kilobytes on Linux
  return run;
}

void setCounters(benchmark::State& state, double points, const std::string& in,
                 const std::string& out, double peakMB) {
  const auto it = static_cast<double>(state.iterations());
  state.counters["points_per_s"] = benchmark::Counter(points * it, benchmark::Counter::kIsRate);
  state.counters["in_MB_per_s"] =
      benchmark::Counter(static_cast<double>(fileSize(in)) / 1e6 * it, benchmark::Counter::kIsRate);
  state.counters["out_MB_per_s"] = benchmark::Counter(static_cast<double>(fileSize(out)) / 1e6 * it,
                                                      benchmark::Counter::kIsRate);
  state.counters["peak_MB"] = peakMB;
  state.counters["out_MB"] = static_cast<double>(fileSize(out)) / 1e6;
}

void BM_DxfInputSurvey(benchmark::State& state) {
  const std::string& in = pointText();
  double points = 0;
  for (auto _ : state) {
    std::FILE* f = std::fopen(in.c_str(), "rb");
    if (f == nullptr) {
      state.SkipWithError("no input");
      break;
    }
    peltool::LineSource lines(f);
    const peltool::DxfSurvey survey = peltool::surveyDxfInput(lines, in);
    std::fclose(f);
    points = static_cast<double>(survey.points + 1000 * survey.polylines);
  }
  const auto it = static_cast<double>(state.iterations());
  state.counters["points_per_s"] = benchmark::Counter(points * it, benchmark::Counter::kIsRate);
  state.counters["in_MB_per_s"] =
      benchmark::Counter(static_cast<double>(fileSize(in)) / 1e6 * it, benchmark::Counter::kIsRate);
}

void BM_DxfInputPasses(benchmark::State& state) {
  const std::string& in = pointText();
  for (auto _ : state) {
    std::FILE* f = std::fopen(in.c_str(), "rb");
    std::FILE* sink = std::fopen("/dev/null", "wb");
    if (f == nullptr || sink == nullptr) {
      state.SkipWithError("no input or no /dev/null");
      break;
    }
    peltool::LineSource lines(f);
    const peltool::DxfSurvey survey = peltool::surveyDxfInput(lines, in);
    peltools::DxfStreamWriter writer(sink);
    for (const peltool::DxfLayerInfo& layer : survey.layers) {
      writer.addLayer(layer.name.c_str(), layer.colour);
    }
    const bool ok = peltool::writeDxfEntities(lines, survey, writer, 1.0) && writer.finish();
    std::fclose(sink);
    std::fclose(f);
    if (!ok) {
      state.SkipWithError("the second pass failed");
      break;
    }
  }
  const auto it = static_cast<double>(state.iterations());
  state.counters["in_MB_per_s"] =
      benchmark::Counter(static_cast<double>(fileSize(in)) / 1e6 * it, benchmark::Counter::kIsRate);
}

void BM_PeltoolDxf(benchmark::State& state) {
  const bool fromStdin = state.range(0) != 0;
  const std::string& in = pointText();
  const std::string out = tmpPath(fromStdin ? "stdin.dxf" : "file.dxf");
  double peak = 0;
  for (auto _ : state) {
    const ChildRun r = fromStdin ? runChild({PELTOOL_EXE, "dxf", "-", out}, in.c_str())
                                 : runChild({PELTOOL_EXE, "dxf", in, out});
    if (!r.ok) {
      state.SkipWithError("peltool dxf failed");
      break;
    }
    state.SetIterationTime(r.seconds);
    peak = r.peakMB;
  }
  setCounters(state, static_cast<double>(kLonePoints + kVertices), in, out, peak);
}

void BM_Ogr2ogrCsv(benchmark::State& state) {
  if (::access("/usr/bin/ogr2ogr", X_OK) != 0) {
    state.SkipWithError("GDAL's ogr2ogr is not installed (Debian package gdal-bin)");
    return;
  }
  const std::string& in = csvText();
  const std::string out = tmpPath("ogr.dxf");
  double peak = 0;
  for (auto _ : state) {
    std::remove(out.c_str());
    const ChildRun r =
        runChild({"/usr/bin/ogr2ogr", "-f", "DXF", out, in, "-oo", "X_POSSIBLE_NAMES=x", "-oo",
                  "Y_POSSIBLE_NAMES=y", "-oo", "Z_POSSIBLE_NAMES=z"});
    if (!r.ok) {
      state.SkipWithError("ogr2ogr failed");
      break;
    }
    state.SetIterationTime(r.seconds);
    peak = r.peakMB;
  }
  setCounters(state, static_cast<double>(ogrPoints()), in, out, peak);
}

void BM_DiscCopy(benchmark::State& state) {
  const bool sync = state.range(0) != 0;
  const std::string from = tmpPath("file.dxf");
  const std::string to = tmpPath("copy.dxf");
  if (fileSize(from) == 0) runChild({PELTOOL_EXE, "dxf", pointText(), from});
  std::vector<char> buf(1u << 20);
  for (auto _ : state) {
    std::remove(to.c_str());
    const auto start = std::chrono::steady_clock::now();
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = in >= 0 && out >= 0;
    for (ssize_t n = 0; ok && (n = ::read(in, buf.data(), buf.size())) > 0;) {
      ok = ::write(out, buf.data(), static_cast<std::size_t>(n)) == n;
    }
    if (in >= 0) ::close(in);
    if (out >= 0 && sync) ok = ::fsync(out) == 0 && ok;
    if (out >= 0) ok = ::close(out) == 0 && ok;
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!ok) {
      state.SkipWithError("the copy failed");
      break;
    }
  }
  setCounters(state, static_cast<double>(kLonePoints + kVertices), from, to, 0);
  std::remove(to.c_str());
}

BENCHMARK(BM_DxfInputSurvey)
    ->Name("DxfInput/survey")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_DxfInputPasses)
    ->Name("DxfInput/passes")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK(BM_PeltoolDxf)
    ->Name("PeltoolDxf/file")
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseManualTime();
BENCHMARK(BM_PeltoolDxf)
    ->Name("PeltoolDxf/stdin")
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseManualTime();
BENCHMARK(BM_DiscCopy)
    ->Name("DiscCopy/cache")
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseManualTime();
BENCHMARK(BM_DiscCopy)
    ->Name("DiscCopy/fsync")
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseManualTime();
// A minute for 10 million points: run once, whatever the repetitions asked.
BENCHMARK(BM_Ogr2ogrCsv)
    ->Name("Ogr2ogrCsv")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(1)
    ->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const char* f : {"in.txt", "in.csv", "file.dxf", "stdin.dxf", "ogr.dxf", "copy.dxf"}) {
    std::remove(tmpPath(f).c_str());
  }
  return 0;
}
