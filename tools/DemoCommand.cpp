// peltool demo: a small survey written with every family of the library.
#include <peltools/Convert.h>
#include <peltools/Dxf.h>
#include <peltools/FileName.h>
#include <peltools/Html.h>
#include <peltools/Log.h>
#include <peltools/Plot.h>
#include <peltools/Undo.h>
#include <peltools/Units.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Args.h"
#include "Commands.h"
#include "Output.h"
#include "PlotChart.h"
#include "System.h"

namespace peltool {
namespace {

const char* const kHelp =
    "usage: peltool demo [DIR]\n"
    "\n"
    "Writes a small generated survey into DIR (default ./peltools-demo): a DXF of a\n"
    "point cloud with a profile line and labelled stations, an axis plot of the\n"
    "profile and a true-colour plot of the station deviations (PNG), an HTML report\n"
    "with lengths in every unit and both plots, a log file and an undo store. It\n"
    "needs no network and nothing but the library.\n";

// A gentle hill with ripples; heights in metres over a 40 m x 40 m site.
double terrain(double x, double y) {
  const double dx = x - 20, dy = y - 22;
  return 3.0 * std::exp(-(dx * dx + dy * dy) / 180.0) +
         0.15 * std::sin(x * 0.7) * std::cos(y * 0.5);
}

// Site coordinates: a local grid whose base point is far from 0, as real
// survey coordinates are.
constexpr double kEast = 5000.0, kNorth = 2000.0, kHeight = 100.0;

peltools::PelVec3d sitePoint(double x, double y, std::string label = {}) {
  peltools::PelVec3d p;
  p.x = kEast + x;
  p.y = kNorth + y;
  p.z = kHeight + terrain(x, y);
  p.label = std::move(label);
  return p;
}

struct Station {
  const char* name;
  double x, y;
  int deviationMm;  // measured minus design height
};
const Station kStations[] = {{"S1", 4, 6, 3},    {"S2", 12, 10, -5}, {"S3", 20, 16, 7},
                             {"S4", 27, 24, -2}, {"S5", 33, 30, 4},  {"S6", 37, 37, -8}};

size_t writeDxf(const std::string& path) {
  size_t points = 0;
  {
    bool ok = false;
    std::wstring widePath;
    pelsdll::PelConvert::UTF8_to_UTF16(path, widePath);
    peltools::DxfFileWriter writer(widePath, ok);
    if (!ok) throw Failure{"cannot write " + path};
    writer.addLayer("Cloud", 8);
    writer.addLayer("Profile", 1);
    writer.addLayer("Stations", 5);
    // The cloud: the site's outline as a polyline and the scanned points.
    writer.addPolygonalLineToLayer(
        {sitePoint(0, 0), sitePoint(40, 0), sitePoint(40, 40), sitePoint(0, 40), sitePoint(0, 0)},
        "Cloud");
    std::vector<peltools::PelVec3d> cloud;
    for (int i = 0; i <= 40; ++i) {
      for (int j = 0; j <= 40; ++j) cloud.push_back(sitePoint(i, j));
    }
    points = cloud.size();
    writer.addPointsToLayer(cloud, "Cloud");
    std::vector<peltools::PelVec3d> profile;
    for (int i = 0; i <= 80; ++i) profile.push_back(sitePoint(i * 0.5, 22));
    writer.addPolygonalLineToLayer(profile, "Profile");
    // The traverse through the stations, each station a point with its name.
    std::vector<peltools::PelVec3d> traverse;
    for (const Station& s : kStations) traverse.push_back(sitePoint(s.x, s.y, s.name));
    writer.addPolygonalLineToLayer(traverse, "Stations");
    for (const peltools::PelVec3d& p : traverse) writer.addLabelledPointToLayer(p, "Stations", 0.4);
  }  // the writer writes the file when it goes
  if (!endsWithDxfEof(readWholeFile(path))) {
    throw Failure{"cannot write " + path + " (is the disc full?)"};
  }
  return points;
}

void writeProfilePlot(const std::string& path) {
  Chart chart;
  chart.series.resize(2);
  chart.series[0].name = "terrain";
  chart.series[1].name = "design";
  for (int i = 0; i <= 80; ++i) {
    const double x = i * 0.5;
    chart.series[0].points.push_back({x, terrain(x, 22)});
  }
  chart.series[1].points = {{0, 0.2}, {20, 2.6}, {40, 0.2}};
  chart.xTitle = "x (m, local)";
  chart.yTitle = "height above the base point (m)";
  drawChart(chart, 800, 400, path, ImageFormat::Png);
}

void writeDeviationPlot(const std::string& path) {
  PlotTrueColor plot;
  plot.Def(0, 560, 10, -10);  // x: one unit a pixel, stations at 80, 160, ...; y: millimetres
  if (!plot.Create(560, 300, 60, 40, 0xFFFFFF)) throw Failure{"cannot create " + path};
  plot.SetColor(0x808080);
  plot.Line(0, 0, 560, 0, 0, false);
  for (int mm = -10; mm <= 10; mm += 5) {
    plot.String(0, mm, (std::to_string(mm) + " mm  ").c_str(), 0x000000, 2, 10);
  }
  int i = 1;
  for (const Station& s : kStations) {
    const int x = 80 * i++;
    plot.SetColor(s.deviationMm >= 0 ? 0x2060C0 : 0xC04020);
    for (int dx = -12; dx <= 12; ++dx) plot.Line(x + dx, 0, x + dx, s.deviationMm, 0, false);
    plot.String(x, -10, s.name, 0x000000, 1, 11);
  }
  plot.String(10, 9, "measured minus design height", 0x000000, 0, 12);
  std::string name = path;
  const std::string error = plot.SavePng(name);
  if (!error.empty()) throw Failure{error};
}

// One step of the survey session, as the undo history records it.
class SurveyStep : public peltools::UndoItem {
 public:
  explicit SurveyStep(std::string text) : text_(std::move(text)) {}
  bool Undo() override { return true; }
  bool Redo() override { return true; }
  std::string Text() const override { return text_; }
  bool FromText(const std::string& text) override {
    text_ = text;
    return true;
  }

