// FTP data connections: representation types, PASV/PORT/REST, passive and
// active data connections (of either address family), the receive and send
// loops, file downloads and uploads, and directory listings.
#include <peltools/Convert.h>
#include <peltools/FTPClient.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>
#include <string>

#include "net/ftp/FTPListParse.h"
#include "net/ftp/ReportSite.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/socket.h"

namespace nsFTP {

using nsSocket::CBlockingSocketException;
using nsSocket::CSockAddr;
using nsSocket::CSocketAddress;
using nsSocket::IBlockingSocket;

namespace {

// Socket calls take int sizes; a transfer buffer is never handed out larger.
int BlockSize(const std::vector<char>& buffer) {
  return static_cast<int>(std::min<std::size_t>(buffer.size(), INT_MAX));
}

// Whether socket is of the library's own socket class, whose handle is a
// descriptor of this process. A host's own IBlockingSocket may hand out any
// number as its handle: the OS is never asked about it.
bool OwnSocket(const IBlockingSocket& socket) {
  return dynamic_cast<const nsSocket::CBlockingSocket*>(&socket) != nullptr;
}

// Waits at most seconds until socket can be read: the OS wait for the
// library's own sockets; for any other class the socket's own
// CheckReadability, asked every few milliseconds (Failed when it throws).
peltools::platform::SocketWait WaitReadable(const IBlockingSocket& socket, int seconds) {
  if (OwnSocket(socket)) return peltools::platform::waitReadable(socket, seconds);
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    try {
      if (socket.CheckReadability()) return peltools::platform::SocketWait::Ready;
    } catch (CBlockingSocketException&) {
      return peltools::platform::SocketWait::Failed;
    }
    if (Clock::now() >= deadline) return peltools::platform::SocketWait::TimedOut;
    peltools::platform::sleepMs(5);
  }
}

std::string ExceptionText(CBlockingSocketException& e) {
  return e.GetErrorMessage();
}

// Closes a socket at the end of a scope, whatever way the scope is left;
// a failing close is swallowed by cleaning the socket up.
class SocketCloser {
 public:
  explicit SocketCloser(IBlockingSocket& socket) : m_socket(socket) {}
  ~SocketCloser() {
    try {
      m_socket.Close();
    } catch (CBlockingSocketException&) {
      m_socket.Cleanup();
    }
  }
  SocketCloser(const SocketCloser&) = delete;
  SocketCloser& operator=(const SocketCloser&) = delete;

 private:
  IBlockingSocket& m_socket;
};

enum class AcceptResult { Accepted, TimedOut, Interrupted };

// Waits at most timeoutSeconds for the server's data connection and takes it
// only from the expected host: a connection from anywhere else is closed and
// the wait goes on for the rest of the time. Throws what the socket throws.
AcceptResult AcceptFrom(const IBlockingSocket& listener, IBlockingSocket& dataSocket,
                        const CSocketAddress& expectedPeer, unsigned int timeoutSeconds) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
  for (;;) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return AcceptResult::TimedOut;
    // Whole seconds, rounded up, so that a short remainder still waits.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
    const auto wait =
        WaitReadable(listener, static_cast<int>(std::min<long long>(seconds, INT_MAX)));
    if (wait == peltools::platform::SocketWait::TimedOut) return AcceptResult::TimedOut;
    // A failed wait is left to Accept, which reports the socket's own error.
    CSocketAddress peer;
    if (!listener.AcceptFrom(dataSocket, peer)) return AcceptResult::Interrupted;
    if (peer.SameHost(expectedPeer)) return AcceptResult::Accepted;
    dataSocket.Cleanup();
  }
}

}  // namespace

// ---- Single commands --------------------------------------------------------

