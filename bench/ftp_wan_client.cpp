// A host program for bench/ftp_wan.sh: logs on once and downloads or uploads
// a set of files through one CFTPClient, as a host moving a survey would,
// and prints how long the files took (without the logon) and how many
// commands each cost.
//
//   ftp_wan_client get|put HOST PORT USER COUNT REMOTE_PREFIX LOCAL_PREFIX
//                  [--tls] [--active]
//
// File i (0 <= i < COUNT) is REMOTE_PREFIX + i and LOCAL_PREFIX + i. The
// password comes from $PELTOOL_FTP_PASSWORD. With --tls the logon asks for
// explicit TLS and does not verify the server (a test certificate).
// Output, one line:
//   files=300 seconds=12.345 ms_per_file=41.15 commands_per_file=4.00
#include <peltools/BlockingSocket.h>
#include <peltools/FTPClient.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

class CommandCounter : public nsFTP::CFTPClient::CNotification {
 public:
  void OnCommandSent(const std::string& /*command*/) override { ++commands; }
  void OnError(const std::string& message, const std::string& /*file*/,
               unsigned long /*line*/) override {
    std::fprintf(stderr, "error: %s\n", message.c_str());
  }
  long commands = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8) {
    std::fprintf(stderr,
                 "usage: ftp_wan_client get|put HOST PORT USER COUNT REMOTE_PREFIX "
                 "LOCAL_PREFIX [--tls] [--active]\n");
    return 2;
  }
  const std::string verb = argv[1];
  const std::string host = argv[2];
  const auto port = static_cast<unsigned short>(std::atoi(argv[3]));
  const std::string user = argv[4];
  const long count = std::atol(argv[5]);
  const std::string remote = argv[6];
  const std::string local = argv[7];
  bool tls = false;
  bool passive = true;
  for (int i = 8; i < argc; ++i) {
    if (std::strcmp(argv[i], "--tls") == 0) tls = true;
    if (std::strcmp(argv[i], "--active") == 0) passive = false;
  }
  const char* password = std::getenv("PELTOOL_FTP_PASSWORD");

  nsFTP::CFTPClient client(nsSocket::CreateDefaultBlockingSocketInstance(), 30, 65536, 0);
  CommandCounter counter;
  client.AttachObserver(&counter);
  client.SetExtendedPassive(true);
  nsFTP::CLogonInfo logon(host, port, user, password != nullptr ? password : "");
  if (tls) {
    nsFTP::CTlsSettings settings(nsFTP::CTlsSettings::Mode::Explicit);
    settings.SetVerifyPeer(false);
    logon.SetTls(settings);
  }
  if (!client.Login(logon)) return 1;

  const nsFTP::CRepresentation image(nsFTP::CType::Image());
  const long before = counter.commands;
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < count; ++i) {
    const std::string r = remote + std::to_string(i);
    const std::string l = local + std::to_string(i);
    nsFTP::CReply reply;
    const bool ok = verb == "get" ? client.DownloadFile(r, l, reply, false, image, passive)
                                  : client.UploadFile(l, r, reply, false, image, passive);
    if (!ok) {
      std::fprintf(stderr, "file %ld failed\n", i);
      return 1;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long commands = counter.commands - before;
  client.Logout();
  std::printf("files=%ld seconds=%.3f ms_per_file=%.2f commands_per_file=%.2f\n", count, seconds,
              1000.0 * seconds / static_cast<double>(count),
              static_cast<double>(commands) / static_cast<double>(count));
  return 0;
}