 private:
  std::string text_;
};

std::wstring wide(const std::string& utf8) {
  std::wstring w;
  return pelsdll::PelConvert::UTF8_to_UTF16(utf8, w);
}

std::string writeReport(const std::string& path) {
  peltools::Html page("peltools demo survey");
  page.Start(
      "<style>body{font-family:sans-serif;margin:2em;max-width:60em}"
      "table{border-collapse:collapse}td{border:1px solid #bbb;padding:4px 10px}"
      "tr.head td{background:#eee;font-weight:bold}</style>",
      nullptr, false);
  page += "<h1>peltools demo survey</h1>\n";
  page.Str(
      "A generated site of 40 m x 40 m: 1681 scanned points, a profile line and six "
      "stations.",
      0x303030);
  PelUnitMeter base;
  // Each text is copied at once: the unit formats into one buffer of its own.
  const std::string east = base.fromMeterToString(kEast, true);
  const std::string north = base.fromMeterToString(kNorth, true);
  const std::string height = base.fromMeterToString(kHeight, true);
  page += "<p>The plots use local site coordinates: x and y in metres from the base point E " +
          east + ", N " + north + ", and heights above its height of " + height +
          ". The station table and the DXF file hold the full coordinates.</p>\n";
  page.HR();

  page.H2("Lengths in every unit");
  PelUnits registry;
  const int count = registry.Init(nullptr);
  peltools::HtmlTab table("class='lengths'");
  std::vector<std::string> head;
  for (int u = 0; u < count; ++u) head.push_back(registry[static_cast<unsigned>(u)].Name());
  table.Add("class='head'", head[0].c_str(), head[1].c_str(), head[2].c_str(), head[3].c_str(),
            head[4].c_str(), head[5].c_str());
  for (double m : {0.0254, 0.1524, 0.4699, 1.0, 2.5, 12.3456, 100.0, -0.1524}) {
    std::vector<std::string> row;
    for (int u = 0; u < count; ++u) {
      row.push_back(registry[static_cast<unsigned>(u)].fromMeterToString(m, true));
    }
    table.Add(nullptr, row[0].c_str(), row[1].c_str(), row[2].c_str(), row[3].c_str(),
              row[4].c_str(), row[5].c_str());
  }
  page += table.Str();

  page.H2("Profile along y = 22 m");
  page.Image("profile.png", 800, 400);
  page.H2("Height deviation at the stations");
  page.Image("deviations.png", 620, 340);
  peltools::HtmlTab stations("class='stations'");
  stations.Add("class='head'", "station", "east", "north", "height", "deviation");
  PelUnitMeter metre;
  for (const Station& s : kStations) {
    const peltools::PelVec3d p = sitePoint(s.x, s.y);
    const std::string e = metre.fromMeterToString(p.x, true);
    const std::string n = metre.fromMeterToString(p.y, true);
    const std::string h = metre.fromMeterToString(p.z, true);
    const std::string d = std::to_string(s.deviationMm) + " mm";
    stations.Add(nullptr, s.name, e.c_str(), n.c_str(), h.c_str(), d.c_str());
  }
  page += "<p>";
  page += stations.Str();
  page += "</p>";
  page.H2("Files");
  page +=
      "<p><a href='survey.dxf'>survey.dxf</a> (DXF), <a href='peltool.log'>peltool.log</a>, "
      "<a href='undo.xml'>undo.xml</a></p>\n";
  page.End(false);

  PendingFile file(path);
  std::FILE* f = std::fopen(file.temp().c_str(), "wb");
  // The library's page starts at <html>; a DOCTYPE keeps browsers out of
  // quirks mode.
  const std::string text = std::string("<!DOCTYPE html>\n") + page();
  if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size() ||
      std::fclose(f) != 0) {
    throw Failure{"cannot write " + path};
  }
  file.commit();
  return text;
}

std::string absolute(const std::string& dir) {
  if (isAbsolutePath(dir)) return dir;
  const std::string cwd = currentFolder();
  if (cwd.empty()) throw Failure{"cannot find the current folder"};
  return cwd + "/" + dir;
}

}  // namespace

