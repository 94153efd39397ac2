// One-call transfers: FtpGetFile and FtpWriteFile with a client of their own,
// FtpGet and FtpPut on an existing client. Each is a logon, one DownloadFile
// or UploadFile (FTPDownloadUpload.cpp) and a logout.
#include <peltools/FTPClient.h>
#include <peltools/FTPTransfers.h>
#include <peltools/FileName.h>
#include <peltools/Manuf.h>

#include <algorithm>
#include <memory>
#include <string>

#include "net/ftp/LocalPath.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace nsFTP {

namespace {

constexpr unsigned short kFtpPort = 21;

const CRepresentation& ImageType() {
  static const CRepresentation image{CType::Image()};
  return image;
}

CLogonInfo AnonymousLogon(const std::string& server) {
  return CLogonInfo(server, kFtpPort, "anonymous", peltools::AnonymousFtpPassword(), "");
}

CLogonInfo NamedLogon(const std::string& server, const std::string& user,
                      const std::string& password) {
  return CLogonInfo(server, kFtpPort, user, password, "");
}

// The short pause the one-call transfers make around their transfer.
void Pause() {
  peltools::platform::sleepMs(1);
}

using detail::OsPath;

// Makes sure the folder of the local file path exists, creating the missing
// levels one by one from the root. The process's current folder is neither
// used nor changed, so only absolute paths can be created.
//   /in/data.bin with /in missing => creates /in, true
//   in/data.bin                   => false
bool CreateFolderOf(const std::string& localPath) {
  const std::string path = OsPath(localPath);
  if (peltools::platform::isDirectory(path)) return true;
  const std::size_t root = peltools::platform::rootLength(path);
  if (root == 0) return false;
  // "/name" has the root as its folder.
  const std::size_t lastSlash = path.find_last_of(peltools::platform::kPathSeparators);
  return peltools::platform::makeDirectories(path.substr(0, std::max(lastSlash, root)));
}

// The remote folder of remote as FtpGet lists it: always absolute, without a
// trailing "/" except for the root.
//   pub/data.bin => /pub;   data.bin => /;   /a/b/c => /a/b
std::string RemoteFolderOf(const char* remote) {
  pelsdll::FileName folder(remote);
  folder.RemoveName();
  std::string text = folder.c_str();
  if (text.empty()) text = "/";
  if (text[0] != '/') text.insert(0, "/");
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// The one-call transfers make a client of their own that no caller sees, so
// its buffer size shows nowhere but in the speed: 64 KiB blocks move a large
// file about three times faster than the 2 KiB of a host's usual client.
constexpr unsigned int kOneCallBufferSize = 64 * 1024;

}  // namespace

int FtpGetFile(const char* server, const char* user, const char* password, const char* remote,
               const char* local) {
  if (server == nullptr || user == nullptr || remote == nullptr || local == nullptr) return -1;

  pelsdll::FileName(local).Delete();  // a missing file is no error

  CFTPClient client(nsSocket::CreateDefaultBlockingSocketInstance(), 10, kOneCallBufferSize, 0);
  const bool named = *user != '\0' && password != nullptr && *password != '\0';
  const CLogonInfo logon = named ? NamedLogon(server, user, password) : AnonymousLogon(server);
  if (!client.Login(logon)) return -1;

  Pause();
  CReply reply;
  const int result = client.DownloadFile(remote, local, reply, true, ImageType(), false) ? 0 : -1;
  client.Logout();
  Pause();
  return result;
}

int FtpWriteFile(const char* server, const char* user, const char* password, const char* local,
                 const char* remote, const char* remoteFolder) {
  if (server == nullptr || local == nullptr || remote == nullptr) return -1;

  CFTPClient client(nsSocket::CreateDefaultBlockingSocketInstance(), 10, kOneCallBufferSize, 0);
  const bool anonymous = user == nullptr || password == nullptr;
  const CLogonInfo logon = anonymous ? AnonymousLogon(server) : NamedLogon(server, user, password);
  if (!client.Login(logon)) return -1;

  // An existing folder or a missing old copy must not stop the upload.
  if (remoteFolder != nullptr) (void)client.MakeDirectory(remoteFolder);
  (void)client.Delete(remote);

  Pause();
  CReply reply;
  const int result = client.UploadFile(local, remote, reply, false, ImageType(), false) ? 0 : -1;
  client.Logout();
  Pause();
  return result;
}

void CFTPClient::FtpGet(const char* server, const char* remote, const char* localFolder,
                        std::string& protocol, int& errorCode, CNotification* observer, bool flag) {
  errorCode = 0;
  protocol.clear();
  if (server == nullptr || *server == '\0' || remote == nullptr) {
    protocol += "No server defined\n";
    return;
  }
  if (!Login(AnonymousLogon(server))) {
    protocol += "Login failed\n";
    return;
  }

  pelsdll::FileName namePart(remote);
  namePart.RemovePath();
  const std::string name = namePart.c_str();
  const std::string folder = RemoteFolderOf(remote);

  (void)ChangeWorkingDirectory(folder);
  std::vector<nsSP::RCIPtr<CFTPFileStatus>> entries;
  (void)List("", entries, false);

  const pelsdll::FileName wanted(name);
  const auto found = std::find_if(entries.begin(), entries.end(), [&](const auto& entry) {
    return pelsdll::FileName(entry->Name()) == wanted;
  });
  if (found == entries.end()) {
    protocol += "Could not found file " + name + " for download\n";
    errorCode = kFtpGetDownloadFailed;
    (void)Logout();
    return;
  }
  const CFTPFileStatus& entry = **found;

  // Local path: the folder, a separator, the name. "/" is this platform's
  // separator; one given as "\" is taken as such too.
  // A missing or empty folder has no root to be made from: the name alone
  // is reported, and nothing is ever written at the root of the file system.
  const std::string folderText = localFolder != nullptr ? localFolder : "";
  std::string localPath = folderText;
  if (!localPath.empty() && localPath.back() != '\\' && localPath.back() != '/') localPath += '/';
  localPath += name.empty() ? ".temp" : name;
  std::replace(localPath.begin(), localPath.end(), '\\', '/');

  if (folderText.empty() || !CreateFolderOf(localPath)) {
    protocol += "Can't create folder '" + localPath + "'\n";
    errorCode = kFtpGetFolderNotCreated;
    (void)Logout();
    return;
  }

  if (observer != nullptr) AttachObserver(observer);
  const std::string remotePath = folder + (folder.back() == '/' ? "" : "/") + entry.Name();
  pelsdll::FileName(localPath).Delete();  // an older copy goes first

  CReply reply;
  if (DownloadFile(remotePath, localPath, reply, flag, ImageType(), false)) {
    protocol += "Download '" + remotePath + "' to '" + localPath + "' " +
                std::to_string(entry.Size() / 1024) + "kbytes\n";
  } else {
    protocol += "Could not download '" + remotePath + "' to '" + localPath + "'\n";
    errorCode = kFtpGetDownloadFailed;
  }
  if (observer != nullptr) DetachObserver(observer);
  (void)Logout();
}

void CFTPClient::FtpPut(const char* server, const char* local, const char* remote,
                        std::string& protocol, int& errorCode, CNotification* observer) {
  errorCode = 0;
  protocol.clear();
  if (server == nullptr || *server == '\0' || local == nullptr || remote == nullptr) return;
  if (!Login(AnonymousLogon(server))) {
    protocol = std::string("Could not open IP ") + server + "\n";
    return;
  }

  if (observer != nullptr) AttachObserver(observer);
  CReply reply;
  // FtpPut stores the file: whatever is there is replaced, never appended to.
  const bool resume = m_fResumeIfPossible;
  m_fResumeIfPossible = false;
  const bool uploaded = UploadFile(local, remote, reply, false, ImageType(), false);
  m_fResumeIfPossible = resume;
  if (uploaded) {
    protocol = std::string("Upload file ") + local + " to " + remote + "\n";
  } else {
    errorCode = kFtpPutUploadFailed;
    protocol =
        std::string("Could not upload file ") + local + " to " + remote + "\n" + reply.Value();
  }
  if (observer != nullptr) DetachObserver(observer);
  (void)Logout();
}

}  // namespace nsFTP