int CFTPClient::RepresentationType(const CRepresentation& representation, unsigned long size) {
  std::string command;
  switch (representation.Type().AsEnum()) {
    case CType::T_enType::ASCII:
      command = "TYPE A";
      break;
    case CType::T_enType::EBCDIC:
      command = "TYPE E";
      break;
    case CType::T_enType::Image:
      command = "TYPE I";
      break;
    case CType::T_enType::LocalByte:
      command = "TYPE L " + std::to_string(size);
      break;
    default:
      return -1;
  }
  if (representation.Type() == CType::T_enType::ASCII ||
      representation.Type() == CType::T_enType::EBCDIC) {
    switch (representation.Format().AsEnum()) {
      case CTypeFormat::T_enTypeFormat::NonPrint:
        command += " N";
        break;
      case CTypeFormat::T_enTypeFormat::TelnetFormat:
        command += " T";
        break;
      case CTypeFormat::T_enTypeFormat::CarriageControl:
        command += " C";
        break;
      default:
        return -1;
    }
  }

  CReply reply;
  if (!SendCommand(command, reply)) return -1;
  // "TYPE A N" is the full form of the default type, yet some servers take
  // only the short one (pyftpdlib answers 504): they get "TYPE A" once more,
  // which means the same.
  const bool asciiNonPrint = representation.Type() == CType::T_enType::ASCII &&
                             representation.Format() == CTypeFormat::T_enTypeFormat::NonPrint;
  if (asciiNonPrint && reply.IsPermanentNegative()) {
    const std::string code = reply.Code();
    if ((code == "500" || code == "501" || code == "504") && !SendCommand("TYPE A", reply))
      return -1;
  }
  const int result = SimpleErrorCheck(reply);
  // Keep the record of the server's type true, whoever changed it, so that
  // transfers send TYPE exactly when the server's type must change.
  if (result == 0) m_apCurrentRepresentation = std::make_unique<CRepresentation>(representation);
  return result;
}

int CFTPClient::Passive(unsigned long& ip, unsigned short& port) {
  CReply reply;
  if (!SendCommand("PASV", reply)) return -1;
  if (!reply.IsPositiveCompletion()) return SimpleErrorCheck(reply);
  return GetIpAddressFromResponse(reply.Value(), ip, port) ? 0 : -1;
}

int CFTPClient::DataPort(const std::string& ip, unsigned short port) {
  std::string command =
      "PORT " + ip + "," + std::to_string(port >> 8) + "," + std::to_string(port & 0xFF);
  std::replace(command.begin(), command.end(), '.', ',');
  CReply reply;
  if (!SendCommand(command, reply)) return -1;
  return SimpleErrorCheck(reply);
}

int CFTPClient::Restart(std::uint64_t offset) {
  CReply reply;
  if (!SendCommand("REST " + std::to_string(offset), reply)) return -1;
  if (reply.IsPositiveIntermediate()) return 0;
  if (reply.IsTransientNegative() || reply.IsPermanentNegative()) return 1;
  return -1;
}

// "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)". ip and port are written
// only when the closing ")" is reached.
bool CFTPClient::GetIpAddressFromResponse(const std::string& text, unsigned long& ip,
                                          unsigned short& port) {
  enum class State { BeforeAddress, Address, PortHigh, PortLow, Done };
  State state = State::BeforeAddress;
  unsigned long address = 0;
  unsigned long number = 0;
  int numbersInAddress = 0;
  unsigned short portValue = 0;

  for (const char c : text) {
    if (state == State::Done) break;
    if (state == State::BeforeAddress) {
      if (c == '(') state = State::Address;
      continue;
    }
    if (c >= '0' && c <= '9') {
      number = number * 10 + static_cast<unsigned long>(c - '0');
      continue;
    }
    switch (state) {
      case State::Address:
        if (c != ',') return false;
        ++numbersInAddress;
        address += numbersInAddress < 4 ? number << (32 - 8 * numbersInAddress) : number;
        if (numbersInAddress == 4) state = State::PortHigh;
        break;
      case State::PortHigh:
        if (c != ',') return false;
        portValue = static_cast<unsigned short>(number << 8);
        state = State::PortLow;
        break;
      case State::PortLow:
        if (c != ')') return false;
        portValue = static_cast<unsigned short>(portValue + number);
        state = State::Done;
        break;
      default:
        return false;
    }
    number = 0;
  }
  if (state != State::Done) return false;
  ip = address & 0xFFFFFFFFUL;
  port = portValue;
  return true;
}

