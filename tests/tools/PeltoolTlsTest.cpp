// peltool ftp over TLS, run as a process against pyftpdlib's TLS handler and
// vsftpd with implicit TLS.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/FtpServer.h"
#include "support/FtpServers.h"
#include "support/Portable.h"
#include "support/TlsTestSupport.h"
#include "tools/RunTool.h"

namespace {

namespace fs = std::filesystem;
using peltools::test::RunResult;

int lineCount(const std::string& s) {
  return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
}

class PeltoolTls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { certs_ = new peltools::test::TestCertificates; }
  static void TearDownTestSuite() {
    delete certs_;
    certs_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(certs_->Made());
    peltools::test::FtpServerOptions options;
    options.certFile = certs_->HostFile("good.pem");
    options.keyFile = certs_->HostKey();
    server_ = std::make_unique<peltools::test::FtpServer>(options);
    ASSERT_TRUE(server_->Start());
    std::ofstream(server_->Home() / "scan.bin", std::ios::binary) << std::string(300000, 's');
  }
  RunResult run(const std::vector<std::string>& args, const std::string& password = "") {
    return peltools::test::runProgram(
        PELTOOL_EXE, args, dir_.Path().string(),
        {"PELTOOL_FTP_PASSWORD=" + (password.empty() ? server_->Password() : password)});
  }
  std::string url(const std::string& scheme, const std::string& path) const {
    return scheme + "://" + server_->User() + "@" + server_->Host() + ":" +
           std::to_string(server_->Port()) + "/" + path;
  }

  static peltools::test::TestCertificates* certs_;
  std::unique_ptr<peltools::test::FtpServer> server_;
  peltools::test::TempDir dir_{"peltool-tls-test"};
};
peltools::test::TestCertificates* PeltoolTls::certs_ = nullptr;

TEST_F(PeltoolTls, TransfersOverExplicitTls) {
  const std::string ca = certs_->CaFile();
  RunResult r =
      run({"ftp", "get", url("ftp", "scan.bin"), "got.bin", "--tls", "--cacert", ca, "--verbose"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fs::file_size(dir_.Path() / "got.bin"), 300000u);
  // Standard error is a text stream: its lines end in "\r\n" on Windows.
  EXPECT_NE(r.err.find(std::string("> AUTH TLS") + peltools::test::kTextLineEnd), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("* TLS: TLSv1."), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(", cipher "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("> PASS ********"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(server_->Password()), std::string::npos) << r.err;

  r = run({"ftp", "put", "got.bin", url("ftp", "up.bin"), "--tls", "--cacert", ca, "--active"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fs::file_size(server_->Home() / "up.bin"), 300000u);

  r = run({"ftp", "ls", url("ftp", ""), "--tls", "--cacert", ca,
           "--pinnedpubkey=sha256//bad=;" + certs_->Pin()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("up.bin"), std::string::npos) << r.out;
}

TEST_F(PeltoolTls, InsecureSaysSoOnStandardError) {
  const RunResult r = run({"ftp", "ls", url("ftp", ""), "--tls", "--insecure"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("the server's certificate and name are not verified"), std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("scan.bin"), std::string::npos);
}

TEST_F(PeltoolTls, FailuresAreReportedOnOneLine) {
  const std::string ca = certs_->CaFile();
  struct {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{"ftp", "ls", url("ftp", ""), "--tls"}, 1, "unknown issuer"},
      {{"ftp", "ls", url("ftp", ""), "--tls", "--cacert", "missing.pem"},
       1,
       "cannot read the CA file 'missing.pem'"},
      {{"ftp", "ls", url("ftp", ""), "--cacert", ca}, 2, "need --tls or ftps://"},
      {{"ftp", "ls", url("ftp", ""), "--tls", "--pinnedpubkey", "md5//x"}, 2, "bad --pinnedpubkey"},
      {{"ftp", "ls", url("ftp", ""), "--tls", "--cacert", ca, "--pinnedpubkey",
        "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="},
       1,
       "does not match the pinned key"},
      {{"ftp", "ls", url("ftps", ""), "--cacert", ca, "--timeout", "2"}, 1, "server without TLS"},
      {{"ftp", "ls", url("ftp", ""), "--tls", "--cacert", ca, "--firewall", "SITE_HOSTNAME",
        "--fw-host", "127.0.0.1"},
       1,
       "TLS is not available through a firewall logon"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(lineCount(r.err), 1) << r.err;
  }
}

TEST_F(PeltoolTls, FtpsUrlMeansImplicitTls) {
  auto vsftpd = peltools::test::MakeTlsVsftpd(certs_->HostFile("good.pem"), certs_->HostKey(),
                                              /*implicit=*/true);
  PELTOOLS_START_FTP_SERVER(*vsftpd);
  vsftpd->WriteFile("hello.txt", "hello\n");
  // The URL's path is relative to the folder the logon lands in, vsftpd's
  // anonymous root.
  const std::string url =
      "ftps://" + vsftpd->Host() + ":" + std::to_string(vsftpd->Port()) + "/hello.txt";
  const RunResult r = peltools::test::runProgram(
      PELTOOL_EXE, {"ftp", "get", url, "hello.txt", "--cacert", certs_->CaFile(), "--verbose"},
      dir_.Path().string(), {"PELTOOL_FTP_PASSWORD=me@example.org"});
  ASSERT_EQ(r.status, 0) << r.err << vsftpd->Log();
  EXPECT_EQ(peltools::test::slurp((dir_.Path() / "hello.txt").string()), "hello\n");
  // No AUTH TLS sent (FEAT, asked for the verification, lists it).
  EXPECT_EQ(r.err.find("> AUTH TLS"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("* TLS: TLSv1."), std::string::npos) << r.err;
}

}  // namespace
