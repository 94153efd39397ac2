// Formatting and reading one million lengths in each text layout of the
// units. Each iteration handles the whole million; items/s counts lengths.
#include <benchmark/benchmark.h>
#include <peltools/Units.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kLengths = 1000000;

// Built once on first use from a fixed seed, so the format and parse benchmarks work on the same
// lengths, spread over -500 to 500 m with both signs.
const std::vector<double>& lengths() {
  static const std::vector<double> values = [] {
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> meters(-500.0, 500.0);
    std::vector<double> v(kLengths);
    for (double& m : v) m = meters(random);
    return v;
  }();
  return values;
}

// One benchmark case. The flag picks the Small pair of methods for formatting and parsing alike,
// so one unit class can serve two rows, as PelUnitMeter does.
struct Layout {
  const char* name;
  std::unique_ptr<PelUnit> (*make)();
  bool small;
};

template <typename U>
std::unique_ptr<PelUnit> make() {
  return std::make_unique<U>();
}

// The registered benchmarks keep pointers to these rows until they run, so the table needs static
// lifetime and must stand above the registration that walks it.
const Layout kLayouts[] = {
    {"DecimalMain/Meter", make<PelUnitMeter>, false},
    {"DecimalMain/Foot", make<PelUnitFoot>, false},
    {"MetreSmall", make<PelUnitMeter>, true},
    {"InchSmall", make<PelUnitInch>, true},
    {"FootSmall", make<PelUnitFoot>, true},
    {"FeetAndInches", make<PelUnitFootInch>, false},
    {"FeetAndInches/USSurvey", make<PelUnitUSSurveyFootInch>, false},
    {"FeetAndFractionalInches", make<PelUnitFootFraction>, false},
    {"InchFraction", make<PelUnitInchFraction>, false},
};

const char* format(PelUnit& unit, bool small, double m) {
  return small ? unit.fromMeterToStringSmall(m, true) : unit.fromMeterToString(m, true);
}

void formatMillion(benchmark::State& state, const Layout* layout) {
  const auto unit = layout->make();
  const std::vector<double>& values = lengths();
  for (auto _ : state) {
    // DoNotOptimize keeps the compiler from dropping calls whose result is otherwise unused.
    for (double m : values) benchmark::DoNotOptimize(format(*unit, layout->small, m));
  }
  state.SetItemsProcessed(state.iterations() * kLengths);
}

void parseMillion(benchmark::State& state, const Layout* layout) {
  const auto unit = layout->make();
  std::vector<std::string> texts;
  texts.reserve(kLengths);
  // The texts come from the same unit and flag that parse them and are made outside the timed
  // loop, so only reading is measured.
  for (double m : lengths()) texts.emplace_back(format(*unit, layout->small, m));
  for (auto _ : state) {
    for (const std::string& text : texts) {
      benchmark::DoNotOptimize(layout->small ? unit->smallToMeter(text) : unit->toMeter(text));
    }
  }
  state.SetItemsProcessed(state.iterations() * kLengths);
}

// Runs during static initialisation, before main, and registers a Format and a Parse benchmark per
// row: 9 rows give 18.
const bool registered = [] {
  for (const Layout& layout : kLayouts) {
    benchmark::RegisterBenchmark((std::string("Format/") + layout.name).c_str(), formatMillion,
                                 &layout)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Parse/") + layout.name).c_str(), parseMillion,
                                 &layout)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