std::string CFTPClient::GetCmdString(const CDatachannelCmd& command,
                                     const std::string& path) const {
  switch (command.AsEnum()) {
    case CDatachannelCmd::T_enDatachannelCmd::LIST:
      return path.empty() ? "LIST" : "LIST " + path;
    case CDatachannelCmd::T_enDatachannelCmd::NLST:
      return path.empty() ? "NLST" : "NLST " + path;
    case CDatachannelCmd::T_enDatachannelCmd::RETR:
      return "RETR " + path;
    case CDatachannelCmd::T_enDatachannelCmd::STOR:
      return "STOR " + path;
    case CDatachannelCmd::T_enDatachannelCmd::STOU:
      return "STOU " + path;
    case CDatachannelCmd::T_enDatachannelCmd::APPE:
      return "APPE " + path;
    case CDatachannelCmd::T_enDatachannelCmd::MLSD:
      return path.empty() ? "MLSD" : "MLSD " + path;
  }
  return std::string();
}

// ---- Data connections ---------------------------------------------------------

bool CFTPClient::ExecuteDatachannelCommand(const CDatachannelCmd& command, const std::string& path,
                                           const CRepresentation& representation, bool passive,
                                           std::uint64_t offset, ITransferNotification* data,
                                           CReply& reply) {
  if (m_fTransferInProgress || !IsConnected()) return false;

  // A connection starts in ASCII non-print; TYPE goes out only for a change.
  if (!m_apCurrentRepresentation) {
    m_apCurrentRepresentation = std::make_unique<CRepresentation>(CType::ASCII());
  }
  if (representation != *m_apCurrentRepresentation) {
    if (RepresentationType(representation, 0) != 0) return false;
    m_apCurrentRepresentation = std::make_unique<CRepresentation>(representation);
  }

  std::unique_ptr<IBlockingSocket> dataSocket(m_apSckControlConnection->CreateInstance());
  if (!dataSocket) return false;

  const bool opened = passive ? OpenPassiveDataConnection(*dataSocket, command, path, offset)
                              : OpenActiveDataConnection(*dataSocket, command, path, offset, reply);
  if (!opened) {
    dataSocket->Cleanup();
    return false;
  }
  if (!SecureDataConnection(*dataSocket)) {
    // The server owes a reply for the transfer it could not start.
    dataSocket->Cleanup();
    ReadLateReply();
    return false;
  }

  const bool transferred = TransferData(command, data, *dataSocket);

  try {
    dataSocket->Close();
  } catch (CBlockingSocketException& e) {
    ReportError(ExceptionText(e), PELTOOLS_FTP_SITE);
    dataSocket->Cleanup();
  }
  if (!transferred) return false;

  CReply closingReply;
  return GetResponse(closingReply) && closingReply.IsPositiveCompletion();
}

bool CFTPClient::OpenPassiveDataConnection(IBlockingSocket& dataSocket,
                                           const CDatachannelCmd& command, const std::string& path,
                                           std::uint64_t offset) {
  // The address in a PASV reply is not used: a server (or whoever sits
  // between us) could name any host there and make the client connect to
  // it. The data connection goes to the control connection's peer, at the
  // port from the reply.
  CSocketAddress server;
  if (!ControlPeer(server)) {
    ReportError("Cannot determine the address of the server", PELTOOLS_FTP_SITE);
    return false;
  }
  unsigned short port = 0;
  if (!PassivePort(server, port)) return false;

  try {
    dataSocket.CreateFor(server, nsSocket::kStreamSocket);
    CSocketAddress target = server;
    target.SetPort(port);
    dataSocket.ConnectTo(target);
  } catch (CBlockingSocketException& e) {
    ReportError(ExceptionText(e), PELTOOLS_FTP_SITE);
    dataSocket.Cleanup();
    return false;
  }

  const bool restartable = command == CDatachannelCmd::T_enDatachannelCmd::RETR ||
                           command == CDatachannelCmd::T_enDatachannelCmd::STOR ||
                           command == CDatachannelCmd::T_enDatachannelCmd::APPE;
  if (m_fResumeIfPossible && restartable && offset != 0 && Restart(offset) != 0) return false;

  CReply reply;
  return SendCommand(GetCmdString(command, path), reply) && reply.IsPositivePreliminary();
}

