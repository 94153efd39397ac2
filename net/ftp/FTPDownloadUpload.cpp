// Downloads and uploads of files: DownloadFile and UploadFile decide from
// the local file, SIZE and MDTM whether to resume, run RETR, STOR, STOU or
// APPE through ExecuteDatachannelCommand (FTPDataConnection.cpp) and write or
// read the local file through the sink and source here, which also turn line
// ends for text transfers. The one-call transfers built on them are in
// FTPTransfers.cpp.
#include <peltools/Convert.h>
#include <peltools/FTPClient.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "net/ftp/Digests.h"
#include "net/ftp/FTPListParse.h"
#include "net/ftp/LocalPath.h"
#include "net/ftp/ReportSite.h"
#include "platform/digest.h"
#include "platform/error.h"
#include "platform/fs.h"

namespace nsFTP {

namespace {

// Seconds since 1970 (UTC) of an MDTM time text "YYYYMMDDhhmmss"; false for
// anything else. MDTM times are in UTC.
bool MdtmSeconds(const std::string& stamp, long long& seconds) {
  if (stamp.size() != 14) return false;
  long long field[6] = {};
  const std::size_t width[6] = {4, 2, 2, 2, 2, 2};
  std::size_t at = 0;
  for (int i = 0; i < 6; ++i) {
    for (std::size_t k = 0; k < width[i]; ++k, ++at) {
      const char c = stamp[at];
      if (c < '0' || c > '9') return false;
      field[i] = field[i] * 10 + (c - '0');
    }
  }
  const std::int64_t days = DaysFromCivil(field[0], field[1] - 1, field[2]);
  seconds = days * 86400 + field[3] * 3600 + field[4] * 60 + field[5];
  return true;
}

// The sink of a download. The local file is opened only when the first data
// arrive (or, for an empty file, when the transfer has succeeded), so that a
// refused RETR leaves the local file as it was. With text set, the wire's
// CR LF line ends become LF; a CR at the end of a block waits for the next
// one, and a CR not followed by LF is kept.
class DownloadSink : public ITransferNotification {
 public:
  DownloadSink(CFTPClient& client, std::wstring path, bool append, bool text,
               peltools::platform::Digest* digest)
      : m_client(client),
        m_strPath(std::move(path)),
        m_fAppend(append),
        m_fText(text),
        m_pDigest(digest) {}

  void OnBlockReceived(const std::vector<char>& buffer, long count) override {
    if (count <= 0 || m_fFailed) return;
    if (!Open()) return;
    m_fReceived = true;
    if (!m_fText) {
      m_file.OnBlockReceived(buffer, count);
      // The bytes as they go to the file: the digest of a verified download.
      if (m_pDigest != nullptr) m_pDigest->update(buffer.data(), static_cast<std::size_t>(count));
      return;
    }
    m_vText.clear();
    m_vText.reserve(static_cast<std::size_t>(count) + 1);
    for (long i = 0; i < count; ++i) {
      const char c = buffer[static_cast<std::size_t>(i)];
      if (m_fPendingCR) {
        m_fPendingCR = false;
        if (c != '\n') m_vText.push_back('\r');
      }
      if (c == '\r') {
        m_fPendingCR = true;
        continue;
      }
      m_vText.push_back(c);
    }
    m_file.OnBlockReceived(m_vText, static_cast<long>(m_vText.size()));
  }
  void OnBlockWanted(std::vector<char>& /*buffer*/, std::size_t& count) override { count = 0; }

  // After a successful transfer: the file exists (an empty download creates
  // or empties it) and a CR held back at the very end is written.
  void Finish() {
    if (!Open()) return;
    if (m_fPendingCR) {
      m_fPendingCR = false;
      const std::vector<char> cr(1, '\r');
      m_file.OnBlockReceived(cr, 1);
    }
  }
  // Closes the file; the length it has (−1 when it was never opened).
  std::int64_t Close() {
    if (!m_fOpened) return -1;
    m_file.Seek(0, CFile::T_enOrigin::End);
    const std::int64_t length = m_file.Tell();
    m_fClosed = m_file.Close();
    return length;
  }

