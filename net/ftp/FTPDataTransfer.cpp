// FTP data connections: representation types, PASV/PORT/REST, passive and
// active data connections, the receive and send loops, file downloads and
// uploads, and directory listings.
#include <peltools/FTPClient.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>
#include <string>

#include "net/ftp/FTPListParse.h"
#include "net/ftp/ReportSite.h"
#include "platform/error.h"
#include "platform/socket.h"

namespace nsFTP {

using nsSocket::CBlockingSocketException;
using nsSocket::CSockAddr;
using nsSocket::IBlockingSocket;

namespace {

// Socket calls take int sizes; a transfer buffer is never handed out larger.
int BlockSize(const std::vector<char>& buffer) {
  return static_cast<int>(std::min<std::size_t>(buffer.size(), INT_MAX));
}

// The address of the server end of the control connection: the data
// connection of either mode must involve that host and no other. The OS
// knows it for any socket with a real handle; otherwise the host the logon
// connected to is looked up again.
bool ControlPeerAddress(IBlockingSocket& control, const CLogonInfo& logon, CSockAddr& peer) {
  CSockAddr address;
  const nsSocket::SocketHandle handle = control;
  if (handle != 0 && peltools::platform::peerAddress(handle, static_cast<sockaddr_in*>(address))) {
    peer = address;
    return true;
  }
  const bool viaFirewall = logon.FwType() != CFirewallType::None();
  const std::string& host = viaFirewall ? logon.FwHost() : logon.Hostname();
  try {
    peer = control.GetHostByName(host.c_str(), 0);
    return true;
  } catch (CBlockingSocketException&) {
    return false;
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
                        const CSockAddr& expectedPeer, unsigned int timeoutSeconds) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
  for (;;) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return AcceptResult::TimedOut;
    // Whole seconds, rounded up, so that a short remainder still waits.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
    const auto wait = peltools::platform::waitReadable(
        listener, static_cast<int>(std::min<long long>(seconds, INT_MAX)));
    if (wait == peltools::platform::SocketWait::TimedOut) return AcceptResult::TimedOut;
    // A failed wait is left to Accept, which reports the socket's own error.
    CSockAddr peer;
    if (!listener.Accept(dataSocket, peer)) return AcceptResult::Interrupted;
    if (peer.IPAddr() == expectedPeer.IPAddr()) return AcceptResult::Accepted;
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

int CFTPClient::Restart(unsigned long offset) {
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
  }
  return std::string();
}

// ---- Data connections ---------------------------------------------------------

bool CFTPClient::ExecuteDatachannelCommand(const CDatachannelCmd& command, const std::string& path,
                                           const CRepresentation& representation, bool passive,
                                           unsigned long offset, ITransferNotification* data,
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
                                           unsigned long offset) {
  unsigned long ip = 0;
  unsigned short port = 0;
  if (Passive(ip, port) != 0) return false;

  // The address in the reply is not used: a server (or whoever sits between
  // us) could name any host there and make the client connect to it. The
  // data connection goes to the control connection's peer, at the port from
  // the reply.
  CSockAddr server;
  if (!ControlPeerAddress(*m_apSckControlConnection, m_LastLogonInfo, server)) {
    ReportError("Cannot determine the address of the server", PELTOOLS_FTP_SITE);
    return false;
  }

  try {
    dataSocket.Create(nsSocket::kStreamSocket);
    const CSockAddr target(server.IPAddr(), port);
    dataSocket.Connect(target);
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
                                          unsigned long offset, CReply& reply) {
  std::unique_ptr<IBlockingSocket> listener(m_apSckControlConnection->CreateInstance());
  if (!listener) return false;

  unsigned short port = 0;
  CSockAddr announced;
  try {
    listener->Create(nsSocket::kStreamSocket);
    const CSockAddr anyAddress(0UL, 0);
    listener->Bind(anyAddress);
    CSockAddr bound;
    listener->GetSockAddr(bound);
    port = bound.Port();
    listener->Listen();
    // The server is told to connect to our end of the control connection.
    m_apSckControlConnection->GetSockAddr(announced);
  } catch (CBlockingSocketException& e) {
    ReportError(ExceptionText(e), PELTOOLS_FTP_SITE);
    listener->Cleanup();
    return false;
  }
  const SocketCloser closeListener(*listener);

  CSockAddr server;
  if (!ControlPeerAddress(*m_apSckControlConnection, m_LastLogonInfo, server)) {
    ReportError("Cannot determine the address of the server", PELTOOLS_FTP_SITE);
    return false;
  }

  if (DataPort(announced.DottedDecimal(), port) != 0) return false;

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
    long total = count;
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
    const auto wait = peltools::platform::waitReadable(*m_apSckControlConnection, timeout);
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

bool CFTPClient::DownloadFile(const std::string& remoteFile, const std::string& localFile,
                              CReply& reply, bool flag, const CRepresentation& representation,
                              bool passive) {
  CFile file;
  if (!file.Open(localFile, m_fResumeIfPossible ? "ab" : "wb")) {
    ReportError(peltools::platform::lastErrorMessage(), PELTOOLS_FTP_SITE);
    return false;
  }
  file.Seek(0, CFile::T_enOrigin::End);

  long remoteSize = 0;
  // A refused SIZE, or a reply without a number (FileSize gives 0 for both),
  // leaves the length unknown: the download is then judged by the transfer
  // and its closing reply alone.
  const bool sizeKnown = FileSize(remoteFile, remoteSize) == 0 && remoteSize > 0;
  if (!sizeKnown) remoteSize = 0;
  Notify([&](CNotification& o) { o.OnDownloadStart(remoteFile, localFile, remoteSize); });

  const long offset = std::max(file.Tell(), 0L);
  const bool transferred =
      ExecuteDatachannelCommand(CDatachannelCmd::RETR(), remoteFile, representation, passive,
                                static_cast<unsigned long>(offset), &file, reply);

  file.Seek(0, CFile::T_enOrigin::End);
  const long localSize = file.Tell();
  const bool closed = file.Close();
  const bool written = !file.HasWriteError();

  Notify([&](CNotification& o) { o.OnDownloadEnd(remoteFile, localFile, remoteSize, flag); });

  if (!written) {
    ReportError("Cannot write " + localFile + ": " + file.WriteErrorMessage(), PELTOOLS_FTP_SITE);
  }
  if (!written || !closed || (sizeKnown && localSize != remoteSize)) {
    ReportError("Maybe not enough disc space", PELTOOLS_FTP_SITE);
    return false;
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

  long remoteSize = 0;
  if (m_fResumeIfPossible) {
    // Only a size the server confirms is continued from; a refusal means
    // there is no remote copy to append to.
    if (FileSize(remoteFile, remoteSize) != 0) remoteSize = 0;
  }

  const CDatachannelCmd command = remoteSize > 0 ? CDatachannelCmd::APPE()
                                  : unique       ? CDatachannelCmd::STOU()
                                                 : CDatachannelCmd::STOR();

  file.Seek(0, CFile::T_enOrigin::End);
  const long localSize = file.Tell();
  file.Seek(std::max(remoteSize, 0L), CFile::T_enOrigin::Begin);

  Notify([&](CNotification& o) { o.OnUploadStart(localFile, remoteFile, localSize); });
  const bool transferred =
      ExecuteDatachannelCommand(command, remoteFile, representation, passive, 0, &file, reply);
  Notify([&](CNotification& o) { o.OnUploadEnd(localFile, remoteFile, localSize); });
  file.Close();
  return transferred;
}

// ---- Listings -------------------------------------------------------------------

bool CFTPClient::ReceiveLines(const CDatachannelCmd& command, const std::string& path, bool passive,
                              std::vector<std::string>& lines) {
  COutputStream output(m_strEolCharacterSequence);
  CReply reply;
  if (!ExecuteDatachannelCommand(command, path, CRepresentation(CType::ASCII()), passive, 0,
                                 &output, reply)) {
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