bool CFTPClient::OpenActiveDataConnection(IBlockingSocket& dataSocket,
                                          const CDatachannelCmd& command, const std::string& path,
                                          std::uint64_t offset, CReply& reply) {
  std::unique_ptr<IBlockingSocket> listener(m_apSckControlConnection->CreateInstance());
  if (!listener) return false;

  CSocketAddress announced;
  try {
    // The server is told to connect to our end of the control connection,
    // in its family.
    announced = m_apSckControlConnection->LocalAddress();
    listener->CreateFor(announced, nsSocket::kStreamSocket);
    listener->BindTo(CSocketAddress::AnyAddress(announced.Family(), 0));
    announced.SetPort(listener->LocalAddress().Port());
    listener->Listen();
  } catch (CBlockingSocketException& e) {
    ReportError(ExceptionText(e), PELTOOLS_FTP_SITE);
    listener->Cleanup();
    return false;
  }
  const SocketCloser closeListener(*listener);

  CSocketAddress server;
  if (!ControlPeer(server)) {
    ReportError("Cannot determine the address of the server", PELTOOLS_FTP_SITE);
    return false;
  }

  if (AnnounceDataPort(announced) != 0) return false;

  const bool restartable = command == CDatachannelCmd::T_enDatachannelCmd::RETR ||
                           command == CDatachannelCmd::T_enDatachannelCmd::STOR ||
                           command == CDatachannelCmd::T_enDatachannelCmd::APPE;
  if (m_fResumeIfPossible && restartable && offset != 0 && Restart(offset) != 0) return false;

  if (!SendCommand(GetCmdString(command, path), reply) || !reply.IsPositivePreliminary()) {
    return false;
  }

  try {
    switch (AcceptFrom(*listener, dataSocket, server, m_nTimeout)) {
      case AcceptResult::Accepted:
        return true;
      case AcceptResult::TimedOut:
        ReportError(CBlockingSocketException("Accept timeout", 0).GetErrorMessage(),
                    PELTOOLS_FTP_SITE);
        return false;
      case AcceptResult::Interrupted:
        return false;
    }
  } catch (CBlockingSocketException& e) {
    ReportError(ExceptionText(e), PELTOOLS_FTP_SITE);
    dataSocket.Cleanup();
  }
  return false;
}

bool CFTPClient::TransferData(const CDatachannelCmd& command, ITransferNotification* data,
                              IBlockingSocket& dataSocket) {
  return command.IsReceiving() ? ReceiveData(data, dataSocket) : SendData(data, dataSocket);
}

bool CFTPClient::BrokenTransfer(CBlockingSocketException& e, IBlockingSocket& dataSocket) {
  m_fTransferInProgress = false;
  ReportError(ExceptionText(e), PELTOOLS_FTP_SITE);
  dataSocket.Cleanup();
  // The server answers a broken transfer on the control connection (426,
  // 451); that reply belongs to this transfer, not to the next command.
  ReadLateReply();
  return false;
}

bool CFTPClient::ReceiveData(ITransferNotification* data, IBlockingSocket& dataSocket) {
  try {
    m_fTransferInProgress = true;
    Notify([](CNotification& o) { o.OnReceiveStart(); });

    const int blockSize = BlockSize(m_vBuffer);
    const int timeout = static_cast<int>(std::min<std::uint32_t>(m_nTimeout, INT_MAX));
    long count = dataSocket.Receive(m_vBuffer.data(), blockSize, timeout);
    std::int64_t total = count;
    while (!m_fAbortTransfer && count > 0) {
      Notify([&](CNotification& o) { o.OnDataReceived(m_vBuffer, count); });
      if (data != nullptr) data->OnBlockReceived(m_vBuffer, count);
      count = dataSocket.Receive(m_vBuffer.data(), blockSize, timeout);
      total += count;
    }

    Notify([&](CNotification& o) { o.OnReceiveEnd(total); });
    m_fTransferInProgress = false;
    if (!m_fAbortTransfer) return true;
  } catch (CBlockingSocketException& e) {
    return BrokenTransfer(e, dataSocket);
  }
  AbortAfterTransfer(dataSocket);
  return false;
}

