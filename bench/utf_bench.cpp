// Throughput of the hand UTF-8 <-> UTF-16 conversions beside iconv on the
// same text: 1 MiB of mostly ASCII words with some Latin and some CJK ones,
// like the XML documents hosts convert whole.
//
// Bytes processed is the text's UTF-8 size in every benchmark, so the MB/s of
// both directions and of both converters compare directly. iconv runs with
// its descriptor opened once and its output buffer allocated once.
#include <benchmark/benchmark.h>
#include <peltools/Convert.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/codeset.h"

namespace {

using pelsdll::PelConvert;
using peltools::platform::CodesetConverter;

const std::wstring& mixedWide() {
  static const std::wstring text = [] {
    const std::vector<std::wstring> ascii = {
        L"<point", L"x=\"12.5\"",  L"y=\"-3.25\"", L"z=\"0.125\"/>", L"measurement",
        L"scan",   L"the",         L"of",          L"and",           L"surface",
        L"value",  L"unit=\"mm\"", L"id=\"42\"",   L"layer"};
    const std::vector<std::wstring> latin = {
        L"Gr\xF6\xDF"
        L"e",
        L"Stra\xDF"
        L"e",
        L"caf\xE9",
        L"Ma\xDF",
        L"\xFC"
        L"ber",
        L"pr\xE9"
        L"cision"};
    const std::vector<std::wstring> cjk = {L"\x6E2C\x5B9A", L"\x70B9\x7FA4\x30C7\x30FC\x30BF",
                                           L"\x8868\x9762", L"\x5EA7\x6A19"};
    std::mt19937 rng(2024);
    std::wstring out;
    std::string utf8;
    while (true) {
      const unsigned pick = rng() % 100;
      const auto& words = pick < 90 ? ascii : pick < 97 ? latin : cjk;
      out += words[rng() % words.size()];
      out += (rng() % 10 == 0) ? L'\n' : L' ';
      if (out.size() % 64 == 0 && PelConvert::UTF16_to_UTF8(out, utf8).size() >= (1u << 20)) break;
    }
    return out;
  }();
  return text;
}

const std::string& mixedUtf8() {
  static const std::string text = [] {
    std::string out;
    return PelConvert::UTF16_to_UTF8(mixedWide(), out);
  }();
  return text;
}

// The wide text as iconv's UTF-16LE wants it: 16-bit units.
const std::vector<std::uint16_t>& mixedUtf16le() {
  static const std::vector<std::uint16_t> units(mixedWide().begin(), mixedWide().end());
  return units;
}

void setBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(mixedUtf8().size()));
}

void BM_PelConvert_UTF8_to_UTF16(benchmark::State& state) {
  const std::string& in = mixedUtf8();
  std::wstring out;
  for (auto _ : state) {
    PelConvert::UTF8_to_UTF16(in, out);
    benchmark::DoNotOptimize(out.data());
  }
  if (out != mixedWide()) state.SkipWithError("wrong result");
  setBytes(state);
}

void BM_PelConvert_UTF16_to_UTF8(benchmark::State& state) {
  const std::wstring& in = mixedWide();
  std::string out;
  for (auto _ : state) {
    PelConvert::UTF16_to_UTF8(in, out);
    benchmark::DoNotOptimize(out.data());
  }
  if (out != mixedUtf8()) state.SkipWithError("wrong result");
  setBytes(state);
}

// The same with a new output string each time, as a host converting one
// document does: allocation and first touch of the memory included.
void BM_PelConvert_UTF8_to_UTF16_NewOutput(benchmark::State& state) {
  const std::string& in = mixedUtf8();
  for (auto _ : state) {
    std::wstring out;
    PelConvert::UTF8_to_UTF16(in, out);
    benchmark::DoNotOptimize(out.data());
  }
  setBytes(state);
}

