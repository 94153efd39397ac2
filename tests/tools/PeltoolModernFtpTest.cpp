// peltool ftp over IPv6, EPSV and machine listings, run as a process against
// pyftpdlib (MLSD) and vsftpd (LIST only).
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <netdb.h>  // getaddrinfo; ws2tcpip.h through Loopback.h on Windows
#include <sys/socket.h>
#endif

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/FtpServers.h"
#include "support/Loopback.h"
#include "support/Portable.h"
#include "support/Process.h"
#include "tools/RunTool.h"

namespace {

namespace fs = std::filesystem;
using peltools::test::RunResult;

// The tool's console text with LF line ends (Windows writes CR LF).
RunResult lfText(RunResult r) {
  r.out = peltools::test::asLfText(r.out);
  r.err = peltools::test::asLfText(r.err);
  return r;
}

class PeltoolModernFtp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Start());
    std::ofstream(server.Home() / "scan.bin", std::ios::binary) << std::string(70000, 's');
    fs::create_directories(server.Home() / "jobs");
  }
  RunResult run(const std::vector<std::string>& args) {
    return lfText(peltools::test::runProgram(PELTOOL_EXE, args, dir.Path().string(),
                                             {"PELTOOL_FTP_PASSWORD=" + server.Password()}));
  }
  std::string url(const std::string& path) const {
    return "ftp://" + server.User() + "@[::1]:" + std::to_string(server.Port()) + "/" + path;
  }

  peltools::test::FtpServer server{[] {
    peltools::test::FtpServerOptions options;
    options.host = "::1";
    return options;
  }()};
  peltools::test::TempDir dir{"peltool-modern"};
};

TEST_F(PeltoolModernFtp, TransfersAndListsOverIpv6) {
  for (const char* mode : {"--passive", "--active"}) {
    SCOPED_TRACE(mode);
    RunResult r = run({"ftp", "get", url("scan.bin"), "got.bin", mode, "--verbose", "-6"});
    ASSERT_EQ(r.status, 0) << r.err << server.Log();
    EXPECT_EQ(fs::file_size(dir.Path() / "got.bin"), 70000u);
    EXPECT_NE(r.err.find(std::string(mode) == "--passive" ? "> EPSV" : "> EPRT |2|::1|"),
              std::string::npos)
        << r.err;
    r = run({"ftp", "put", "got.bin", url(std::string("jobs/up") + mode), mode});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fs::file_size(server.Home() / "jobs" / (std::string("up") + mode)), 70000u);
  }

  const RunResult ls = run({"ftp", "ls", url(""), "--verbose"});
  ASSERT_EQ(ls.status, 0) << ls.err;
  EXPECT_NE(ls.err.find("> MLSD\n"), std::string::npos) << ls.err;
  // The listing is fetched once: no LIST after the MLSD.
  EXPECT_EQ(ls.err.find("> LIST"), std::string::npos) << ls.err;
  EXPECT_TRUE(std::regex_search(ls.out, std::regex("file +70000 +[0-9-]+ [0-9:]+ +scan\\.bin")))
      << ls.out;
  EXPECT_TRUE(std::regex_search(ls.out, std::regex("dir +[0-9-]+ +[0-9-]+ [0-9:]+ +jobs\n")))
      << ls.out;
}