bool CFTPClient::SendData(ITransferNotification* data, IBlockingSocket& dataSocket) {
  try {
    m_fTransferInProgress = true;
    const int timeout = static_cast<int>(std::min<std::uint32_t>(m_nTimeout, INT_MAX));
    const std::size_t blockSize = static_cast<std::size_t>(BlockSize(m_vBuffer));
    std::size_t count = 0;
    if (data != nullptr) data->OnBlockWanted(m_vBuffer, count);
    while (!m_fAbortTransfer && count != 0) {
      const int toWrite = static_cast<int>(std::min(count, blockSize));
      const long written = dataSocket.Write(m_vBuffer.data(), toWrite, timeout);
      Notify([&](CNotification& o) { o.OnDataSent(m_vBuffer, written); });
      count = 0;
      data->OnBlockWanted(m_vBuffer, count);
    }
    m_fTransferInProgress = false;
    if (!m_fAbortTransfer) return true;
  } catch (CBlockingSocketException& e) {
    return BrokenTransfer(e, dataSocket);
  }
  AbortAfterTransfer(dataSocket);
  return false;
}

// Ending a transfer early. The data connection is closed before ABOR goes
// out: a server that does not watch the control connection while it sends
// would otherwise sit blocked on the full data connection and never answer.
// ABOR then draws one or two replies: the transfer command's own (426 when
// cut off, 226 when it had completed) followed by ABOR's, or ABOR's 225
// alone when no transfer had started on the server's side. Both are read,
// so that the next command gets its own reply and not one of these.
void CFTPClient::AbortAfterTransfer(IBlockingSocket& dataSocket) {
  try {
    dataSocket.Close();
  } catch (CBlockingSocketException&) {
    dataSocket.Cleanup();
  }
  // As Abort() outside a transfer: the request is cleared and ABOR sent.
  m_fAbortTransfer = false;
  CReply first;
  if (!SendCommand("ABOR", first)) return;
  if (std::string(first.Code()) == "225") return;

  // A second reply is expected; a server that sends none costs one time-out
  // here but not the control connection.
  ReadLateReply();
}

void CFTPClient::ReadLateReply() {
  if (!IsConnected()) return;
  bool pending = !m_qResponseBuffer.empty() || !m_strPartialLine.empty();
  if (!pending) {
    const int timeout = static_cast<int>(std::min<std::uint32_t>(m_nTimeout, INT_MAX));
    const auto wait = WaitReadable(*m_apSckControlConnection, timeout);
    try {
      pending = wait == peltools::platform::SocketWait::Ready ||
                (wait == peltools::platform::SocketWait::Failed &&
                 m_apSckControlConnection->CheckReadability());
    } catch (CBlockingSocketException&) {
      pending = false;
    }
  }
  if (!pending) return;
  CReply late;
  GetResponse(late);
}

// ---- Files ----------------------------------------------------------------------

namespace {

// Code-page text as the OS path of the file system layer.
std::string OsPath(const std::string& codePagePath) {
  std::wstring wide;
  pelsdll::PelConvert::CP_to_UTF16(codePagePath.c_str(), wide);
  return peltools::platform::toOsPath(wide);
}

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
  const long long year = field[0] - (field[1] <= 2 ? 1 : 0);
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const long long yoe = year - era * 400;
  const long long month = field[1];
  const long long doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + field[2] - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long long days = era * 146097 + doe - 719468;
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
  DownloadSink(CFTPClient& client, std::string path, bool append, bool text)
      : m_client(client), m_strPath(std::move(path)), m_fAppend(append), m_fText(text) {}