void BM_PelConvert_UTF16_to_UTF8_NewOutput(benchmark::State& state) {
  const std::wstring& in = mixedWide();
  for (auto _ : state) {
    std::string out;
    PelConvert::UTF16_to_UTF8(in, out);
    benchmark::DoNotOptimize(out.data());
  }
  setBytes(state);
}

// iconv into the same layout as the library's wide text: one wchar_t per unit
// (the text has no character outside the basic plane, so the units agree).
void BM_iconv_UTF8_to_WCHAR_T(benchmark::State& state) {
  CodesetConverter cv("WCHAR_T", "UTF-8");
  const std::string& in = mixedUtf8();
  std::wstring out(in.size(), L'\0');
  long written = 0;
  for (auto _ : state) {
    written = cv.convert(in.data(), in.size(), reinterpret_cast<char*>(out.data()),
                         out.size() * sizeof(wchar_t));
    benchmark::DoNotOptimize(out.data());
  }
  out.resize(written < 0 ? 0 : static_cast<std::size_t>(written) / sizeof(wchar_t));
  if (out != mixedWide()) state.SkipWithError("wrong result");
  setBytes(state);
}

void BM_iconv_WCHAR_T_to_UTF8(benchmark::State& state) {
  CodesetConverter cv("UTF-8", "WCHAR_T");
  const std::wstring& in = mixedWide();
  std::string out(in.size() * 3, '\0');
  long written = 0;
  for (auto _ : state) {
    written = cv.convert(reinterpret_cast<const char*>(in.data()), in.size() * sizeof(wchar_t),
                         out.data(), out.size());
    benchmark::DoNotOptimize(out.data());
  }
  out.resize(written < 0 ? 0 : static_cast<std::size_t>(written));
  if (out != mixedUtf8()) state.SkipWithError("wrong result");
  setBytes(state);
}

// iconv with 16-bit units, its most common use for UTF-16.
void BM_iconv_UTF8_to_UTF16LE(benchmark::State& state) {
  CodesetConverter cv("UTF-16LE", "UTF-8");
  const std::string& in = mixedUtf8();
  std::vector<std::uint16_t> out(in.size());
  long written = 0;
  for (auto _ : state) {
    written = cv.convert(in.data(), in.size(), reinterpret_cast<char*>(out.data()),
                         out.size() * sizeof(std::uint16_t));
    benchmark::DoNotOptimize(out.data());
  }
  out.resize(written < 0 ? 0 : static_cast<std::size_t>(written) / sizeof(std::uint16_t));
  if (out != mixedUtf16le()) state.SkipWithError("wrong result");
  setBytes(state);
}

void BM_iconv_UTF16LE_to_UTF8(benchmark::State& state) {
  CodesetConverter cv("UTF-8", "UTF-16LE");
  const auto& in = mixedUtf16le();
  std::string out(in.size() * 3, '\0');
  long written = 0;
  for (auto _ : state) {
    written = cv.convert(reinterpret_cast<const char*>(in.data()),
                         in.size() * sizeof(std::uint16_t), out.data(), out.size());
    benchmark::DoNotOptimize(out.data());
  }
  out.resize(written < 0 ? 0 : static_cast<std::size_t>(written));
  if (out != mixedUtf8()) state.SkipWithError("wrong result");
  setBytes(state);
}

BENCHMARK(BM_PelConvert_UTF8_to_UTF16);
BENCHMARK(BM_PelConvert_UTF8_to_UTF16_NewOutput);
BENCHMARK(BM_iconv_UTF8_to_WCHAR_T);
BENCHMARK(BM_iconv_UTF8_to_UTF16LE);
BENCHMARK(BM_PelConvert_UTF16_to_UTF8);
BENCHMARK(BM_PelConvert_UTF16_to_UTF8_NewOutput);
BENCHMARK(BM_iconv_WCHAR_T_to_UTF8);
BENCHMARK(BM_iconv_UTF16LE_to_UTF8);

}  // namespace

BENCHMARK_MAIN();