  bool Opened() const { return m_fOpened; }
  bool Received() const { return m_fReceived; }
  bool OpenFailed() const { return m_fFailed; }
  bool Closed() const { return m_fClosed; }
  const std::string& OpenError() const { return m_strOpenError; }
  const CFile& File() const { return m_file; }

 private:
  bool Open() {
    if (m_fOpened) return true;
    if (m_fFailed) return false;
    if (!m_file.Open(m_strPath, m_fAppend ? "ab" : "wb")) {
      m_fFailed = true;
      m_strOpenError = peltools::platform::lastErrorMessage();
      // Nothing can be written: the rest of the transfer is not wanted.
      (void)m_client.Abort();
      return false;
    }
    m_fOpened = true;
    return true;
  }

  CFTPClient& m_client;
  std::wstring m_strPath;
  bool m_fAppend;
  bool m_fText;
  bool m_fOpened = false;
  bool m_fFailed = false;
  bool m_fReceived = false;
  bool m_fClosed = true;
  bool m_fPendingCR = false;
  peltools::platform::Digest* m_pDigest;
  std::string m_strOpenError;
  std::vector<char> m_vText;
  CFile m_file;
};

// The source of an upload. With text set, every LF without a CR before it
// goes out as CR LF; the file is read in pieces of half the buffer so that
// the converted piece always fits.
class UploadSource : public ITransferNotification {
 public:
  UploadSource(CFile& file, bool text, peltools::platform::Digest* digest)
      : m_file(file), m_fText(text), m_pDigest(digest) {}

  void OnBlockReceived(const std::vector<char>& /*buffer*/, long /*count*/) override {}
  void OnBlockWanted(std::vector<char>& buffer, std::size_t& count) override {
    if (!m_fText) {
      m_file.OnBlockWanted(buffer, count);
      if (m_pDigest != nullptr) m_pDigest->update(buffer.data(), count);
      m_nRead += static_cast<std::int64_t>(count);
      return;
    }
    count = 0;
    if (buffer.size() < 2) return;
    m_vRaw.resize(buffer.size() / 2);
    std::size_t raw = 0;
    m_file.OnBlockWanted(m_vRaw, raw);
    m_nRead += static_cast<std::int64_t>(raw);
    for (std::size_t i = 0; i < raw; ++i) {
      const char c = m_vRaw[i];
      if (c == '\n' && !m_fLastWasCR) buffer[count++] = '\r';
      buffer[count++] = c;
      m_fLastWasCR = c == '\r';
    }
  }

  // The bytes taken from the file so far (before any line-end change).
  std::int64_t BytesRead() const { return m_nRead; }

