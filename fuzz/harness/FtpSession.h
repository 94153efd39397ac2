// A whole FTP session against a scripted server: logon (directly or through
// one of the firewall kinds), service commands, listings, a download and an
// upload, then the logout. The input's first bytes choose the options; the
// rest is the script (see ScriptSocket.h): the server's replies and the data
// of each data connection.
//
// Byte 0: bit 0 control end times out, bit 1 data end times out, bit 2
//   passive, bit 3 resume, bit 4 a partial local file before the download,
//   bit 5 the observer aborts transfers, bit 6 a stranger connects first,
//   bit 7 the client logs out itself (else its destructor does).
// Byte 1: firewall type (mod 9) and, bit 4, host port 2121.
// Byte 2: chunk limit of the receives (0 none).
// Byte 3: groups of commands to run (bit per group, see below).
// Byte 4: the n-th write fails (0 none). Byte 5: transfer buffer size (bits
//   0-1), failures of name look-up (bit 2) and data connect (bit 3), the
//   client copied after the logon (bit 4), a second observer destroyed while
//   attached (bit 5), a second logon at the end (bit 6), EPSV turned on and
//   FEAT, MLSD and MLST added to the listings (bit 7).
//
// Checks beyond the sanitizers: every command is one line; passwords never
// reach observers in the clear; data connections go to the server only; a
// download that reports success left exactly the bytes the server sent (after
// the partial file it continued); an upload sent a tail of the local file.
#pragma once

#include <peltools/FTPClient.h>

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/harness/Harness.h"
#include "fuzz/harness/ScriptSocket.h"

namespace peltools::fuzz {

namespace session_detail {

inline constexpr const char* kPassword = "s3cret-pw";
inline constexpr const char* kFirewallPassword = "fw-s3cret";

class Observer : public nsFTP::CFTPClient::CNotification {
 public:
  Observer(Findings& findings, bool abortTransfers)
      : findings_(findings), abortTransfers_(abortTransfers) {}
  void Watch(nsFTP::CFTPClient* client) { client_ = client; }

  void OnDataReceived(const std::vector<char>& buffer, long count) override {
    findings_.Check(count > 0 && static_cast<std::size_t>(count) <= buffer.size(),
                    "a data block outside the transfer buffer");
    if (abortTransfers_ && client_ != nullptr) client_->Abort();
  }
  void OnDataSent(const std::vector<char>& buffer, long count) override {
    findings_.Check(count >= 0 && static_cast<std::size_t>(count) <= buffer.size(),
                    "a sent block outside the transfer buffer");
    if (abortTransfers_ && client_ != nullptr) client_->Abort();
  }
  void OnCommandSent(const std::string& command) override {
    findings_.Check(command.find(kPassword) == std::string::npos &&
                        command.find(kFirewallPassword) == std::string::npos,
                    "a password shown to observers");
  }
  void OnReplyReceived(const nsFTP::CReply& reply) override {
    findings_.Check(reply.Value().size() <= 2 * nsFTP::CFTPClient::kMaxReplySize,
                    "a reply above the bound");
  }

 private:
  Findings& findings_;
  bool abortTransfers_;
  nsFTP::CFTPClient* client_ = nullptr;
};

inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  if (in) content << in.rdbuf();
  return content.str();
}

}  // namespace session_detail