  void OnBlockReceived(const std::vector<char>& buffer, long count) override {
    if (count <= 0 || m_fFailed) return;
    if (!Open()) return;
    m_fReceived = true;
    if (!m_fText) {
      m_file.OnBlockReceived(buffer, count);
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
  std::string m_strPath;
  bool m_fAppend;
  bool m_fText;
  bool m_fOpened = false;
  bool m_fFailed = false;
  bool m_fReceived = false;
  bool m_fClosed = true;
  bool m_fPendingCR = false;
  std::string m_strOpenError;
  std::vector<char> m_vText;
  CFile m_file;
};

// The source of an upload. With text set, every LF without a CR before it
// goes out as CR LF; the file is read in pieces of half the buffer so that
// the converted piece always fits.
class UploadSource : public ITransferNotification {
 public:
  UploadSource(CFile& file, bool text) : m_file(file), m_fText(text) {}

  void OnBlockReceived(const std::vector<char>& /*buffer*/, long /*count*/) override {}
  void OnBlockWanted(std::vector<char>& buffer, std::size_t& count) override {
    if (!m_fText) {
      m_file.OnBlockWanted(buffer, count);
      return;
    }
    count = 0;
    if (buffer.size() < 2) return;
    m_vRaw.resize(buffer.size() / 2);
    std::size_t raw = 0;
    m_file.OnBlockWanted(m_vRaw, raw);
    for (std::size_t i = 0; i < raw; ++i) {
      const char c = m_vRaw[i];
      if (c == '\n' && !m_fLastWasCR) buffer[count++] = '\r';
      buffer[count++] = c;
      m_fLastWasCR = c == '\r';
    }
  }

 private:
  CFile& m_file;
  bool m_fText;
  bool m_fLastWasCR = false;
  std::vector<char> m_vRaw;
};

}  // namespace

bool CFTPClient::DownloadFile(const std::string& remoteFile, const std::string& localFile,
                              CReply& reply, bool flag, const CRepresentation& representation,
                              bool passive) {
  // Text changes line ends on the way, so its byte offsets on the wire and
  // on disc differ: a text download always starts from the beginning.
  const bool text = representation.Type() == CType::T_enType::ASCII;
  const bool image = representation.Type() == CType::T_enType::Image;
  const std::string osPath = OsPath(localFile);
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
    if (!probe.Open(localFile, "ab")) {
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
  // the remote file's time, written after that file's last change.
  std::uint64_t offset = 0;
  if (m_fResumeIfPossible && !text && localFacts && sizeKnown && localSize > 0 &&
      localSize < remoteSize) {
    std::string stamp;
    long long remoteTime = 0;
    const bool timeKnown =
        FileModificationTime(remoteFile, stamp) == 0 && MdtmSeconds(stamp, remoteTime);
    if (!timeKnown || localTime >= remoteTime) offset = static_cast<std::uint64_t>(localSize);
  }

  Notify([&](CNotification& o) { o.OnDownloadStart(remoteFile, localFile, remoteSize); });

  DownloadSink sink(*this, localFile, offset != 0, text);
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
  // held against it.
  const bool lengthWrong = image && sizeKnown && sink.Opened() && finalSize != remoteSize;
  if (!written || !sink.Closed() || lengthWrong) {
    ReportError("Maybe not enough disc space", PELTOOLS_FTP_SITE);
    transferred = false;
  }
  return transferred;
}

bool CFTPClient::UploadFile(const std::string& localFile, const std::string& remoteFile,
                            CReply& reply, bool unique, const CRepresentation& representation,
                            bool passive) {
  CFile file;
  if (!file.Open(localFile, "rb")) {
    ReportError(peltools::platform::lastErrorMessage(), PELTOOLS_FTP_SITE);
    return false;
  }
  const bool text = representation.Type() == CType::T_enType::ASCII;

  file.Seek(0, CFile::T_enOrigin::End);
  const std::int64_t localSize = file.Tell();

  // APPE continues a remote copy only on evidence that it is the start of
  // the local file: a size the server confirms, above 0 and below the local
  // size, and, when the server tells its time, written after the local
  // file's last change. Anything else is replaced. Text is never continued
  // (its offsets on the wire and on disc differ).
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
          peltools::platform::fileSizeAndTime(OsPath(localFile), size, localTime);
      const bool timeKnown =
          FileModificationTime(remoteFile, stamp) == 0 && MdtmSeconds(stamp, remoteTime);
      if (timeKnown && (!localKnown || remoteTime < localTime)) remoteSize = 0;
    }
  }

  const CDatachannelCmd command = remoteSize > 0 ? CDatachannelCmd::APPE()
                                  : unique       ? CDatachannelCmd::STOU()
                                                 : CDatachannelCmd::STOR();
  file.Seek(std::max<std::int64_t>(remoteSize, 0), CFile::T_enOrigin::Begin);