 private:
  CFile& m_file;
  bool m_fText;
  std::int64_t m_nRead = 0;
  bool m_fLastWasCR = false;
  peltools::platform::Digest* m_pDigest;
  std::vector<char> m_vRaw;
};

// What the digests of the first bytes on both sides say about a resume.
enum class StartCheck { Same, Differs, Unknown };

// Compares the server's digest of the first length bytes of remote with the
// client's of localFile. Unknown when the server cannot hash a range (or did
// not); Differs also when the local start cannot be read. With Same, and when
// the server hashed with wholeAlgorithm, seeded is the digest of the local
// start, to carry on with the rest: the kept bytes are read once.
StartCheck CompareStarts(CFTPClient& client, const std::string& remote, const std::wstring& local,
                         std::uint64_t length, const CHashAlgorithm& wholeAlgorithm,
                         std::unique_ptr<peltools::platform::Digest>& seeded) {
  CHashAlgorithm algorithm = CHashAlgorithm::None();
  std::string remoteDigest;
  if (client.RemoteDigestOfStart(remote, length, algorithm, remoteDigest) != 0)
    return StartCheck::Unknown;
  CFile file;
  peltools::platform::Digest start(detail::DigestKindOf(algorithm));
  if (!file.Open(local, "rb") || !detail::DigestFileStart(file, length, start))
    return StartCheck::Differs;
  if (start.hexValue() != remoteDigest) return StartCheck::Differs;
  if (algorithm == wholeAlgorithm) seeded = std::make_unique<peltools::platform::Digest>(start);
  return StartCheck::Same;
}

// Makes whole the digest of the first length bytes of localFile (the start a
// resumed transfer keeps); false when they cannot be read.
bool DigestKeptStart(const std::wstring& local, std::uint64_t length,
                     peltools::platform::Digest& whole) {
  CFile file;
  return file.Open(local, "rb") && detail::DigestFileStart(file, length, whole);
}

}  // namespace

bool CFTPClient::DownloadFile(const std::string& remoteFile, const std::string& localFile,
                              CReply& reply, bool flag, const CRepresentation& representation,
                              bool passive) {
  std::wstring wide;
  pelsdll::PelConvert::CP_to_UTF16(localFile.c_str(), wide);
  return Download(remoteFile, wide, localFile, reply, flag, representation, passive);
}

bool CFTPClient::DownloadFile(const std::string& remoteFile, const std::wstring& localFile,
                              CReply& reply, bool flag, const CRepresentation& representation,
                              bool passive) {
  std::string shown;
  pelsdll::PelConvert::UTF16_to_CP(localFile.c_str(), shown);
  return Download(remoteFile, localFile, shown, reply, flag, representation, passive);
}

bool CFTPClient::Download(const std::string& remoteFile, const std::wstring& local,
                          const std::string& localFile, CReply& reply, bool flag,
                          const CRepresentation& representation, bool passive) {
  // Text changes line ends on the way, so its byte offsets on the wire and
  // on disc differ: a text download always starts from the beginning.
  const bool text = representation.Type() == CType::T_enType::ASCII;
  const bool image = representation.Type() == CType::T_enType::Image;
  m_LastVerification = CTransferVerification();
  const std::string osPath = peltools::platform::toOsPath(local);
  long long localSize = 0;
  long long localTime = 0;
  const bool localExists = peltools::platform::pathExists(osPath);
  const bool localFacts =
      localExists && peltools::platform::fileSizeAndTime(osPath, localSize, localTime);

  // The local file must be writable before the server is asked; it is only
  // opened for the transfer itself once data arrive. A missing file is
  // created for the check and removed again when the download brings nothing.
  {
    CFile probe;
    if (!probe.Open(local, "ab")) {
      ReportError(peltools::platform::lastErrorMessage(), PELTOOLS_FTP_SITE);
      return false;
    }
  }

  std::int64_t remoteSize = 0;
  // A refused SIZE, or a reply without a number (FileSize gives 0 for both),
  // leaves the length unknown: the download is then judged by the transfer
  // and its closing reply alone.
  const bool sizeKnown = FileSize(remoteFile, remoteSize) == 0 && remoteSize > 0;
  if (!sizeKnown) remoteSize = 0;

  // Resume continues a local file only on evidence that it is the start of
  // the remote one: shorter than the remote size and, when the server tells
  // the remote file's time, written after that file's last change. MDTM
  // tells whole seconds: a local copy of the same second may be older than a
  // change made later in that second, so it must be of a later second.
  std::uint64_t offset = 0;
  if (m_fResumeIfPossible && !text && localFacts && sizeKnown && localSize > 0 &&
      localSize < remoteSize) {
    std::string stamp;
    long long remoteTime = 0;
    const bool timeKnown =
        FileModificationTime(remoteFile, stamp) == 0 && MdtmSeconds(stamp, remoteTime);
    if (!timeKnown || localTime > remoteTime) offset = static_cast<std::uint64_t>(localSize);
  }

  // The digest of the local file is taken while the data arrive; the start
  // a resume keeps is read once, by the check of the start or here.
  const CHashAlgorithm verifyAlgorithm =
      m_fVerifyTransfers && image ? ServerHashAlgorithm() : CHashAlgorithm::None();
  std::unique_ptr<peltools::platform::Digest> digest;
  if (verifyAlgorithm != CHashAlgorithm::None()) {
    digest = std::make_unique<peltools::platform::Digest>(detail::DigestKindOf(verifyAlgorithm));
  }
  if (offset != 0 && !text) {
    // A local start that is not the server's start is replaced, whatever the
    // sizes and times said.
    std::unique_ptr<peltools::platform::Digest> seeded;
    const StartCheck start =
        CompareStarts(*this, remoteFile, local, offset, verifyAlgorithm, seeded);
    if (start == StartCheck::Differs) offset = 0;
    if (start == StartCheck::Same && digest && seeded) {
      digest = std::move(seeded);
    } else if (offset != 0 && digest && !DigestKeptStart(local, offset, *digest)) {
      offset = 0;
      digest = std::make_unique<peltools::platform::Digest>(detail::DigestKindOf(verifyAlgorithm));
    }
  }

  Notify([&](CNotification& o) { o.OnDownloadStart(remoteFile, localFile, remoteSize); });

  DownloadSink sink(*this, local, offset != 0, text, digest.get());
  // The offset reaches REST only with resume on; it is 0 otherwise.
  bool transferred = ExecuteDatachannelCommand(CDatachannelCmd::RETR(), remoteFile, representation,
                                               passive, offset, &sink, reply);
  if (transferred) sink.Finish();
  const std::int64_t finalSize = sink.Close();
  if (!sink.Received() && !localExists && !transferred) {
    (void)peltools::platform::removeFile(osPath);
  }

  Notify([&](CNotification& o) { o.OnDownloadEnd(remoteFile, localFile, remoteSize, flag); });

  if (sink.OpenFailed()) {
    ReportError("Cannot write " + localFile + ": " + sink.OpenError(), PELTOOLS_FTP_SITE);
    return false;
  }
  const bool written = !sink.File().HasWriteError();
  if (!written) {
    ReportError("Cannot write " + localFile + ": " + sink.File().WriteErrorMessage(),
                PELTOOLS_FTP_SITE);
  }
  // SIZE counts the bytes of the Image form: only an Image download can be
  // held against it, and only one that succeeded. A transfer that failed
  // (426, a time-out, a reset) has already said why, and its short file is
  // no sign of a full disc.
  const bool lengthWrong =
      transferred && image && sizeKnown && sink.Opened() && finalSize != remoteSize;
  if (!written || !sink.Closed() || lengthWrong) {
    ReportError("Maybe not enough disc space", PELTOOLS_FTP_SITE);
    transferred = false;
  }
  if (transferred && m_fVerifyTransfers && image) {
    transferred = VerifyTransfer(remoteFile, verifyAlgorithm, digest ? digest->hexValue() : "");
    if (!transferred && !m_fKeepMismatched) (void)peltools::platform::removeFile(osPath);
  }
  if (transferred && m_fKeepFileTimes) KeepRemoteTime(remoteFile, local, localFile);
  return transferred;
}

bool CFTPClient::UploadFile(const std::string& localFile, const std::string& remoteFile,
                            CReply& reply, bool unique, const CRepresentation& representation,
                            bool passive) {
  std::wstring wide;
  pelsdll::PelConvert::CP_to_UTF16(localFile.c_str(), wide);
  return Upload(wide, localFile, remoteFile, reply, unique, representation, passive);
}

bool CFTPClient::UploadFile(const std::wstring& localFile, const std::string& remoteFile,
                            CReply& reply, bool unique, const CRepresentation& representation,
                            bool passive) {
  std::string shown;
  pelsdll::PelConvert::UTF16_to_CP(localFile.c_str(), shown);
  return Upload(localFile, shown, remoteFile, reply, unique, representation, passive);
}

bool CFTPClient::Upload(const std::wstring& local, const std::string& localFile,
                        const std::string& remoteFile, CReply& reply, bool unique,
                        const CRepresentation& representation, bool passive) {
  // Some systems open a folder for reading like a file and fail only on the
  // first read: it is refused before anything is sent.
  if (peltools::platform::isDirectory(peltools::platform::toOsPath(local))) {
    ReportError("Cannot read " + localFile + ": it is a folder", PELTOOLS_FTP_SITE);
    return false;
  }
  CFile file;
  if (!file.Open(local, "rb")) {
    ReportError(peltools::platform::lastErrorMessage(), PELTOOLS_FTP_SITE);
    return false;
  }
  const bool text = representation.Type() == CType::T_enType::ASCII;
  const bool image = representation.Type() == CType::T_enType::Image;
  m_LastVerification = CTransferVerification();

  file.Seek(0, CFile::T_enOrigin::End);
  const std::int64_t localSize = file.Tell();

  // APPE continues a remote copy only on evidence that it is the start of
  // the local file: a size the server confirms, above 0 and below the local
  // size, and, when the server tells its time, written after the local
  // file's last change, in a later second (MDTM tells whole seconds, and a
  // file changed again within the second of the last upload must not be
  // appended to its old copy). Anything else is replaced. Text is never
  // continued (its offsets on the wire and on disc differ).
  std::int64_t remoteSize = 0;
  if (m_fResumeIfPossible && !text) {
    if (FileSize(remoteFile, remoteSize) != 0 || remoteSize <= 0 || remoteSize >= localSize) {
      remoteSize = 0;
    } else {
      long long size = 0;
      long long localTime = 0;
      std::string stamp;
      long long remoteTime = 0;
      const bool localKnown =
          peltools::platform::fileSizeAndTime(peltools::platform::toOsPath(local), size, localTime);
      const bool timeKnown =
          FileModificationTime(remoteFile, stamp) == 0 && MdtmSeconds(stamp, remoteTime);
      if (timeKnown && (!localKnown || remoteTime <= localTime)) remoteSize = 0;
    }
  }

  // STOU stores under a name the server picks: there is nothing to ask a
  // digest of.
  const bool verify = m_fVerifyTransfers && image && !(unique && remoteSize <= 0);
  const CHashAlgorithm verifyAlgorithm = verify ? ServerHashAlgorithm() : CHashAlgorithm::None();
  std::unique_ptr<peltools::platform::Digest> digest;
  if (verifyAlgorithm != CHashAlgorithm::None()) {
    digest = std::make_unique<peltools::platform::Digest>(detail::DigestKindOf(verifyAlgorithm));
  }
  if (remoteSize > 0) {
    // A remote start that is not the local file's start is replaced.
    const auto length = static_cast<std::uint64_t>(remoteSize);
    std::unique_ptr<peltools::platform::Digest> seeded;
    const StartCheck start =
        CompareStarts(*this, remoteFile, local, length, verifyAlgorithm, seeded);
    if (start == StartCheck::Differs) remoteSize = 0;
    if (start == StartCheck::Same && digest && seeded) {
      digest = std::move(seeded);
    } else if (remoteSize > 0 && digest && !DigestKeptStart(local, length, *digest)) {
      remoteSize = 0;
      digest = std::make_unique<peltools::platform::Digest>(detail::DigestKindOf(verifyAlgorithm));
    }
  }

  const CDatachannelCmd command = remoteSize > 0 ? CDatachannelCmd::APPE()
                                  : unique       ? CDatachannelCmd::STOU()
                                                 : CDatachannelCmd::STOR();
  file.Seek(std::max<std::int64_t>(remoteSize, 0), CFile::T_enOrigin::Begin);

  UploadSource source(file, text, digest.get());
  Notify([&](CNotification& o) { o.OnUploadStart(localFile, remoteFile, localSize); });
  bool transferred =
      ExecuteDatachannelCommand(command, remoteFile, representation, passive, 0, &source, reply);
  Notify([&](CNotification& o) { o.OnUploadEnd(localFile, remoteFile, localSize); });

  // The server's 226 says that it took what came, not that what came was
  // the file: a failed read ends the upload early like the end of the file.
  if (file.HasReadError()) {
    ReportError("Cannot read " + localFile + ": " + file.ReadErrorMessage(), PELTOOLS_FTP_SITE);
    return false;
  }
  // A file that shrank or grew while it was sent went out as neither its
  // old nor its new content.
  file.Seek(0, CFile::T_enOrigin::End);
  const std::int64_t endSize = file.Tell();
  file.Close();
  const std::int64_t sent = remoteSize + source.BytesRead();
  if (transferred && !text && (endSize != localSize || sent != localSize)) {
    ReportError("The local file " + localFile + " changed during the upload: " +
                    std::to_string(localSize) + " bytes at the start, " + std::to_string(endSize) +
                    " at the end, " + std::to_string(sent) + " sent",
                PELTOOLS_FTP_SITE);
    return false;
  }
  if (transferred && image && command != CDatachannelCmd::STOU()) {
    transferred = StoredAsSent(remoteFile, localSize);
  }
  if (transferred && verify && command != CDatachannelCmd::STOU()) {
    transferred = VerifyTransfer(remoteFile, verifyAlgorithm, digest ? digest->hexValue() : "");
  }
  if (transferred && m_fKeepFileTimes && command != CDatachannelCmd::STOU())
    KeepLocalTime(local, remoteFile);
  return transferred;
}

bool CFTPClient::StoredAsSent(const std::string& remoteFile, std::int64_t size) {
  // A server, or a relay in front of it, that lost part of the data may
  // still answer 226: where SIZE is answered, the stored length must be the
  // file's. The type is Image already, so SIZE is answered in bytes. A
  // refused or unanswered SIZE, or a reply without a number, leaves the
  // upload as the closing reply judged it.
  CReply sizeReply;
  if (!SendCommand("SIZE " + remoteFile, sizeReply)) return true;
  const std::string& text = sizeReply.Value();
  if (std::string(sizeReply.Code()) != "213" || text.size() < 5) return true;
  std::int64_t stored = 0;
  for (std::size_t i = 4; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return true;
    if (stored > (INT64_MAX - 9) / 10) return true;
    stored = stored * 10 + (c - '0');
  }
  if (stored == size) return true;
  ReportError("The server holds " + std::to_string(stored) + " bytes of " + remoteFile +
                  " after the upload of " + std::to_string(size),
              PELTOOLS_FTP_SITE);
  return false;
}

// ---- Checks after a transfer ----------------------------------------------------

bool CFTPClient::VerifyTransfer(const std::string& remoteFile, const CHashAlgorithm& algorithm,
                                const std::string& localDigest) {
  using Outcome = CTransferVerification::T_enOutcome;
  if (algorithm == CHashAlgorithm::None()) {
    m_LastVerification.Set(Outcome::NotVerified, algorithm, "", "", "the server offers no hash");
    return true;
  }
  CHashAlgorithm used = CHashAlgorithm::None();
  std::string remoteDigest;
  if (RemoteDigest(remoteFile, used, remoteDigest) != 0 || used != algorithm ||
      localDigest.empty()) {
    m_LastVerification.Set(Outcome::NotVerified, algorithm, "", localDigest,
                           "the server did not hash the file");
    return true;
  }
  if (remoteDigest == localDigest) {
    m_LastVerification.Set(Outcome::Verified, algorithm, remoteDigest, localDigest, "");
    return true;
  }
  m_LastVerification.Set(Outcome::Mismatch, algorithm, remoteDigest, localDigest, "");
  ReportError("The " + algorithm.AsDisplayString() + " digests differ: the server's is " +
                  remoteDigest + ", the local file's " + localDigest,
              PELTOOLS_FTP_SITE);
  return false;
}

void CFTPClient::KeepRemoteTime(const std::string& remoteFile, const std::wstring& local,
                                const std::string& localFile) {
  std::string stamp;
  long long seconds = 0;
  if (FileModificationTime(remoteFile, stamp) != 0 || !MdtmSeconds(stamp, seconds)) return;
  if (!peltools::platform::setFileModificationTime(peltools::platform::toOsPath(local), seconds)) {
    ReportError(
        "Cannot set the time of " + localFile + ": " + peltools::platform::lastErrorMessage(),
        PELTOOLS_FTP_SITE);
  }
}

void CFTPClient::KeepLocalTime(const std::wstring& local, const std::string& remoteFile) {
  long long size = 0;
  long long seconds = 0;
  if (!HasFeature("MFMT")) return;
  if (!peltools::platform::fileSizeAndTime(peltools::platform::toOsPath(local), size, seconds))
    return;
  (void)SetRemoteModificationTime(remoteFile, seconds);
}

}  // namespace nsFTP