/// workDir: an existing folder for the local files of the download and the
/// upload; they are removed again before the function returns.
inline void RunFtpSession(const std::uint8_t* data, std::size_t size, Findings& findings,
                          const std::filesystem::path& workDir) {
  using nsFTP::CFTPClient;
  using nsFTP::CRepresentation;
  using nsFTP::CType;
  ByteReader in(data, size);
  const std::uint8_t flags = in.Byte();
  const std::uint8_t logonByte = in.Byte();
  ScriptOptions options;
  options.chunkLimit = in.Byte();
  const std::uint8_t groups = in.Byte();
  options.failWriteAt = in.Byte();
  const std::uint8_t bufferByte = in.Byte();
  options.controlEndThrows = (flags & 1) != 0;
  options.dataEndThrows = (flags & 2) != 0;
  options.strangerFirst = (flags & 64) != 0;
  options.failResolve = (bufferByte & 4) != 0;
  options.failDataConnect = (bufferByte & 8) != 0;
  const bool passive = (flags & 4) != 0;
  const bool resume = (flags & 8) != 0;
  const bool partial = (flags & 16) != 0;
  static const unsigned kBufferSizes[4] = {2048, 2, 7, 512};
  const std::string text = in.Rest();

  const std::filesystem::path download = workDir / "download.bin";
  const std::filesystem::path upload = workDir / "upload.bin";
  std::error_code ignored;
  std::filesystem::remove(download, ignored);
  const std::string uploadContent = "upload data\r\nsecond line\r\n";
  std::ofstream(upload, std::ios::binary) << uploadContent;
  const std::string partialContent = "PARTIAL";
  if (partial) std::ofstream(download, std::ios::binary) << partialContent;

  Script script(text, options, findings);
  session_detail::Observer observer(findings, (flags & 32) != 0);
  // A second observer, which may go away while still attached.
  auto passerby = std::make_unique<session_detail::Observer>(findings, false);
  {
    auto owner = std::make_unique<CFTPClient>(new ScriptSocket(script, ScriptSocket::Role::Control),
                                              1, kBufferSizes[bufferByte & 3], 0);
    CFTPClient* client = owner.get();
    observer.Watch(client);
    client->AttachObserver(&observer);
    client->AttachObserver(passerby.get());
    client->SetResumeMode(resume);
    const bool extended = (bufferByte & 128) != 0;
    client->SetExtendedPassive(extended);

    const auto firewall = [&] {
      std::vector<nsFTP::CFirewallType> types;
      nsFTP::CFirewallType::GetAllTypes(types);
      return types[(logonByte & 15) % types.size()];
    }();
    const nsFTP::CLogonInfo info("ftp.example.com", (logonByte & 16) != 0 ? 2121 : 21, "user",
                                 session_detail::kPassword, "acct", "fw.example.com", "fwuser",
                                 session_detail::kFirewallPassword, 21, firewall);
    (void)client->Login(info);
    if ((bufferByte & 16) != 0) {
      // The copy takes the connection over; the original is destroyed at once.
      owner = std::make_unique<CFTPClient>(*owner);
      client = owner.get();
      observer.Watch(client);
    }
    if ((bufferByte & 32) != 0) passerby.reset();

    if ((groups & 1) != 0) {
      (void)client->Noop();
      (void)client->System();
      (void)client->PrintWorkingDirectory();
    }
    if ((groups & 2) != 0) {
      (void)client->ChangeWorkingDirectory("/pub");
      (void)client->ChangeToParentDirectory();
      (void)client->MakeDirectory("new");
      (void)client->RemoveDirectory("old");
      (void)client->Delete("file.txt");
    }
    if ((groups & 4) != 0) {
      const int record = 10;
      (void)client->Rename("a.txt", "b.txt");
      (void)client->Allocate(100, &record);
      (void)client->FileStructure(nsFTP::CStructure::Record());
      (void)client->TransferMode(nsFTP::CTransferMode::Block());
      (void)client->RepresentationType(
          CRepresentation(CType::EBCDIC(), nsFTP::CTypeFormat::TelnetFormat()));
      (void)client->RepresentationType(CRepresentation(CType::LocalByte()), 8);
    }
    if ((groups & 8) != 0) {
      std::int64_t remoteSize = 0;
      std::string stamp;
      std::tm broken{};
      (void)client->FileSize("file.txt", remoteSize);
      (void)client->FileModificationTime("file.txt", stamp);
      (void)client->FileModificationTime("file.txt", broken);
    }
    if ((groups & 16) != 0) {
      (void)client->Help("");
      (void)client->Help("SITE");
      (void)client->Status("");
      (void)client->SiteParameters("CHMOD 644 file.txt");
      (void)client->StructureMount("/mnt");
      (void)client->Reinitialize();
    }
    if ((groups & 32) != 0) {
      std::vector<nsSP::RCIPtr<nsFTP::CFTPFileStatus>> entries;
      std::vector<std::string> lines;
      (void)client->List("/pub", entries, passive);
      (void)client->List("", lines, !passive);
      (void)client->NameList("/pub", entries, passive);
      (void)client->NameList("/pub", lines, passive);
      if (extended) {
        std::string facts;
        (void)client->HasFeature("MLST", &facts);
        (void)client->MachineList("/pub", entries, passive);
        for (const auto& entry : entries) {
          findings.Check(
              !(entry->SizeType() == nsFTP::CFTPFileStatus::stUnknown && entry->Size() != -1),
              "a machine-listed size without a size type");
        }
        nsFTP::CFTPFileStatus status;
        (void)client->MachineStatus("/pub/file.txt", status);
        (void)client->MachineList("", entries, !passive);
      }
    }
    if ((groups & 64) != 0) {
      nsFTP::CReply reply;
      const std::size_t before = script.Commands().size();
      const bool ok = client->DownloadFile("file.bin", download.string(), reply, true,
                                           CRepresentation(CType::Image()), passive);
      if (ok) {
        // The partial file is continued only where the client asked for a
        // restart (it resumes on evidence alone); otherwise it is replaced.
        const auto& commands = script.Commands();
        const bool continued =
            std::any_of(commands.begin() + static_cast<std::ptrdiff_t>(before), commands.end(),
                        [](const std::string& c) { return c.rfind("REST ", 0) == 0; });
        findings.Check(!continued || (partial && resume), "a restart without a partial file");
        const std::string expected =
            (continued ? partialContent : std::string()) + script.LastDataDelivered();
        findings.Check(session_detail::ReadAll(download) == expected,
                       "a successful download left other bytes than the server sent");
      }
    }
    if ((groups & 128) != 0) {
      nsFTP::CReply reply;
      script.Uploaded().clear();
      const bool ok = client->UploadFile(upload.string(), "file.up", reply, (flags & 128) != 0,
                                         CRepresentation(CType::Image()), passive);
      const std::string& sent = script.Uploaded();
      if (ok) {
        findings.Check(
            sent.size() <= uploadContent.size() &&
                uploadContent.compare(uploadContent.size() - sent.size(), sent.size(), sent) == 0,
            "an upload sent other bytes than the local file's tail");
      }
    }
    if ((flags & 128) != 0) (void)client->Logout();
    // Logging on again reads on from where the server's stream stands.
    if ((bufferByte & 64) != 0) (void)client->Login(info);
  }
  std::filesystem::remove(download, ignored);
  std::filesystem::remove(upload, ignored);
}

}  // namespace peltools::fuzz
