// Clients on threads of their own: three FTP clients download and upload
// against one real server (pyftpdlib, vsftpd, ProFTPD) on worker threads while
// the main thread formats lengths and edits file names. Each client has its own observer;
// nothing the clients touch is shared with the main thread's objects, so the
// ThreadSanitizer build sees no race and every transfer arrives whole.
#include <gtest/gtest.h>
#include <peltools/FTPClient.h>
#include <peltools/FileName.h>
#include <peltools/Units.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/FtpServers.h"
#include "support/RecordingObserver.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using nsFTP::CFTPClient;
using nsFTP::CLogonInfo;
using nsFTP::CReply;
using peltools::test::AnyFtpServer;
using peltools::test::FtpServerKind;
using peltools::test::Pattern;
using peltools::test::ReadFile;
using peltools::test::RecordingObserver;
using peltools::test::TempDir;
using peltools::test::WriteFile;

const nsFTP::CRepresentation kImage{nsFTP::CType::Image()};
constexpr int kClients = 3;
constexpr int kRounds = 4;

// What one worker did; read by the main thread after join().
struct WorkerResult {
  bool loggedIn = false;
  int downloads = 0;
  int uploads = 0;
  std::string failure;
};

void RunClient(const AnyFtpServer& server, const fs::path& local, int index,
               const std::string& data, bool activeToo, WorkerResult& result) {
  RecordingObserver observer;
  auto client =
      std::make_unique<CFTPClient>(nsSocket::CreateDefaultBlockingSocketInstance(), 20, 4096, 0);
  client->AttachObserver(&observer);
  result.loggedIn =
      client->Login(CLogonInfo(server.Host(), server.Port(), server.User(), server.Password()));
  if (!result.loggedIn) {
    result.failure = "login failed";
    return;
  }
  const std::string name = "c" + std::to_string(index);
  for (int round = 0; round < kRounds; ++round) {
    CReply reply;
    const bool passive = !activeToo || (round + index) % 2 == 0;
    const fs::path got = local / (name + "-" + std::to_string(round) + ".bin");
    if (client->DownloadFile(server.Remote("shared.bin"), got.string(), reply, false, kImage,
                             passive)) {
      if (ReadFile(got) == data) ++result.downloads;
    }
    const std::string remote = server.Remote(name + "-up" + std::to_string(round) + ".bin");
    if (client->UploadFile(got.string(), remote, reply, false, kImage, passive)) ++result.uploads;
    if (result.failure.empty() && !observer.errors.empty()) result.failure = observer.errors[0];
  }
  client->Logout();
  client->DetachObserver(&observer);
}

class FtpThreads : public ::testing::TestWithParam<FtpServerKind> {};

TEST_P(FtpThreads, ThreeClientsOnWorkersWhileTheMainThreadWorks) {
  const std::unique_ptr<AnyFtpServer> serverOwner = peltools::test::MakeFtpServer(GetParam());
  AnyFtpServer& server = *serverOwner;
  PELTOOLS_START_FTP_SERVER(server);
  TempDir local("peltools-ftpthreads");
  ASSERT_FALSE(local.Path().empty());
  const std::string data = Pattern(200 * 1024 + 13, 5);
  WriteFile(server.Home() / "shared.bin", data);

  // pyftpdlib (its event loop, one process for all sessions) leaves a PORT
  // unanswered now and then while another session's active connection is
  // made; vsftpd and ProFTPD, one process a session, take both modes at once.
  const bool activeToo = GetParam() != FtpServerKind::Pyftpdlib;
  std::vector<WorkerResult> results(kClients);
  std::vector<std::thread> workers;
  for (int i = 0; i < kClients; ++i) {
    const fs::path folder = local.Path() / ("w" + std::to_string(i));
    fs::create_directory(folder);
    workers.emplace_back(RunClient, std::cref(server), folder, i, std::cref(data), activeToo,
                         std::ref(results[static_cast<std::size_t>(i)]));
  }

  // The main thread's own work meanwhile: units it made and file names.
  PelUnitFootInch feet;
  PelUnitMeter metres;
  std::size_t formatted = 0;
  for (int k = 0; k < 20000; ++k) {
    formatted += std::string(feet.fromMeterToString(k * 0.0254, false)).size();
    formatted += std::string(metres.fromMeterToString(k * 0.001, true)).size();
    pelsdll::FileName name(L"/data/scans/scan.bin");
    name.AddExt(L".bak");
    name.RemoveExt(L".bak");
    formatted += name.WString().size();
  }
  for (std::thread& w : workers) w.join();
  EXPECT_GT(formatted, 0u);
  EXPECT_STREQ(feet.fromMeterToString(0.3048, false), "1' 0.0000''");

  for (int i = 0; i < kClients; ++i) {
    SCOPED_TRACE("client " + std::to_string(i));
    const WorkerResult& r = results[static_cast<std::size_t>(i)];
    EXPECT_TRUE(r.loggedIn) << r.failure << server.Log();
    EXPECT_EQ(r.downloads, kRounds) << r.failure;
    EXPECT_EQ(r.uploads, kRounds) << r.failure;
    for (int round = 0; round < kRounds; ++round) {
      const std::string remote = "c" + std::to_string(i) + "-up" + std::to_string(round) + ".bin";
      EXPECT_TRUE(ReadFile(server.Home() / remote) == data) << remote;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, FtpThreads,
                         ::testing::ValuesIn(peltools::test::AllFtpServerKinds()),
                         peltools::test::FtpServerKindName());

}  // namespace
