// Replays every seed and every saved fuzz finding through the harness that
// found it, built like the library's other tests (and so also under the
// sanitizer build). A finding saved in fuzz/regressions/<target>/ stays fixed
// as long as this passes.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <netinet/in.h>
#include <sys/socket.h>
#endif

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
#include "fuzz/harness/ScriptSocket.h"
#include "fuzz/harness/UnitsRead.h"
#include "fuzz/harness/Utf8RoundTrip.h"
#include "support/Portable.h"
#include "support/SourceDir.h"

#if defined(_WIN32)
// After the harnesses: windows.h's macros would rename the client's
// RemoveDirectory in them.
#include <winsock2.h>
#endif

namespace {

namespace fs = std::filesystem;
using peltools::fuzz::Findings;

// A table pairs each harness function with the folder name of its inputs, and one parameterised
// test runs once per row: it gathers the row's files in a fixed order, feeds their raw bytes to
// the harness and expects the findings to stay empty. The name therefore does double duty as
// folder name and test name, and the function pointer gives harnesses with different parameters
// one signature. A separate test checks the readiness answers of the scripted socket directly,
// without input files.
struct Target {
  const char* name;
  void (*run)(const std::uint8_t* data, std::size_t size, Findings& findings,
              const fs::path& workDir);
};

// Tests are named after the target.
void PrintTo(const Target& target, std::ostream* os) {
  *os << target.name;
}

// Most harnesses take no work folder, so captureless lambdas, which convert to plain function
// pointers, drop that argument; RunFtpSession already has the full signature and goes in directly.
// A new row needs a non-empty folder of its name under fuzz/corpus, or its test fails.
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

// A folder that can't be opened yields an empty list, because the error code keeps the iterator's
// constructor from throwing. The caller decides what empty means: it is a failure for seeds but
// normal for regressions.
std::vector<fs::path> InputsOf(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored))
    if (entry.is_regular_file()) files.push_back(entry.path());
  // Directory order is unspecified, so sorting makes the replay order the same on each run.
  std::sort(files.begin(), files.end());
  return files;
}

// Binary mode keeps CR LF pairs and control bytes as stored on Windows too. A file that can't be
// opened comes back as an empty string, just like an empty file.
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

  // Ties the folder's removal to scope, so it also happens when an ASSERT returns early. One
  // folder serves all inputs of a target, so files a harness leaves there are still present for
  // the next input.
  struct Work {
    fs::path path = peltools::test::makeTempFolder("peltools-fuzz-replay-");
    ~Work() {
      // The error code form keeps a failed removal from throwing out of the destructor.
      std::error_code ignored;
      if (!path.empty()) fs::remove_all(path, ignored);
    }
    const fs::path& Path() const { return path; }
  } const work;
  ASSERT_FALSE(work.Path().empty());
  for (const fs::path& input : inputs) {
    SCOPED_TRACE(input.string());
    const std::string bytes = ReadBytes(input);
    // Fresh for each input, so one broken input is reported under its own trace and doesn't fail
    // those after it.
    Findings broken;
    GetParam().run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), broken,
                   work.Path());
    EXPECT_TRUE(broken.Empty()) << broken.Text();
  }
}

// The session harness's socket answers CheckReadability as poll() would for a
// real one, because the client waits on it for sockets of a host's own class:
// a listener always has the next connection waiting, a connected socket is
// readable while bytes are left and after the peer's close, but not where its
// end plays a time-out.
TEST(ScriptSocketReadability, AnswersAsARealSocketWould) {
  using peltools::fuzz::ScriptOptions;
  using peltools::fuzz::ScriptSocket;
  struct Case {
    const char* name;
    bool endThrows;
  };
  for (const Case c : {Case{"close at the end", false}, Case{"time-out at the end", true}}) {
    SCOPED_TRACE(c.name);
    ScriptOptions options;
    options.controlEndThrows = c.endThrows;
    options.dataEndThrows = c.endThrows;
    Findings findings;
    // The marker line splits the script: the control connection gets "220 hi" with CR LF, 8 bytes,
    // and the data connection gets "ab", 2 bytes. The Receive checks below expect exactly these
    // counts.
    peltools::fuzz::Script script(std::string("220 hi\r\n%%DATA%%\nab"), options, findings);

    ScriptSocket control(script, ScriptSocket::Role::Control, true);
    EXPECT_TRUE(control.CheckReadability());
    char buffer[16];
    // The 16-byte buffer holds the whole reply, so this one call drains the socket and the next
    // check sees only how its end behaves: readable for a close, not readable for a time-out.
    EXPECT_EQ(control.Receive(buffer, sizeof buffer, 1), 8);
    EXPECT_EQ(control.CheckReadability(), !c.endThrows);

    std::unique_ptr<nsSocket::IBlockingSocket> listener(control.CreateInstance());
    listener->Create(SOCK_STREAM);
    const nsSocket::CSockAddr any(0x7F000001UL, 0);
    listener->Bind(any);
    EXPECT_FALSE(listener->CheckReadability()) << "not listening yet";
    listener->Listen();
    EXPECT_TRUE(listener->CheckReadability()) << "a listener whose Accept never waits";

    std::unique_ptr<nsSocket::IBlockingSocket> data(control.CreateInstance());
    sockaddr_in peer{};
    // Fatal on failure, since the checks below read from the socket that Accept connects.
    ASSERT_TRUE(listener->Accept(*data, reinterpret_cast<sockaddr*>(&peer)));
    EXPECT_TRUE(data->CheckReadability());
    EXPECT_EQ(data->Receive(buffer, sizeof buffer, 1), 2);
    EXPECT_EQ(data->CheckReadability(), !c.endThrows);
    listener->Close();
    EXPECT_FALSE(listener->CheckReadability()) << "a closed listener";
    EXPECT_TRUE(findings.Empty()) << findings.Text();
  }
}

// The generator puts the target's name in place of gtest's default index, as in
// Targets/FuzzReplay.SeedsAndFindingsKeepEveryInvariant/ftp_pasv. Names must be unique and hold
// only letters, digits and underscores, or gtest rejects them.
INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& target) {
                           return std::string(target.param.name);
                         });

}  // namespace