  UploadSource source(file, text);
  Notify([&](CNotification& o) { o.OnUploadStart(localFile, remoteFile, localSize); });
  const bool transferred =
      ExecuteDatachannelCommand(command, remoteFile, representation, passive, 0, &source, reply);
  Notify([&](CNotification& o) { o.OnUploadEnd(localFile, remoteFile, localSize); });
  file.Close();
  return transferred;
}

// ---- Listings -------------------------------------------------------------------

namespace {

// The sink of a listing: the text of the answer, bounded. Each line costs its
// bytes and kListingLineCost more (what a line takes once it is a string of
// its own); past kMaxListingSize the rest is not kept and the transfer is
// asked to stop.
class BoundedListing : public ITransferNotification {
 public:
  BoundedListing(CFTPClient& client, COutputStream& output) : m_client(client), m_output(output) {}

  void OnBlockReceived(const std::vector<char>& buffer, long count) override {
    if (count <= 0 || m_fTooLarge) return;
    const auto bytes = static_cast<std::size_t>(count);
    m_nCost += bytes + kListingLineCost * static_cast<std::size_t>(std::count(
                                              buffer.begin(), buffer.begin() + count, '\n'));
    if (m_nCost > CFTPClient::kMaxListingSize) {
      m_fTooLarge = true;
      (void)m_client.Abort();
      return;
    }
    m_output.OnBlockReceived(buffer, count);
  }
  void OnBlockWanted(std::vector<char>& /*buffer*/, std::size_t& count) override { count = 0; }

  bool TooLarge() const { return m_fTooLarge; }

 private:
  static constexpr std::size_t kListingLineCost = 32;
  CFTPClient& m_client;
  COutputStream& m_output;
  std::size_t m_nCost = 0;
  bool m_fTooLarge = false;
};

}  // namespace

bool CFTPClient::ReceiveLines(const CDatachannelCmd& command, const std::string& path, bool passive,
                              std::vector<std::string>& lines) {
  COutputStream output(m_strEolCharacterSequence);
  BoundedListing bounded(*this, output);
  CReply reply;
  if (!ExecuteDatachannelCommand(command, path, CRepresentation(CType::ASCII()), passive, 0,
                                 &bounded, reply)) {
    if (bounded.TooLarge()) {
      ReportError("Listing larger than " + std::to_string(kMaxListingSize / (1024 * 1024)) +
                      " MiB: not read to its end",
                  PELTOOLS_FTP_SITE);
    }
    return false;
  }
  lines.clear();
  for (std::string line; output.GetNextLine(line);) lines.push_back(line);
  return true;
}

bool CFTPClient::List(const std::string& path, std::vector<nsSP::RCIPtr<CFTPFileStatus>>& entries,
                      bool passive) {
  std::vector<std::string> lines;
  if (!ReceiveLines(CDatachannelCmd::LIST(), path, passive, lines)) return false;
  entries.clear();
  CFTPListParser parser;
  for (const std::string& line : lines) {
    nsSP::RCIPtr<CFTPFileStatus> entry(new CFTPFileStatus);
    if (!parser.Parse(*entry, line)) continue;
    entry->Path() = path;
    entries.push_back(entry);
  }
  return true;
}

bool CFTPClient::List(const std::string& path, std::vector<std::string>& lines, bool passive) {
  if (!ReceiveLines(CDatachannelCmd::LIST(), path, passive, lines)) return false;
  for (std::string& line : lines) line.insert(0, path);
  return true;
}

bool CFTPClient::NameList(const std::string& path,
                          std::vector<nsSP::RCIPtr<CFTPFileStatus>>& entries, bool passive) {
  std::vector<std::string> lines;
  if (!ReceiveLines(CDatachannelCmd::NLST(), path, passive, lines)) return false;
  entries.clear();
  for (std::string& line : lines) {
    nsSP::RCIPtr<CFTPFileStatus> entry(new CFTPFileStatus);
    entry->Name() = std::move(line);
    entry->Path() = path;
    entries.push_back(entry);
  }
  return true;
}

bool CFTPClient::NameList(const std::string& path, std::vector<std::string>& lines, bool passive) {
  if (!ReceiveLines(CDatachannelCmd::NLST(), path, passive, lines)) return false;
  for (std::string& line : lines) line.insert(0, path);
  return true;
}

}  // namespace nsFTP
