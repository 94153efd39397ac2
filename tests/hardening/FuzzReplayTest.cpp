// Replays every seed and every saved fuzz finding through the harness that
// found it, built like the library's other tests (and so also under the
// sanitizer build). A finding saved in fuzz/regressions/<target>/ stays fixed
// as long as this passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/harness/Epsv.h"
#include "fuzz/harness/FileNameOps.h"
#include "fuzz/harness/FtpSession.h"
#include "fuzz/harness/HttpRead.h"
#include "fuzz/harness/ListParse.h"
#include "fuzz/harness/MachineList.h"
#include "fuzz/harness/Pasv.h"
#include "fuzz/harness/UnitsRead.h"
#include "fuzz/harness/Utf8RoundTrip.h"
#include "support/FtpServer.h"
#include "support/SourceDir.h"

namespace {

namespace fs = std::filesystem;
using peltools::fuzz::Findings;

struct Target {
  const char* name;
  void (*run)(const std::uint8_t* data, std::size_t size, Findings& findings,
              const fs::path& workDir);
};

// Tests are named after the target.
void PrintTo(const Target& target, std::ostream* os) {
  *os << target.name;
}

const Target kTargets[] = {
    {"utf8_roundtrip", [](const std::uint8_t* d, std::size_t n, Findings& f,
                          const fs::path&) { peltools::fuzz::RunUtf8RoundTrip(d, n, f); }},
    {"filename_ops", [](const std::uint8_t* d, std::size_t n, Findings& f,
                        const fs::path&) { peltools::fuzz::RunFileNameOps(d, n, f); }},
    {"units_read", [](const std::uint8_t* d, std::size_t n, Findings& f,
                      const fs::path&) { peltools::fuzz::RunUnitsRead(d, n, f); }},
    {"ftp_list_parse", [](const std::uint8_t* d, std::size_t n, Findings& f,
                          const fs::path&) { peltools::fuzz::RunListParse(d, n, f); }},
    {"ftp_pasv", [](const std::uint8_t* d, std::size_t n, Findings& f,
                    const fs::path&) { peltools::fuzz::RunPasv(d, n, f); }},
    {"ftp_epsv", [](const std::uint8_t* d, std::size_t n, Findings& f,
                    const fs::path&) { peltools::fuzz::RunEpsv(d, n, f); }},
    {"ftp_mlsd", [](const std::uint8_t* d, std::size_t n, Findings& f,
                    const fs::path&) { peltools::fuzz::RunMachineList(d, n, f); }},
    {"http_header", [](const std::uint8_t* d, std::size_t n, Findings& f,
                       const fs::path&) { peltools::fuzz::RunHttpRead(d, n, f); }},
    {"ftp_session", &peltools::fuzz::RunFtpSession},
};

std::vector<fs::path> InputsOf(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  if (in) content << in.rdbuf();
  return content.str();
}

class FuzzReplay : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzReplay, SeedsAndFindingsKeepEveryInvariant) {
  const fs::path fuzzDir = peltools::test::SourceDir() / "fuzz";
  const std::vector<fs::path> seeds = InputsOf(fuzzDir / "corpus" / GetParam().name);
  ASSERT_FALSE(seeds.empty()) << "no seed corpus under " << (fuzzDir / "corpus").string();
  std::vector<fs::path> inputs = seeds;
  const std::vector<fs::path> findings = InputsOf(fuzzDir / "regressions" / GetParam().name);
  inputs.insert(inputs.end(), findings.begin(), findings.end());

  const peltools::test::TempDir work("peltools-fuzz-replay");
  ASSERT_FALSE(work.Path().empty());
  for (const fs::path& input : inputs) {
    SCOPED_TRACE(input.string());
    const std::string bytes = ReadBytes(input);
    Findings broken;
    GetParam().run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), broken,
                   work.Path());
    EXPECT_TRUE(broken.Empty()) << broken.Text();
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& target) {
                           return std::string(target.param.name);
                         });

}  // namespace