int demoCommand(const std::vector<std::string>& argv) {
  const Args args(argv, {}, {});
  if (args.has("--help")) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (args.positional().size() > 1) throw Failure{"expected at most one DIR (see --help)", 2};
  const std::string dir =
      absolute(args.positional().empty() ? "peltools-demo" : args.positional()[0]);
  pelsdll::FileName folder;
  folder.Set(dir);
  if (!folder.MkDir()) throw Failure{"cannot create the folder " + dir};
  const std::string base = dir + "/";

  pel::Log log;
  log.SetLogFileName(wide(base + "peltool.log"));
  log.Clear();
  log.Enable(true);
  log.printf("demo survey started in %s", dir.c_str());

  peltools::UndoContainer history;
  units.Init("Meter");

  const size_t points = writeDxf(base + "survey.dxf");
  log.printf("wrote survey.dxf: %zu cloud points, 1 profile, %zu stations", points,
             std::size(kStations));
  history.Add(new SurveyStep("export survey.dxf"));

  writeProfilePlot(base + "profile.png");
  log("wrote profile.png");
  history.Add(new SurveyStep("plot profile.png"));

  writeDeviationPlot(base + "deviations.png");
  log("wrote deviations.png");
  history.Add(new SurveyStep("plot deviations.png"));

  writeReport(base + "report.html");
  log("wrote report.html");
  history.Add(new SurveyStep("report report.html"));

  if (!history.Store(wide(base + "undo.xml"))) throw Failure{"cannot write " + base + "undo.xml"};
  log("wrote undo.xml");

  std::printf("peltool demo wrote into %s:\n", dir.c_str());
  std::printf("  survey.dxf      point cloud (%zu points), profile line, 6 labelled stations\n",
              points);
  std::printf("  profile.png     axis plot of the terrain profile\n");
  std::printf("  deviations.png  true-colour plot of the station deviations\n");
  std::printf("  report.html     report with lengths in every unit and both plots\n");
  std::printf("  peltool.log     log of this run\n");
  std::printf("  undo.xml        undo history of this run\n");
  std::printf("Open %sreport.html in a browser.\n", base.c_str());
  return 0;
}

}  // namespace peltool