TEST_F(PeltoolModernFtp, FamilyAndPassiveOptions) {
  // IPv4 only cannot reach an IPv6 literal.
  RunResult r = run({"ftp", "get", url("scan.bin"), "x.bin", "-4"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "peltool ftp: '::1' is an IPv6 address; -4 allows IPv4 only\n");
  EXPECT_FALSE(fs::exists(dir.Path() / "x.bin"));

  // --no-epsv: PASV alone, which pyftpdlib refuses on IPv6; EPSV is still
  // asked first there, so the download works.
  r = run({"ftp", "get", url("scan.bin"), "y.bin", "--no-epsv", "--verbose"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("> EPSV"), std::string::npos) << r.err;

  for (const auto& bad : std::vector<std::vector<std::string>>{
           {"ftp", "ls", url(""), "-4", "-6"},
           {"ftp", "ls", url(""), "--epsv", "--no-epsv"},
           {"ftp", "ls", "ftp://[::1/x"},
           {"ftp", "ls", "ftp://[::1]x/"},
           {"ftp", "ls", "ftp://[host]/"},
           {"ftp", "ls", "ftp://[::1]:0/"},
       }) {
    SCOPED_TRACE(bad[2] + " " + (bad.size() > 3 ? bad[3] : ""));
    r = run(bad);
    EXPECT_EQ(r.status, 2) << r.err;
  }
}

// A host of the other family than -4/-6 allow is named as such, not as a
// host that does not exist; nothing is sent for a literal.
TEST(PeltoolFamilyOptions, SayWhyAHostOfTheOtherFamilyCannotBeReached) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  std::vector<Case> cases = {
      {{"ftp", "ls", "ftp://[::1]:2121/", "-4"},
       "peltool ftp: '::1' is an IPv6 address; -4 allows IPv4 only\n"},
      {{"ftp", "get", "ftp://[fe80::1]/a.bin", "-4"},
       "peltool ftp: 'fe80::1' is an IPv6 address; -4 allows IPv4 only\n"},
      {{"ftp", "ls", "ftp://127.0.0.1:2121/", "-6"},
       "peltool ftp: '127.0.0.1' is an IPv4 address; -6 allows IPv6 only\n"},
      {{"ftp", "put", "ftp-family-none.bin", "ftp://127.0.0.1/x.bin", "-6"},
       "peltool ftp: '127.0.0.1' is an IPv4 address; -6 allows IPv6 only\n"},
  };
  // A name with IPv4 addresses only is reported as such; where this machine
  // gives localhost an IPv6 address too, that case says nothing.
  peltools::test::StartSockets();
  addrinfo hints{};
  hints.ai_family = AF_INET6;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const bool localhostHasIpv6 = getaddrinfo("localhost", nullptr, &hints, &found) == 0;
  if (found != nullptr) freeaddrinfo(found);
  if (!localhostHasIpv6) {
    cases.push_back({{"ftp", "ls", "ftp://localhost:2121/", "-6"},
                     "peltool ftp: no IPv6 address for localhost\n"});
  }
  const peltools::test::TempDir dir{"peltool-family"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[2] + " " + c.args.back());
    const RunResult r = lfText(peltools::test::runProgram(PELTOOL_EXE, c.args, dir.Path().string(),
                                                          {"PELTOOL_FTP_PASSWORD=x"}));
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.err, c.err);
  }
}

// A server without MLST in FEAT is listed with LIST.
TEST(PeltoolLegacyFtp, ListWithoutMachineListing) {
  auto server = peltools::test::MakeFtpServer(peltools::test::FtpServerKind::Vsftpd);
  PELTOOLS_START_FTP_SERVER(*server);
  server->WriteFile("pub/old.txt", "12345");
  const peltools::test::TempDir dir("peltool-legacy");
  const RunResult r = lfText(peltools::test::runProgram(
      PELTOOL_EXE,
      {"ftp", "ls",
       "ftp://anonymous@127.0.0.1:" + std::to_string(server->Port()) + "/%2F" +
           server->Remote("pub").substr(1),
       "--verbose", "--epsv"},
      dir.Path().string(), {"PELTOOL_FTP_PASSWORD=" + server->Password()}));
  ASSERT_EQ(r.status, 0) << r.err << server->Log();
  EXPECT_NE(r.err.find("> LIST"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("> EPSV"), std::string::npos) << r.err;
  EXPECT_TRUE(std::regex_search(r.out, std::regex("file +5 +.* old\\.txt"))) << r.out;
}

}  // namespace

namespace {

// From LIST alone the tool shows a symbolic link with its target, and asks
// for the listing once.
TEST(PeltoolLegacyFtp, ListShowsLinkTargets) {
  auto server = peltools::test::MakeFtpServer(peltools::test::FtpServerKind::Vsftpd);
  PELTOOLS_START_FTP_SERVER(*server);
  server->WriteFile("pub/old.txt", "12345");
  const std::filesystem::path link = server->Home() / "pub" / "latest";
#if defined(_WIN32)
  // wine gives Windows programs no symbolic links; the Linux server sees
  // the one Linux's ln makes.
  peltools::test::Process ln;
  ASSERT_TRUE(ln.Start("/bin/ln", {"-s", "old.txt", peltools::test::linuxPath(link)}))
      << ln.Error();
  ASSERT_EQ(ln.Wait(), 0);
#else
  std::filesystem::create_symlink("old.txt", link);
#endif
  const peltools::test::TempDir dir("peltool-legacy-link");
  const RunResult r = lfText(peltools::test::runProgram(
      PELTOOL_EXE,
      {"ftp", "ls",
       "ftp://anonymous@127.0.0.1:" + std::to_string(server->Port()) + "/%2F" +
           server->Remote("pub").substr(1),
       "--verbose"},
      dir.Path().string(), {"PELTOOL_FTP_PASSWORD=" + server->Password()}));
  ASSERT_EQ(r.status, 0) << r.err << server->Log();
  EXPECT_TRUE(std::regex_search(r.out, std::regex("link +7 +.* latest -> old\\.txt\n"))) << r.out;
  EXPECT_TRUE(std::regex_search(r.out, std::regex("file +5 +.* old\\.txt\n"))) << r.out;
  const std::size_t first = r.err.find("> LIST");
  ASSERT_NE(first, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("> LIST", first + 1), std::string::npos) << r.err;
}

}  // namespace
